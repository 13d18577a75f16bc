#include "services/cloud_backup_service.h"

#include "core/preference_store.h"
#include "services/cloud/cloud_provider.h"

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
    {
        auto signingIn = provider->connect();
        if (!co_await std::move(signingIn)) {
            co_return false;
        }
    }
    std::exception_ptr failed;
    try {
        auto ensuring = provider->ensureFolder(QStringLiteral("Orvel"));
        co_await std::move(ensuring);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        try {
            auto signingOut = provider->disconnect();
            co_await std::move(signingOut);
        } catch (...) {
            // The folder's failure is the one to report.
        }
        std::rethrow_exception(failed);
    }
    CloudProvider* previous = std::exchange(self->_connected, provider);
    if (self->_parts.preferences) {
        co_await self->_parts.preferences->setString(QString::fromLatin1(providerKey), provider->id());
    }
    if (previous && previous != provider) {
        try {
            auto signingOut = previous->disconnect();
            co_await std::move(signingOut);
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
