/*
 * Opens an office package held in memory and reads its parts under byte limits. openOfficeZip
 * sorts out files that are no ZIP, finds where the last archive in the bytes starts, and indexes
 * its entries by the part names the office suite would use. textOf and bytesPrefixOf then resolve
 * a path through entry and unpack it through boundedBytes. The archive reads from the byte array
 * stored beside it, so the two must live and move together. Size limits end in the problem failed,
 * malformed packages in corrupt.
 */
#include "services/office/office_zip.h"

#include "core/file_system_error.h"
#include "zip/zip_archive.h"
#include "zip/zip_error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <span>
#include <string>

namespace orvel {

namespace {

[[noreturn]] void fail(OfficePreviewProblem problem)
{
    throw OfficePreviewException(problem);
}

QString decodeUtf8(QByteArrayView bytes)
{
    // QStringDecoder replaces malformed sequences with U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// Starts at the highest byte, so the bytes 34 12 (hex) give 0x1234. The caller must make sure that
// at + size lies within the array; size is at most 4.
quint32 littleEndianAt(const QByteArray& bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int k = size - 1; k >= 0; --k) {
        value = (value << 8) | quint8(bytes[at + k]);
    }
    return value;
}

// Where the archive whose directory ends the file begins. Its directory
// counts offsets from that start, so with another archive (or anything)
// before it the offsets fall short by the length of what precedes; the
// office suite reads the archive from there, and so does the viewer.
qsizetype lastArchiveStart(const QByteArray& bytes)
{
    constexpr qsizetype endRecord = 22;
    // The end record is 22 bytes plus a comment of up to 65535, so the search need not go back
    // further: for 100000 bytes it runs from 99978 down to 34443. With fewer than 22 bytes the
    // loop does not run and the result is 0.
    const qsizetype lowest = std::max<qsizetype>(0, bytes.size() - endRecord - 65535);
    for (qsizetype at = bytes.size() - endRecord; at >= lowest; --at) {
        // The comment length at offset 20 must reach exactly to the end of the file; this rejects
        // signature bytes that merely happen to occur in a comment or in packed data.
        if (bytes[at] != 'P' || bytes[at + 1] != 'K' || bytes[at + 2] != 5 || bytes[at + 3] != 6
            || at + endRecord + qsizetype(littleEndianAt(bytes, at + 20, 2)) != bytes.size()) {
            continue;
        }
        const quint32 directorySize = littleEndianAt(bytes, at + 12, 4);
        const quint32 directoryOffset = littleEndianAt(bytes, at + 16, 4);
        if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) {
            return 0; // ZIP64 keeps its own records; left to the archive reader
        }
        // With the end record at 1500 and a directory of 300 bytes, the directory really begins at
        // 1200; if the record says 1000, the archive starts at 200. The sum is signed 64-bit
        // because a false directory size can exceed at, and the negative result then falls to 0.
        const qint64 directoryAt = qint64(at) - qint64(directorySize);
        return directoryAt > qint64(directoryOffset) ? qsizetype(directoryAt - directoryOffset) : 0;
    }
    return 0;
}

// The part an entry's name stands for as the office suite files it: folder by
// folder up to the first empty step, then the name's last step, so
// "/word/document.xml" is the part "document.xml" and "a//b.xml" is "a/b.xml".
// None for a directory.
std::optional<QString> suitePartName(const QString& name)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const qsizetype last = name.lastIndexOf(QLatin1Char('/'));
    if (last < 0) {
        return name;
    }
    qsizetype folderEnd = 0; // the folders kept end here
    // For "a/b//c/d.xml" the walk keeps "a/b/", meets the empty step and stops, so "c" is dropped
    // and the part is "a/b/d.xml".
    for (qsizetype at = 0; at <= last;) {
        const qsizetype slash = name.indexOf(QLatin1Char('/'), at);
        if (slash == at) {
            break;
        }
        folderEnd = slash + 1;
        at = slash + 1;
    }
    return name.left(folderEnd) + name.mid(last + 1);
}

} // namespace

