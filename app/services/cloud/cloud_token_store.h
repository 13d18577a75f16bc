#pragma once
// The cloud providers' stored sign-ins in the secure store, one entry per
// provider under "cloud_token_" + the provider id. The providers write a JSON
// object with the refresh token and the account label; access tokens are
// never stored. One instance is shared by the providers and the backup
// service. Main thread only; failures of the store are SecureStoreErrors.
#include "services/account/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace orvel {

class CloudTokenStore {
public:
    static constexpr const char* keyPrefix = "cloud_token_";

    explicit CloudTokenStore(SecureStore store = SecureStore())
        : _store(std::move(store))
    {
    }

    static QString keyOf(const QString& providerId) { return QString::fromLatin1(keyPrefix) + providerId; }

    QCoro::Task<std::optional<QString>> read(QString providerId);
    QCoro::Task<void> write(QString providerId, QString value);
    // Deleting an absent entry succeeds.
    QCoro::Task<void> remove(QString providerId);

private:
    SecureStore _store;
};

} // namespace orvel
