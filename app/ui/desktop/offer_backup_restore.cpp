#include "ui/desktop/offer_backup_restore.h"

#include "services/cloud_backup_service.h"

namespace orvel {

QCoro::Task<void> offerBackupRestore(QPointer<QWidget> context, QPointer<CloudBackupService> cloud)
{
    // No store can hold an earlier backup until the cloud transfers exist.
    Q_UNUSED(context);
    Q_UNUSED(cloud);
    co_return;
}

} // namespace orvel
