/*
 * Builds the what() text lazily; copying skips that cache because std::once_flag cannot be copied.
 */
#include "core/orvel_error.h"

namespace orvel {

OrvelError::OrvelError(const OrvelError& other)
    : QException(other)
{
}

OrvelError& OrvelError::operator=(const OrvelError& other)
{
    QException::operator=(other);
    return *this;
}

const char* OrvelError::what() const noexcept
{
    try {
        // If message() throws, the flag stays unset and a later call retries.
        std::call_once(_whatOnce, [this]() { _what = message().toUtf8(); });
    } catch (...) {
        return "OrvelError";
    }
    return _what.constData();
}

} // namespace orvel
