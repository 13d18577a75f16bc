#pragma once
// A cloud sign-in or token failure. reconnect is true only when the token
// server refused the grant itself ("invalid_grant", "invalid_token"): a
// refresh that fails so has signed the provider out. The message is English
// (a fixed text or the server's description), never a token.
#include "core/orvel_error.h"

#include <QString>

#include <utility>

namespace orvel {

class CloudAuthException : public OrvelError {
public:
    explicit CloudAuthException(QString message, bool reconnect = false)
        : _message(std::move(message))
        , _reconnect(reconnect)
    {
    }

    QString message() const override { return _message; }
    bool reconnect() const { return _reconnect; }
    // "CloudAuthException: " + message
    QString toString() const { return QStringLiteral("CloudAuthException: ") + _message; }

    void raise() const override { throw *this; }
    CloudAuthException* clone() const override { return new CloudAuthException(*this); }

private:
    QString _message;
    bool _reconnect = false;
};

} // namespace orvel
