#pragma once
// A failed request to a cloud storage API: the HTTP status (0 when the
// failure is no HTTP status, such as a missing upload address or a lost
// connection) and the answer's body, or a short English description.
#include "core/orvel_error.h"

#include <QString>

#include <utility>

namespace orvel {

class CloudRequestException : public OrvelError {
public:
    CloudRequestException(int status, QString body)
        : _status(status)
        , _body(std::move(body))
    {
    }

    int status() const { return _status; }
    const QString& body() const { return _body; }
    // "CloudRequestException(<status>): <body>"
    QString toString() const { return QStringLiteral("CloudRequestException(%1): %2").arg(_status).arg(_body); }
    QString message() const override { return toString(); }

    void raise() const override { throw *this; }
    CloudRequestException* clone() const override { return new CloudRequestException(*this); }

private:
    int _status = 0;
    QString _body;
};

} // namespace orvel
