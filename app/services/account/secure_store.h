#pragma once
// The platform's secure key-value store: the Secret Service through
// QtKeychain, entries grouped under one service name. There is no fallback to
// a plain file: a store that cannot be reached, is locked or refuses fails
// the call with SecureStoreError. Main thread only (the jobs answer on the
// event loop); every call is limited in time, since a keyring that waits for
// an unlock prompt nobody can answer would otherwise never reply.
#include "core/operation_error.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace orvel {

class SecureStoreError : public OperationError {
public:
    using OperationError::OperationError;
    void raise() const override { throw *this; }
    SecureStoreError* clone() const override { return new SecureStoreError(*this); }
};

class SecureStore {
public:
    // service: the name the entries are filed under; empty uses the
    // application's name.
    explicit SecureStore(QString service = {}, std::chrono::milliseconds limit = std::chrono::seconds(10));

    const QString& service() const { return _service; }

    // The text under key, or none when there is no such entry.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString text);
    // Deleting an absent entry succeeds.
    QCoro::Task<void> remove(QString key);

private:
    QString _service;
    std::chrono::milliseconds _limit;
};

} // namespace orvel
