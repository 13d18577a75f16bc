#pragma once
// Whether a failure of the PDF engine is about the document's password.
#include <QString>

#include <exception>

namespace orvel {

// True when the error's message names a password: the engine words every
// refusal to open an encrypted document (none given, a wrong one) that way.
inline bool mentionsPassword(const std::exception& error)
{
    return QString::fromUtf8(error.what()).toLower().contains(QLatin1String("password"));
}

} // namespace orvel
