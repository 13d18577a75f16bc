#pragma once
// A step that the system could not do (a file not written, a seek that failed,
// a helper program that did not start) where no more specific error applies.
// The message is technical, for logs; the user sees describeError's generic
// text, as for any error that is not an AppException.
#include "core/orvel_error.h"

#include <QString>

#include <utility>

namespace orvel {

class OperationError : public OrvelError {
public:
    explicit OperationError(QString message) : _message(std::move(message)) {}

    QString message() const override { return _message; }

    void raise() const override { throw *this; }
    OperationError* clone() const override { return new OperationError(*this); }

private:
    QString _message;
};

} // namespace orvel
