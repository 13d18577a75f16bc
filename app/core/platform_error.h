#pragma once
// A failure of a platform facility, with a stable code that callers compare
// (such as "PORT_IN_USE" or "CANCELED") and an English message for logs.
#include "core/orvel_error.h"

#include <QString>

#include <utility>

namespace orvel {

class PlatformError : public OrvelError {
public:
    PlatformError(QString code, QString message)
        : _code(std::move(code))
        , _message(std::move(message))
    {
    }

    const QString& code() const { return _code; }
    QString message() const override { return _message; }

    void raise() const override { throw *this; }
    PlatformError* clone() const override { return new PlatformError(*this); }

private:
    QString _code;
    QString _message;
};

} // namespace orvel
