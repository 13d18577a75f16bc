#pragma once
// A fault of the program itself rather than of the user or the system: an
// interface used against its contract (called before it is set up, outside
// the views it belongs to, with an argument its contract rules out). Nobody
// catches it to go on, except code that asks "am I under the application's
// views" of AppScope::of.
#include "core/orvel_error.h"

#include <QString>

#include <utility>

namespace orvel {

class ProgrammingError : public OrvelError {
public:
    explicit ProgrammingError(QString message) : _message(std::move(message)) {}

    QString message() const override { return _message; }

    void raise() const override { throw *this; }
    ProgrammingError* clone() const override { return new ProgrammingError(*this); }

private:
    QString _message;
};

} // namespace orvel
