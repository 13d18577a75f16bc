#include "core/document_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvel {

namespace {

constexpr std::array<const char*, 18> documentTypeNames = {
    "pdf", "image", "docx", "xlsx", "pptx", "doc", "xls", "ppt", "odt",
    "ods", "odp", "rtf", "text", "markdown", "json", "csv", "archive", "unknown",
};
constexpr std::array<const char*, 6> bucketNames = {"pdf", "word", "excel", "powerpoint", "image", "text"};
constexpr std::array<const char*, 5> kindNames = {"pdf", "image", "office", "archive", "other"};

constexpr std::array<const char*, 16> imageExtensions = {
    ".jpg", ".jpeg", ".png", ".webp", ".bmp", ".gif", ".tif", ".tiff",
    ".tga", ".ico", ".psd", ".exr", ".pnm", ".pbm", ".pgm", ".ppm",
};

template <std::size_t N>
QString nameAt(const std::array<const char*, N>& names, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? QString::fromLatin1(names[index]) : QString();
}

template <typename E, std::size_t N>
std::optional<E> valueNamed(const std::array<const char*, N>& names, const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

} // namespace

QString toString(DocumentType type) { return nameAt(documentTypeNames, static_cast<int>(type)); }
QString toString(FileTypeBucket bucket) { return nameAt(bucketNames, static_cast<int>(bucket)); }
QString toString(FileKind kind) { return nameAt(kindNames, static_cast<int>(kind)); }

std::optional<DocumentType> documentTypeFromString(const QString& name)
{
    return valueNamed<DocumentType>(documentTypeNames, name);
}

std::optional<FileTypeBucket> fileTypeBucketFromString(const QString& name)
{
    return valueNamed<FileTypeBucket>(bucketNames, name);
}

std::optional<FileKind> fileKindFromString(const QString& name)
{
    return valueNamed<FileKind>(kindNames, name);
}

QString fileExtensionOf(QStringView path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QStringView name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot).toString().toLower();
}

bool isImageExtension(QStringView extension)
{
    for (const char* candidate : imageExtensions) {
        if (extension == QLatin1String(candidate)) {
            return true;
        }
    }
    return false;
}

DocumentType documentTypeOf(QStringView path)
{
    static const std::array<std::pair<const char*, DocumentType>, 20> byExtension = {{
        {".pdf", DocumentType::pdf},
        {".docx", DocumentType::docx},
        {".xlsx", DocumentType::xlsx},
        {".pptx", DocumentType::pptx},
        {".doc", DocumentType::doc},
        {".xls", DocumentType::xls},
        {".ppt", DocumentType::ppt},
        {".odt", DocumentType::odt},
        {".ods", DocumentType::ods},
        {".odp", DocumentType::odp},
        {".rtf", DocumentType::rtf},
        {".md", DocumentType::markdown},
        {".markdown", DocumentType::markdown},
        {".json", DocumentType::json},
        {".csv", DocumentType::csv},
        {".tsv", DocumentType::csv},
        {".zip", DocumentType::archive},
        {".txt", DocumentType::text},
        {".log", DocumentType::text},
        {".xml", DocumentType::text},
    }};
    const QString extension = fileExtensionOf(path);
    if (extension.isEmpty()) {
        return DocumentType::unknown;
    }
    for (const auto& [candidate, type] : byExtension) {
        if (extension == QLatin1String(candidate)) {
            return type;
        }
    }
    return isImageExtension(extension) ? DocumentType::image : DocumentType::unknown;
}

FileTypeBucket fileTypeBucketOfType(DocumentType type)
{
    switch (type) {
    case DocumentType::pdf:
        return FileTypeBucket::pdf;
    case DocumentType::image:
        return FileTypeBucket::image;
    case DocumentType::docx:
    case DocumentType::doc:
    case DocumentType::odt:
    case DocumentType::rtf:
        return FileTypeBucket::word;
    case DocumentType::xlsx:
    case DocumentType::xls:
    case DocumentType::ods:
    case DocumentType::csv:
        return FileTypeBucket::excel;
    case DocumentType::pptx:
    case DocumentType::ppt:
    case DocumentType::odp:
        return FileTypeBucket::powerpoint;
    case DocumentType::text:
    case DocumentType::markdown:
    case DocumentType::json:
    case DocumentType::archive:
    case DocumentType::unknown:
        return FileTypeBucket::text;
    }
    return FileTypeBucket::text;
}

FileTypeBucket fileTypeBucketOf(QStringView path) { return fileTypeBucketOfType(documentTypeOf(path)); }

FileKind fileKindOf(QStringView path)
{
    const QString extension = fileExtensionOf(path);
    if (extension == u".pdf") {
        return FileKind::pdf;
    }
    if (isImageExtension(extension)) {
        return FileKind::image;
    }
    if (extension == u".docx" || extension == u".xlsx" || extension == u".pptx") {
        return FileKind::office;
    }
    if (extension == u".zip") {
        return FileKind::archive;
    }
    return FileKind::other;
}

} // namespace orvel
