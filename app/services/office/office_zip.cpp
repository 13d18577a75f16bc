#include "services/office/office_zip.h"

#include "core/file_system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zip.h>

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

} // namespace

QByteArray readViewerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const auto kind = QFileInfo::exists(path) ? FileSystemErrorKind::accessDenied : FileSystemErrorKind::pathNotFound;
        throw FileSystemError(kind, path, file.errorString());
    }
    if (file.size() > officeLimits::viewerFileBytes) {
        fail(OfficePreviewProblem::failed);
    }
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
    return bytes.size() >= 8 && std::equal(signature, signature + 8, bytes.constData());
}

OfficeZipEntries::OfficeZipEntries(OfficeZipEntries&& other) noexcept
    : _bytes(std::move(other._bytes)), _archive(std::exchange(other._archive, nullptr)),
      _byLowerName(std::move(other._byLowerName)),
      _files(std::move(other._files))
{
}

OfficeZipEntries& OfficeZipEntries::operator=(OfficeZipEntries&& other) noexcept
{
    if (this != &other) {
        if (_archive) {
            zip_discard(_archive);
        }
        _bytes = std::move(other._bytes);
        _archive = std::exchange(other._archive, nullptr);
        _byLowerName = std::move(other._byLowerName);
        _files = std::move(other._files);
    }
    return *this;
}

OfficeZipEntries::~OfficeZipEntries()
{
    if (_archive) {
        zip_discard(_archive);
    }
}

OfficeZipEntries openOfficeZip(const QByteArray& bytes)
{
    if (looksEncryptedContainer(bytes)) {
        fail(OfficePreviewProblem::encrypted);
    }
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') {
        fail(OfficePreviewProblem::corrupt);
    }
    OfficeZipEntries entries;
    entries._bytes = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(entries._bytes.constData(), zip_uint64_t(entries._bytes.size()), 0, &error);
    if (!source) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw OfficePreviewException(OfficePreviewProblem::corrupt, text);
    }
    entries._archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!entries._archive) {
        zip_source_free(source);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw OfficePreviewException(OfficePreviewProblem::corrupt, text);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(entries._archive, 0);
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(entries._archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            continue;
        }
        const QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(QLatin1Char('/'))) {
            continue; // directory entry
        }
        const qint64 size = (stat.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(INT64_MAX / 2))) : 0;
        total += size;
        if (total > officeLimits::packageBytes) {
            fail(OfficePreviewProblem::failed);
        }
        entries._files.append(OfficeZipEntry{i, name, size});
        const QString key = name.toLower();
        if (!entries._byLowerName.contains(key)) { // the first of a name in archive order wins
            entries._byLowerName.insert(key, OfficeZipEntry{i, name, size});
        }
    }
    return entries;
}

std::optional<OfficeZipEntry> OfficeZipEntries::entry(const QString& path) const
{
    qsizetype start = 0;
    while (start < path.size() && path[start] == QLatin1Char('/')) {
        ++start;
    }
    const auto it = _byLowerName.constFind(path.mid(start).toLower());
    if (it == _byLowerName.cend()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QByteArray> OfficeZipEntries::boundedBytes(const OfficeZipEntry& entry, qint64 limit) const
{
    if (entry.declaredSize > limit) {
        fail(OfficePreviewProblem::failed);
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_archive, zip_uint64_t(entry.index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && stat.encryption_method != ZIP_EM_NONE) {
        fail(OfficePreviewProblem::encrypted);
    }
    zip_file_t* file = zip_fopen_index(_archive, zip_uint64_t(entry.index), 0);
    if (!file) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt, QString::fromUtf8(zip_strerror(_archive)));
    }
    QByteArray out;
    out.reserve(qsizetype(std::min<qint64>(entry.declaredSize, limit)));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const QString text = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            throw OfficePreviewException(OfficePreviewProblem::corrupt, text);
        }
        if (n == 0) {
            break;
        }
        if (out.size() + n > limit) {
            zip_fclose(file);
            fail(OfficePreviewProblem::failed);
        }
        out.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    if (out.isEmpty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<QString> OfficeZipEntries::textOf(const QString& path) const
{
    const auto found = entry(path);
    if (!found) {
        return std::nullopt;
    }
    const auto bytes = boundedBytes(*found, officeLimits::xmlPartBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8(*bytes);
}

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
