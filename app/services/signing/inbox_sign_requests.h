#pragma once
// The requests of the screen on which a person answers a signing request
// (received in the inbox, or signing in person on the sender's computer):
// plain values built once when the user acts, from what the screen shows
// then, and handed to the runners (inbox_sign_runners.h), which know no
// window; and what the runs give back for the screen to take once the jobs
// have completed.
#include "services/signing/inbox_item.h"
#include "services/signing/sign_field.h"
#include "services/signing/sign_request.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvel {

// The document to read, in a temporary file.
struct InboxDocumentRequest {
    InboxItem item;
    // One of the sender's own people signs here: the sent document.
    bool inPerson = false;
};

struct InboxDocumentResult {
    // A new temporary file that belongs to the caller.
    QString file;
};

struct InboxSignRequest {
    InboxItem item;
    bool inPerson = false;
    // Where the signature goes, as the user chose it.
    std::optional<SignaturePlace> place;
    // The signature image, a PNG file.
    QString signature;
    QString name;
    // Field id -> a text (text boxes) or a bool (checkboxes).
    QJsonObject values;

    // A document with a signature box takes the signature there: a place is
    // sent only for one without.
    std::optional<SignaturePlace> sentPlace() const { return item.hasSignatureBox() ? std::nullopt : place; }
    QString signerName() const { return name.trimmed(); }
};

struct InboxSignResult {
    // Everyone has signed now.
    bool complete = false;
    // The person had signed before (a signature that reached the backend
    // from a run that was cancelled meanwhile): nothing was signed twice.
    bool alreadySigned = false;
    // In person: the backend's answer, with the request as it is now.
    std::optional<InPersonResult> inPerson;
};

struct InboxDeclineRequest {
    InboxItem item;
    // The reason typed; blank for none.
    QString reason;
};

struct InboxDeclineResult {
    // The person had declined before (from a run that was cancelled
    // meanwhile): nothing was declined twice.
    bool alreadyDeclined = false;
};

} // namespace orvel
