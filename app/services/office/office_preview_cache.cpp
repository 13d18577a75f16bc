/*
 * Keeps converted PDFs in a folder whose file names are the whole index: nothing is remembered
 * between calls, and an operation lists or tests the folder afresh. slotFor turns a source's
 * present state into a file name, lookup tests that name, and committed is for calling once the
 * PDF has been written there, since it clears the source's other versions and then prunes to the
 * byte cap.
 */
#include "services/office/office_preview_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvel {

namespace {

// Gives what stands before the first dash, the path hash of an entry name. A name without a dash
// comes back whole; as the callers test for ".pdf" first, such a name cannot equal a bare hash.
QString pathPart(const QString& name)
{
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    return dash < 0 ? name : name.left(dash);
}

void removeCacheFile(const QString& path)
{
    (void)QFile::remove(path); // best effort: a cache file that stays is only disk space
}

QFileInfoList plainFiles(const QString& folder)
{
    // Links are skipped because QFileInfo reports the size of a link's target, which would distort
    // the total that prune counts.
    QFileInfoList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!info.isSymLink()) {
            files.append(info);
        }
    }
    return files;
}

} // namespace

OfficePreviewCache::OfficePreviewCache(Folder folder, qint64 maxBytes) : _folder(std::move(folder)), _maxBytes(maxBytes) {}

QString OfficePreviewCache::hash(const QString& path)
{
    // The byte is mixed in before the multiplication, and the product wraps modulo 2^64. An empty
    // path skips the loop and gives "cbf29ce484222325". Changing any of this orphans the entries
    // already on disk.
    quint64 value = 0xcbf29ce484222325ULL;
    for (const char byte : path.toUtf8()) {
        value ^= quint64(quint8(byte));
        value *= 0x100000001b3ULL;
    }
    // The halves are padded separately, so leading zeros survive: a high half of 0x1a becomes
    // "0000001a".
    return QStringLiteral("%1%2")
        .arg(quint32(value >> 32), 8, 16, QLatin1Char('0'))
        .arg(quint32(value & 0xFFFFFFFFu), 8, 16, QLatin1Char('0'));
}

QString OfficePreviewCache::entryName(const QString& path, qint64 size, qint64 modifiedMs)
{
    return hash(path) + QLatin1Char('-') + QString::number(size) + QLatin1Char('-') + QString::number(modifiedMs)
        + QStringLiteral(".pdf");
}

QCoro::Task<QString> OfficePreviewCache::slotFor(QString source)
{
    const QString folder = co_await _folder();
    const QFileInfo info(source);
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    co_return QDir(folder).filePath(entryName(source, info.size(), modified));
}

QCoro::Task<std::optional<QString>> OfficePreviewCache::lookup(QString source)
{
    if (!QFileInfo::exists(source)) {
        co_return std::nullopt;
    }
    const QString entry = co_await slotFor(source);
    const QFileInfo info(entry);
    // Four bytes hold no more than the "%PDF" mark, so so short a file counts as a miss.
    if (!info.exists() || info.size() <= 4) {
        co_return std::nullopt;
    }
    // The entry's time is the time of its last use, so pruning drops the
    // least recently used first.
    QFile file(entry);
    // ReadWrite keeps the content, where WriteOnly alone would truncate the PDF. If the file
    // cannot be opened the entry is still a hit; it just keeps its older place in the pruning
    // order.
    if (file.open(QIODevice::ReadWrite)) {
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }
    co_return entry;
}

QCoro::Task<void> OfficePreviewCache::committed(QString entry)
{
    const QString folder = co_await _folder();
    const QString name = QFileInfo(entry).fileName();
    const QString part = pathPart(name);
    for (const QFileInfo& info : plainFiles(folder)) {
        // The ".pdf" test spares staging files, which may belong to a conversion still running.
        if (info.fileName() != name && info.fileName().endsWith(QLatin1String(".pdf")) && pathPart(info.fileName()) == part) {
            removeCacheFile(info.filePath());
        }
    }
    co_await prune(name);
}

QCoro::Task<qint64> OfficePreviewCache::prune(QString keep)
{
    const QString folder = co_await _folder();
    if (!QFileInfo(folder).isDir()) {
        co_return 0;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QFileInfoList entries;
    qint64 total = 0;
    for (const QFileInfo& info : plainFiles(folder)) {
        // Staging files stay out of both the total and the candidates for removal. One dated in
        // the future gives a negative age and is kept.
        if (info.fileName().endsWith(QLatin1String(".part"))) {
            if (info.lastModified().msecsTo(now) > 1800000) {
                removeCacheFile(info.filePath());
            }
            continue;
        }
        entries.append(info);
        total += info.size();
    }
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    // Oldest first, stopping as soon as the rest fits. With a cap of 200 and sizes 90, 80 and 70,
    // dropping the 90 leaves 150 and ends the loop; were the 90 the one to keep, the 80 would go
    // instead, leaving 160. A kept entry larger than the cap leaves the returned total above it.
    for (const QFileInfo& info : entries) {
        if (total <= _maxBytes) {
            co_return total;
        }
        if (info.fileName() == keep) {
            continue;
        }
        removeCacheFile(info.filePath());
        total -= info.size();
    }
    co_return total;
}

QCoro::Task<void> OfficePreviewCache::invalidate(QString source)
{
    const QString folder = co_await _folder();
    if (!QFileInfo(folder).isDir()) {
        co_return;
    }
    // The hash needs just the path, so entries are found even after the source has changed or been
    // deleted.
    const QString part = hash(source);
    for (const QFileInfo& info : plainFiles(folder)) {
        if (info.fileName().endsWith(QLatin1String(".pdf")) && pathPart(info.fileName()) == part) {
            removeCacheFile(info.filePath());
        }
    }
}

} // namespace orvel
