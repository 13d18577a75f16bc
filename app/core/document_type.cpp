/*
 * Classifies a path by its extension and converts the classifications to and from their names.
 * fileExtensionOf is the base of both paths through the code: documentTypeOf looks the extension
 * up and fileTypeBucketOf groups that result, while fileKindOf tests the extension directly. A
 * change to documentTypeOf therefore reaches the buckets but not the kinds.
 */
#include "core/document_type.h"

#include "core/enum_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvel {

namespace {

// Each enumerator needs a row here: one without a row would turn into an empty text and could not
// be read back.
constexpr auto documentTypeNames = enumNames<DocumentType>({
    {DocumentType::pdf, "pdf"}, {DocumentType::image, "image"}, {DocumentType::docx, "docx"},
    {DocumentType::xlsx, "xlsx"}, {DocumentType::pptx, "pptx"}, {DocumentType::doc, "doc"}, {DocumentType::xls, "xls"},
    {DocumentType::ppt, "ppt"}, {DocumentType::odt, "odt"}, {DocumentType::ods, "ods"}, {DocumentType::odp, "odp"},
    {DocumentType::rtf, "rtf"}, {DocumentType::text, "text"}, {DocumentType::markdown, "markdown"},
    {DocumentType::json, "json"}, {DocumentType::csv, "csv"}, {DocumentType::archive, "archive"},
    {DocumentType::unknown, "unknown"},
});
constexpr auto bucketNames = enumNames<FileTypeBucket>({
    {FileTypeBucket::pdf, "pdf"}, {FileTypeBucket::word, "word"}, {FileTypeBucket::excel, "excel"},
    {FileTypeBucket::powerpoint, "powerpoint"}, {FileTypeBucket::image, "image"}, {FileTypeBucket::text, "text"},
});
constexpr auto kindNames = enumNames<FileKind>({
    {FileKind::pdf, "pdf"}, {FileKind::image, "image"}, {FileKind::office, "office"}, {FileKind::archive, "archive"},
    {FileKind::other, "other"},
});

// Entries are lower case with their dot, the form fileExtensionOf returns, because the comparison
// is exact. The array size is written out and must grow with the list.
constexpr std::array<const char*, 16> imageExtensions = {
    ".jpg", ".jpeg", ".png", ".webp", ".bmp", ".gif", ".tif", ".tiff",
    ".tga", ".ico", ".psd", ".exr", ".pnm", ".pbm", ".pgm", ".ppm",
};

} // namespace

QString toString(DocumentType type) { return documentTypeNames.toString(type); }
QString toString(FileTypeBucket bucket) { return bucketNames.toString(bucket); }
QString toString(FileKind kind) { return kindNames.toString(kind); }

std::optional<DocumentType> documentTypeFromString(const QString& name)
{
    return documentTypeNames.fromString(name);
}

std::optional<FileTypeBucket> fileTypeBucketFromString(const QString& name)
{
    return bucketNames.fromString(name);
}

std::optional<FileKind> fileKindFromString(const QString& name)
{
    return kindNames.fromString(name);
}

QString fileExtensionOf(QStringView path)
{
    // Both separators count, whichever comes last. Without one, both searches give -1 and mid(0)
    // keeps the whole path.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QStringView name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers no dot (-1) and a leading dot (0), so ".pdf" alone has no extension. "a.b/notes" has
    // none either, as the dot before the slash is already cut off, while "x.tar.GZ" gives ".gz".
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

// The table holds the types that are not images; image extensions stay in their own list, so a new
// image format is added only there.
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
    // Already lower case, so "SCAN.PDF" matches ".pdf" in the exact comparison below.
    const QString extension = fileExtensionOf(path);
    if (extension.isEmpty()) {
        return DocumentType::unknown;
    }
    for (const auto& [candidate, type] : byExtension) {
        if (extension == QLatin1String(candidate)) {
            return type;
        }
    }
    // Reached when the table has no match: ".png" becomes image here, and ".abc" unknown.
    return isImageExtension(extension) ? DocumentType::image : DocumentType::unknown;
}

FileTypeBucket fileTypeBucketOfType(DocumentType type)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // DocumentType that has no bucket.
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
    // Text is also the catch-all bucket, so an unknown file gets a bucket like any other.
    case DocumentType::text:
    case DocumentType::markdown:
    case DocumentType::json:
    case DocumentType::archive:
    case DocumentType::unknown:
        return FileTypeBucket::text;
    }
    // Reached only by a value outside the enumerators, such as a bad cast.
    return FileTypeBucket::text;
}

FileTypeBucket fileTypeBucketOf(QStringView path) { return fileTypeBucketOfType(documentTypeOf(path)); }

// Tests the extension itself instead of going through documentTypeOf, so the two can differ:
// "a.doc" is in the word bucket, yet its kind is other, and so is that of "a.csv".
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
