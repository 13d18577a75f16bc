#pragma once
// What a cloud provider knows of one remote file: the service's own id (what
// stat and download take), the size it reports and its checksum in the form
// the provider's checksumOf gives for a local file (empty when the service
// gave none). Immutable value; equality and hash look at id, size and
// checksum only.
#include <QHashFunctions>
#include <QString>

namespace orvel {

struct CloudFileInfo {
    QString id;
    qint64 size = 0;
    QString checksum;
    bool settled = true;

    bool operator==(const CloudFileInfo& other) const
    {
        return id == other.id && size == other.size && checksum == other.checksum;
    }

    // "CloudFileInfo(<id>, <size>, <checksum>, settled: <true|false>)"
    QString toString() const;
};

size_t qHash(const CloudFileInfo& info, size_t seed = 0) noexcept;

} // namespace orvel
