#pragma once
// The ways into the signing screens that the journey and the shared
// documents open without depending on them: signing a received request and
// handing this computer to a person who signs in person. The signing area
// registers them when its screens are registered; a way not registered opens
// nothing. Main thread only.
#include "services/signing/inbox_item.h"
#include "services/signing/sign_request.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

// Signs (or declines) a received request on a page of its own; completes
// when that page closes, true after a signature or a decline.
using InboxSignFlow = std::function<QCoro::Task<bool>(QPointer<QWidget> context, InboxItem item)>;
// Hands the computer to recipient of request: completes with the request as
// it is after they signed, or none when they did not.
using InPersonFlow = std::function<QCoro::Task<std::optional<SignRequest>>(QPointer<QWidget> context,
                                                                          SignRequest request, SignRecipient recipient)>;

// Register (or, with an empty function, remove) a way.
void setInboxSignFlow(InboxSignFlow flow);
void setInPersonFlow(InPersonFlow flow);
const InboxSignFlow& inboxSignFlow();
const InPersonFlow& inPersonFlow();

} // namespace orvel
