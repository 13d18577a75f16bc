#pragma once
// The last part of a path, taking a backslash as a separator too.
#include <QString>

namespace orvel {

inline QString pathBaseName(const QString& path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
}

} // namespace orvel
