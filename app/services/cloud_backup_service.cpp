#include "services/cloud_backup_service.h"

#include "core/preference_store.h"

namespace orvel {

QCoro::Task<void> CloudBackupService::restore()
{
    if (_parts.preferences) {
        _automatic = _parts.preferences->getBool(QString::fromLatin1(automaticKey)).value_or(true);
        _wifiOnly = _parts.preferences->getBool(QString::fromLatin1(wifiOnlyKey)).value_or(false);
    }
    emit changed();
    co_return;
}

void CloudBackupService::relocate(QMap<QString, QString>)
{
    // No backup index is kept yet, so no record follows a moved file.
}

} // namespace orvel
