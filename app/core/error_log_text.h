#pragma once
// The technical text of any failure, for the debug log: an OrvelError's
// message, another exception's what(), or "unknown error". Users see
// describeError's sentence instead.
#include <QString>

#include <exception>

namespace orvel {

QString errorLogText(std::exception_ptr error);

} // namespace orvel
