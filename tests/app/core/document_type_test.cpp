/*
 * Checks how a file path is sorted by its extension alone, without a file having to exist. Each
 * path is classified in three ways: an exact document type, a broader bucket and a coarse kind. A
 * table of paths covers the usual formats and the awkward names, and further tests cover the image
 * extensions and the conversion of the three enums to names and back.
 */
#include "core/document_type.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct Case {
    const char* path;
    DocumentType type;
    // Groups related formats: doc, docx, odt and rtf all fall under word, and csv under excel.
    // Types with no group of their own, such as archive and unknown, land in text.
    FileTypeBucket bucket;
    // Splits differently from the bucket: docx, xlsx and pptx are office, while the older doc, xls
    // and ppt and the OpenDocument formats are other.
    FileKind kind;
};

TEST(DocumentTypeTest, ClassifiesByLowerCaseLastExtension)
{
    // Only the last dot of the file name counts. "archive.tar.gz" is judged by "gz" and stays
    // unknown, and the dot in "/docs/v1.2/readme" belongs to a folder. A name's leading dot starts
    // no extension, so ".pdf" is unknown, but ".hidden.tga" has a second dot and is an image.
    // Backslashes separate folders too.
    const Case cases[] = {
        {"Scan.JPEG", DocumentType::image, FileTypeBucket::image, FileKind::image},
        {"notes.TSV", DocumentType::csv, FileTypeBucket::excel, FileKind::other},
        {"letter.doc", DocumentType::doc, FileTypeBucket::word, FileKind::other},
        {"letter.docx", DocumentType::docx, FileTypeBucket::word, FileKind::office},
        {"photo.heic", DocumentType::unknown, FileTypeBucket::text, FileKind::other},
        {"backup.zip", DocumentType::archive, FileTypeBucket::text, FileKind::archive},
        {"README", DocumentType::unknown, FileTypeBucket::text, FileKind::other},
        {"ends.", DocumentType::unknown, FileTypeBucket::text, FileKind::other},
        {".pdf", DocumentType::unknown, FileTypeBucket::text, FileKind::other},
        {"/docs/v1.2/readme", DocumentType::unknown, FileTypeBucket::text, FileKind::other},
        {"C:\\Users\\a\\Report.Final.PDF", DocumentType::pdf, FileTypeBucket::pdf, FileKind::pdf},
        {"archive.tar.gz", DocumentType::unknown, FileTypeBucket::text, FileKind::other},
        {"sheet.xlsx", DocumentType::xlsx, FileTypeBucket::excel, FileKind::office},
        {"deck.PPTX", DocumentType::pptx, FileTypeBucket::powerpoint, FileKind::office},
        {"old.xls", DocumentType::xls, FileTypeBucket::excel, FileKind::other},
        {"old.ppt", DocumentType::ppt, FileTypeBucket::powerpoint, FileKind::other},
        {"a.odt", DocumentType::odt, FileTypeBucket::word, FileKind::other},
        {"a.ods", DocumentType::ods, FileTypeBucket::excel, FileKind::other},
        {"a.odp", DocumentType::odp, FileTypeBucket::powerpoint, FileKind::other},
        {"a.rtf", DocumentType::rtf, FileTypeBucket::word, FileKind::other},
        {"a.md", DocumentType::markdown, FileTypeBucket::text, FileKind::other},
        {"a.markdown", DocumentType::markdown, FileTypeBucket::text, FileKind::other},
        {"a.json", DocumentType::json, FileTypeBucket::text, FileKind::other},
        {"a.csv", DocumentType::csv, FileTypeBucket::excel, FileKind::other},
        {"a.txt", DocumentType::text, FileTypeBucket::text, FileKind::other},
        {"a.log", DocumentType::text, FileTypeBucket::text, FileKind::other},
        {"a.xml", DocumentType::text, FileTypeBucket::text, FileKind::other},
        {"my.folder/.hidden.tga", DocumentType::image, FileTypeBucket::image, FileKind::image},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        // The three answers are checked separately because none follows from another by name:
        // "letter.doc" is doc, word and other.
        EXPECT_EQ(documentTypeOf(path), c.type);
        EXPECT_EQ(fileTypeBucketOf(path), c.bucket);
        EXPECT_EQ(fileKindOf(path), c.kind);
    }
}

TEST(DocumentTypeTest, EverySixteenImageExtensionIsAnImage)
{
    for (const char* ext : {".jpg", ".jpeg", ".png", ".webp", ".bmp", ".gif", ".tif", ".tiff", ".tga", ".ico",
                            ".psd", ".exr", ".pnm", ".pbm", ".pgm", ".ppm"}) {
        // Upper case, as in "x.JPG", so each extension also proves that case is ignored.
        const QString path = QStringLiteral("x") + QString::fromLatin1(ext).toUpper();
        EXPECT_EQ(documentTypeOf(path), DocumentType::image) << ext;
        EXPECT_EQ(fileKindOf(path), FileKind::image) << ext;
    }
}

TEST(DocumentTypeTest, NamesRoundTrip)
{
    // The three loops take unknown, text and other as the last values of their enums, numbered
    // without gaps from 0. A value declared after them would go untested.
    for (int i = 0; i <= static_cast<int>(DocumentType::unknown); ++i) {
        EXPECT_EQ(documentTypeFromString(toString(static_cast<DocumentType>(i))), static_cast<DocumentType>(i));
    }
    for (int i = 0; i <= static_cast<int>(FileTypeBucket::text); ++i) {
        EXPECT_EQ(fileTypeBucketFromString(toString(static_cast<FileTypeBucket>(i))), static_cast<FileTypeBucket>(i));
    }
    for (int i = 0; i <= static_cast<int>(FileKind::other); ++i) {
        EXPECT_EQ(fileKindFromString(toString(static_cast<FileKind>(i))), static_cast<FileKind>(i));
    }
    // A round trip passes with any set of distinct names, so this fixes one actual spelling.
    EXPECT_EQ(toString(FileTypeBucket::powerpoint), QStringLiteral("powerpoint"));
    // Names are matched with their case, unlike the extensions in a path.
    EXPECT_EQ(documentTypeFromString(QStringLiteral("PDF")), std::nullopt);
}

} // namespace
} // namespace orvel
