#pragma once
// Input the code refuses: an argument outside what the operation accepts, or a
// stored record (job history, documents index, share records) that does not
// have the shape it should. The message names what was wrong, for logs; the
// user sees describeError's generic text.
#include "core/orvel_error.h"

#include <QString>

#include <utility>

namespace orvel {

class InvalidInputError : public OrvelError {
public:
    explicit InvalidInputError(QString message) : _message(std::move(message)) {}

    QString message() const override { return _message; }

    void raise() const override { throw *this; }
    InvalidInputError* clone() const override { return new InvalidInputError(*this); }

private:
    QString _message;
};

} // namespace orvel
