/*
 * Turns a provider id into its prefixed key and forwards each call to the secure store, without
 * caching; whatever the store throws passes through to the caller unchanged.
 */
#include "services/cloud/cloud_token_store.h"

namespace orvel {

QCoro::Task<std::optional<QString>> CloudTokenStore::read(QString providerId)
{
    auto reading = _store.read(keyOf(providerId));
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<void> CloudTokenStore::write(QString providerId, QString value)
{
    auto writing = _store.write(keyOf(providerId), std::move(value));
    co_await std::move(writing);
}

QCoro::Task<void> CloudTokenStore::remove(QString providerId)
{
    auto removing = _store.remove(keyOf(providerId));
    co_await std::move(removing);
}

} // namespace orvel
