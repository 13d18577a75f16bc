#pragma once
// The one way office packages (ODT, ODS, ODP, XLSX) and viewer files are
// opened and read, with the limits that keep a small hostile file from making
// a worker inflate or hold unbounded data: the package is judged by its
// declared sizes before anything is inflated, and each part again by its
// declared size before and its real size after inflating. Synchronous; runs in
// the readers' background workers. ZIP through the shared libzip wrapper.
#include "services/office/office_preview_exception.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace orvel {

class ZipArchive;

namespace officeLimits {
inline constexpr qint64 viewerFileBytes = 52428800;      // 50 MiB
inline constexpr qint64 packageBytes = 1073741824;       // 1 GiB unpacked
inline constexpr qint64 xmlPartBytes = 10485760;         // 10 MiB
inline constexpr qint64 xmlPrefixReadBytes = 67108864;   // 64 MiB
} // namespace officeLimits

// The file's bytes; failed when it is longer than 50 MiB (not read then). A
// file that cannot be opened raises FileSystemError.
QByteArray readViewerFile(const QString& path);

// At least 8 bytes starting with the compound-file signature D0 CF 11 E0 A1
// B1 1A E1: how office applications store a password-protected package.
bool looksEncryptedContainer(const QByteArray& bytes);

struct OfficeZipEntry {
    qint64 index = -1;
    QString name; // the part it is: "/a/b.xml" is "b.xml", "a//b.xml" is "a/b.xml"
    qint64 declaredSize = 0;
};

class OfficeZipEntries {
public:
    OfficeZipEntries(OfficeZipEntries&& other) noexcept;
    OfficeZipEntries& operator=(OfficeZipEntries&& other) noexcept;
    OfficeZipEntries(const OfficeZipEntries&) = delete;
    OfficeZipEntries& operator=(const OfficeZipEntries&) = delete;
    ~OfficeZipEntries();

    // The file entry of the part path (leading "/" removed), with entries
    // named as the office suite files them (see OfficeZipEntry::name): of
    // several stored under that exact name the last, as the suite reads such
    // a package; else the first whose part equals path ignoring case.
    // Directories never match. Corrupt when entries of different names are
    // that part ("content.xml" and "/content.xml"): which of them the suite
    // reads is not fixed by the file, so neither is shown or edited.
    std::optional<OfficeZipEntry> entry(const QString& path) const;
    // A part that two file entries are; an editor cannot write such a
    // package back.
    const std::optional<QString>& duplicateName() const { return _duplicate; }
    // The bytes of the archive read: the file, or its last archive when
    // something precedes that.
    const QByteArray& archiveBytes() const { return _bytes; }
    // Every file entry in archive order (the editors look for parts by
    // pattern, such as all chart parts).
    const QList<OfficeZipEntry>& files() const { return _files; }
    // The inflated bytes, or none when the entry has no content; failed when
    // the declared size (before) or the inflated size (after) exceeds limit.
    std::optional<QByteArray> boundedBytes(const OfficeZipEntry& entry, qint64 limit) const;
    // The part whole (10 MiB at most, else failed), as UTF-8 with malformed
    // sequences replaced; none when missing or empty.
    std::optional<QString> textOf(const QString& path) const;
    // The part's first 10 MiB as stored (UTF-8) and whether it was cut; a
    // part over 64 MiB is failed.
    std::optional<std::pair<QByteArray, bool>> bytesPrefixOf(const QString& path) const;

private:
    friend OfficeZipEntries openOfficeZip(const QByteArray& bytes);
    OfficeZipEntries() = default;

    QByteArray _bytes; // the archive reads from this buffer
    std::unique_ptr<ZipArchive> _archive;
    QHash<QString, OfficeZipEntry> _byLowerName; // first entry of each name
    QHash<QString, OfficeZipEntry> _byName;      // last entry of each exact name
    std::optional<QString> _duplicate;
    QSet<QString> _ambiguous; // parts of entries with different names
    QList<OfficeZipEntry> _files;
};

// The decoded archive. encrypted for a compound-file container; corrupt for
// fewer than 4 bytes, no "PK" or a ZIP the reader refuses (with its error as
// cause); failed when the file entries declare more than 1 GiB in all.
OfficeZipEntries openOfficeZip(const QByteArray& bytes);

} // namespace orvel
