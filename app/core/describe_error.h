#pragma once
// The one sentence shown to the user for any error. Every text is read from
// the catalogue of the language on screen; the function never fails.
#include <QString>

#include <exception>

namespace orvel {

QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);

} // namespace orvel
