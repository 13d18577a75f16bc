#pragma once
// After a cloud store is connected: looks for an earlier backup in it and,
// when one exists, restores it without asking, with snacks naming what was
// found and what came back; errors go to the error dialog while context is
// there.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvel {

class CloudBackupService;
class CloudProvider;

QCoro::Task<void> offerBackupRestore(QPointer<QWidget> context, QPointer<CloudBackupService> cloud);

// Connects provider (the interactive sign-in) and, when that succeeded,
// offers the restore on root (the root navigator, which outlives the view
// that asked); a failure of either is shown on errors while it is there.
// signInEnded runs once the connection attempt is over, however it ended,
// before the offer and before a failure is shown. A sign-in the user
// cancelled (CloudProvider::cancelSignIn) ends quietly.
QCoro::Task<void> connectAndOfferRestore(QPointer<QWidget> errors, QPointer<QWidget> root,
                                         QPointer<CloudBackupService> cloud, CloudProvider* provider,
                                         std::function<void()> signInEnded = {});

} // namespace orvel
