#pragma once
// After a cloud store is connected: looks for an earlier backup in it and,
// when one exists, restores it with snacks naming what was found and what
// came back; errors go to the error dialog. Stand-in: the stand-in stores
// hold no backup, so nothing is found and nothing is shown.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

class CloudBackupService;

QCoro::Task<void> offerBackupRestore(QPointer<QWidget> context, QPointer<CloudBackupService> cloud);

} // namespace orvel
