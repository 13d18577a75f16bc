#pragma once
// The on-disk cache of office previews: one PDF per source version in the
// viewer cache folder ("orvel_viewer" in Orvel's own temporary folder), named
// by the 64-bit FNV-1a hash of the source path, its size and its modification
// time; least recently used entries go first once the folder holds more than
// 200 MiB, and staging files a crash left behind go after 30 minutes. Main
// thread; the folder is asked for before every operation.
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class OfficePreviewCache {
public:
    using Folder = std::function<QCoro::Task<QString>()>;
    static constexpr qint64 defaultMaxBytes = 209715200;

    explicit OfficePreviewCache(Folder folder, qint64 maxBytes = defaultMaxBytes);

    qint64 maxBytes() const { return _maxBytes; }

    // 16 lower-case hex digits of the FNV-1a hash of the path's UTF-8 bytes.
    static QString hash(const QString& path);
    // hash + "-" + size + "-" + modified milliseconds + ".pdf".
    static QString entryName(const QString& path, qint64 size, qint64 modifiedMs);

    // The entry for the source's present size and time (need not exist).
    QCoro::Task<QString> slotFor(QString source);
    // The entry when present and longer than 4 bytes, touched to now.
    QCoro::Task<std::optional<QString>> lookup(QString source);
    // Removes older entries of the same source, then prunes keeping entry.
    QCoro::Task<void> committed(QString entry);
    // Stale staging files and the size cap; never removes keep. Gives the
    // remaining byte total.
    QCoro::Task<qint64> prune(QString keep);
    // Removes every entry made for the source's path.
    QCoro::Task<void> invalidate(QString source);

private:
    Folder _folder;
    qint64 _maxBytes;
};

} // namespace orvel