QByteArray readViewerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const auto kind = QFileInfo::exists(path) ? FileSystemErrorKind::accessDenied : FileSystemErrorKind::pathNotFound;
        throw FileSystemError(kind, path, file.errorString());
    }
    // Refuses a file already too large before any of it is read into memory.
    if (file.size() > officeLimits::viewerFileBytes) {
        fail(OfficePreviewProblem::failed);
    }
    // Asks for one byte more than the limit, so that a file that has grown since the size test
    // shows up as too long instead of being silently cut.
    QByteArray bytes = file.read(officeLimits::viewerFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(FileSystemErrorKind::general, path, file.errorString());
    }
    if (bytes.size() > officeLimits::viewerFileBytes) { // grew while being read
        fail(OfficePreviewProblem::failed);
    }
    return bytes;
}

bool looksEncryptedContainer(const QByteArray& bytes)
{
    static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // The length test must come first, as the comparison reads eight bytes. The literal's closing
    // zero is not compared.
    return bytes.size() >= 8 && std::equal(signature, signature + 8, bytes.constData());
}

// Moving a QByteArray hands over its heap buffer without relocating it, so the addresses the
// archive reads from stay valid in the new object. A container that stores short content inline
// would break this.
OfficeZipEntries::OfficeZipEntries(OfficeZipEntries&& other) noexcept = default;

OfficeZipEntries& OfficeZipEntries::operator=(OfficeZipEntries&& other) noexcept
{
    if (this != &other) {
        _archive.reset(); // before the bytes it reads from
        _bytes = std::move(other._bytes);
        _archive = std::move(other._archive);
        _byLowerName = std::move(other._byLowerName);
        _byName = std::move(other._byName);
        _duplicate = std::move(other._duplicate);
        _ambiguous = std::move(other._ambiguous);
        _files = std::move(other._files);
    }
    return *this;
}

OfficeZipEntries::~OfficeZipEntries() = default;

OfficeZipEntries openOfficeZip(const QByteArray& bytes)
{
    // Must precede the "PK" test, which would otherwise report a password-protected document as
    // corrupt.
    if (looksEncryptedContainer(bytes)) {
        fail(OfficePreviewProblem::encrypted);
    }
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') {
        fail(OfficePreviewProblem::corrupt);
    }
    OfficeZipEntries entries;
    const qsizetype start = lastArchiveStart(bytes);
    // The archive gets a span into this member, not into the caller's array, so the member has to
    // be set first and left unmodified while the archive exists. Cutting off what precedes the
    // archive makes its directory offsets count from zero.
    entries._bytes = start > 0 ? bytes.mid(start) : bytes;
    try {
        entries._archive = std::make_unique<ZipArchive>(
            ZipArchive::fromBytes(std::span(entries._bytes.constData(), size_t(entries._bytes.size()))));
    } catch (const ZipError& error) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt, QString::fromUtf8(error.what()));
    }

    const std::uint64_t count = entries._archive->entryCount();
    qint64 total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto info = entries._archive->entry(i);
        if (!info) {
            continue;
        }
        const QString entryName = QString::fromStdString(info->name);
        const auto part = suitePartName(entryName);
        if (!part) {
            continue; // a directory entry
        }
        const QString& name = *part;
        // An undeclared size counts as 0 here; boundedBytes still limits what is unpacked. The cap
        // at half the range keeps a huge declared size from overflowing the sum, which is tested
        // after each addition.
        const qint64 size = info->size ? qint64(std::min<std::uint64_t>(*info->size, std::uint64_t(INT64_MAX / 2))) : 0;
        total += size;
        if (total > officeLimits::packageBytes) {
            fail(OfficePreviewProblem::failed);
        }
        // The file list keeps repeated names in archive order, while the maps below hold one entry
        // per name.
        entries._files.append(OfficeZipEntry{qint64(i), name, size});
        if (const auto earlier = entries._byName.constFind(name); earlier != entries._byName.cend()) {
            if (!entries._duplicate) {
                entries._duplicate = name;
            }
            // Of two entries with one stored name the suite reads the last;
            // of two names for one part, whichever its hash table lists
            // first, which nothing in the file decides.
            const auto stored = entries._archive->name(std::uint64_t(earlier->index));
            // Two entries both stored as "document.xml" are a plain duplicate. "/document.xml" and
            // "document.xml" are different stored names for one part, so that part is marked
            // ambiguous, and a later entry does not clear the mark.
            if (!stored || QString::fromStdString(*stored) != entryName) {
                entries._ambiguous.insert(name);
            }
        }
        // Overwrites the earlier entry, so an exact lookup finds the last one stored.
        entries._byName.insert(name, OfficeZipEntry{qint64(i), name, size});
        const QString key = name.toLower();
        if (!entries._byLowerName.contains(key)) { // the first of a name in archive order wins
            entries._byLowerName.insert(key, OfficeZipEntry{qint64(i), name, size});
        }
    }
    return entries;
}

