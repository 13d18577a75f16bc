#pragma once
// The one secure-store entry "orvel_session_v1" that holds the backend
// session as JSON text, always written whole.
#include "services/account/secure_store.h"

namespace orvel {

class SecureSessionStore {
public:
    static constexpr const char* key = "orvel_session_v1";

    explicit SecureSessionStore(SecureStore store = SecureStore()) : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read() { return _store.read(QString::fromLatin1(key)); }
    QCoro::Task<void> write(QString text) { return _store.write(QString::fromLatin1(key), std::move(text)); }
    QCoro::Task<void> clear() { return _store.remove(QString::fromLatin1(key)); }

    SecureStore& store() { return _store; }

private:
    SecureStore _store;
};

} // namespace orvel
