#pragma once
// What a file is, decided by its name alone (never by its content).
//
// DocumentType is the detailed type, FileTypeBucket the coarse group used for
// file-type colours and filters (its order picks the colour), FileKind the
// kind the file pickers and file tags see. Each classification keeps its own
// reach: fileKindOf counts only the Office Open XML formats as office, and a
// ".zip" is an archive for both but falls into the text bucket.
#include <QString>
#include <QStringView>

#include <optional>

namespace orvel {

enum class DocumentType {
    pdf,
    image,
    docx,
    xlsx,
    pptx,
    doc,
    xls,
    ppt,
    odt,
    ods,
    odp,
    rtf,
    text,
    markdown,
    json,
    csv,
    archive,
    unknown,
};

enum class FileTypeBucket {
    pdf,
    word,
    excel,
    powerpoint,
    image,
    text,
};

enum class FileKind {
    pdf,
    image,
    office,
    archive,
    other,
};

QString toString(DocumentType type);
QString toString(FileTypeBucket bucket);
QString toString(FileKind kind);
std::optional<DocumentType> documentTypeFromString(const QString& name);
std::optional<FileTypeBucket> fileTypeBucketFromString(const QString& name);
std::optional<FileKind> fileKindFromString(const QString& name);

// The lower-case extension of the path's last segment (after the last "/" or
// "\"), from its last dot, dot included; empty when the name has no dot or
// its only dot is the first character.
QString fileExtensionOf(QStringView path);

// One of the 16 image extensions (".jpg" ... ".ppm"); extension as above.
bool isImageExtension(QStringView extension);

DocumentType documentTypeOf(QStringView path);
FileTypeBucket fileTypeBucketOfType(DocumentType type);
FileTypeBucket fileTypeBucketOf(QStringView path);
FileKind fileKindOf(QStringView path);

} // namespace orvel