// Strips leading slashes, then tries the exact name before the lower-case one. Ambiguity is raised
// here and not on opening, so a package is refused for it only when such a part is asked for. The
// test uses the name as filed, because the path may differ from it in case.
std::optional<OfficeZipEntry> OfficeZipEntries::entry(const QString& path) const
{
    qsizetype start = 0;
    while (start < path.size() && path[start] == QLatin1Char('/')) {
        ++start;
    }
    const QString name = path.mid(start);
    auto found = _byName.constFind(name);
    if (found == _byName.cend()) {
        found = _byLowerName.constFind(name.toLower());
        if (found == _byLowerName.cend()) {
            return std::nullopt;
        }
    }
    if (_ambiguous.contains(found->name)) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt,
            QStringLiteral("two entries of the package are the part %1").arg(found->name));
    }
    return *found;
}

std::optional<QByteArray> OfficeZipEntries::boundedBytes(const OfficeZipEntry& entry, qint64 limit) const
{
    // The declared size gives a cheap early refusal, but it may be wrong or absent, so read gets
    // the limit as well and reports overLimit.
    if (entry.declaredSize > limit) {
        fail(OfficePreviewProblem::failed);
    }
    const auto info = _archive->entry(std::uint64_t(entry.index));
    // Tested before reading so that an encrypted entry is reported as such and not as a read
    // error.
    if (info && info->encrypted) {
        fail(OfficePreviewProblem::encrypted);
    }
    std::string bytes;
    try {
        bytes = _archive->read(std::uint64_t(entry.index), std::uint64_t(limit));
    } catch (const ZipError& error) {
        if (error.reason() == ZipError::Reason::overLimit) {
            fail(OfficePreviewProblem::failed);
        }
        throw OfficePreviewException(OfficePreviewProblem::corrupt, QString::fromUtf8(error.what()));
    }
    // An empty part is treated like a missing one: textOf and bytesPrefixOf return nothing for
    // both.
    if (bytes.empty()) {
        return std::nullopt;
    }
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::optional<QString> OfficeZipEntries::textOf(const QString& path) const
{
    const auto found = entry(path);
    if (!found) {
        return std::nullopt;
    }
    // A part over this limit throws instead of being shortened; bytesPrefixOf is the one that
    // shortens.
    const auto bytes = boundedBytes(*found, officeLimits::xmlPartBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8(*bytes);
}

// The flag tells whether the part was cut. If the part limit were 10 bytes and the read limit 40,
// a part of 25 would give its first 10 and true, one of 8 would come whole with false, and one of
// 50 would throw. The cut goes by bytes, so it can fall inside a tag or a UTF-8 sequence.
std::optional<std::pair<QByteArray, bool>> OfficeZipEntries::bytesPrefixOf(const QString& path) const
{
    const auto found = entry(path);
    if (!found) {
        return std::nullopt;
    }
    auto bytes = boundedBytes(*found, officeLimits::xmlPrefixReadBytes);
    if (!bytes) {
        return std::nullopt;
    }
    if (bytes->size() > officeLimits::xmlPartBytes) {
        bytes->truncate(officeLimits::xmlPartBytes);
        return std::pair{std::move(*bytes), true};
    }
    return std::pair{std::move(*bytes), false};
}

} // namespace orvel
