#include "services/cloud_backup_service.h"

#include "core/preference_store.h"
#include "services/cloud_provider.h"

#include <exception>
#include <utility>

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

QCoro::Task<bool> CloudBackupService::connectProvider(CloudBackupService* self, CloudProvider* provider)
{
    if (!co_await provider->signIn()) {
        co_return false;
    }
    std::exception_ptr failed;
    try {
        co_await provider->ensureRootFolder();
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        co_await provider->signOut();
        std::rethrow_exception(failed);
    }
    CloudProvider* previous = std::exchange(self->_connected, provider);
    if (self->_parts.preferences) {
        co_await self->_parts.preferences->setString(QString::fromLatin1(providerKey), provider->id());
    }
    if (previous && previous != provider) {
        try {
            co_await previous->signOut();
        } catch (...) {
            // The old store's session may be gone already; it is no longer used.
        }
    }
    emit self->changed();
    co_return true;
}

void CloudBackupService::relocate(QMap<QString, QString>)
{
    // No backup index is kept yet, so no record follows a moved file.
}

} // namespace orvel
