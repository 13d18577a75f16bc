#pragma once
// After a cloud store is connected: looks for an earlier backup in it and,
// when one exists, restores it without asking, with snacks naming what was
// found and what came back; errors go to the error dialog while context is
// there.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

class CloudBackupService;

QCoro::Task<void> offerBackupRestore(QPointer<QWidget> context, QPointer<CloudBackupService> cloud);

} // namespace orvel
