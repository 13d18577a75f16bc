/*
 * Text form and hash of a remote file's record; settled is printed but kept out of the hash, as in
 * operator==.
 */
#include "services/cloud/cloud_file_info.h"

namespace orvel {

QString CloudFileInfo::toString() const
{
    return QStringLiteral("CloudFileInfo(%1, %2, %3, settled: %4)")
        .arg(id)
        .arg(size)
        .arg(checksum, settled ? QStringLiteral("true") : QStringLiteral("false"));
}

size_t qHash(const CloudFileInfo& info, size_t seed) noexcept
{
    return qHashMulti(seed, info.id, info.size, info.checksum);
}

} // namespace orvel
