/*
 * Inherited defaults for providers: no account label, and a split where "/a//b/" gives "a", "b".
 */
#include "services/cloud/cloud_provider.h"

namespace orvel {

QCoro::Task<std::optional<QString>> CloudProvider::fetchAccountLabel()
{
    co_return std::nullopt;
}

QStringList CloudProvider::segments(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace orvel
