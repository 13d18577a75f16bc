// Packages whose entry names the office suite files differently from their
// spelling ("/content.xml", "word//document.xml", a slashed copy beside the
// plain entry): one paragraph edited and saved, then read back by the suite,
// which must show the edit; where two entries are one part, the editor refuses.
#include "services/doc_edit/docx_flow.h"
#include "services/doc_edit/odt_flow.h"

#include "app/services/office/office_fixture.h"
#include "app/services/office/office_suite.h"
#include "edit_test_support.h"

#include <QStandardPaths>

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::makeZip;
using testing::textChange;
using testing::with;

// Only the entry name varies: the content type and the relationship always point to
// word/document.xml. With extraFirst the extra entries precede everything else, so a reader that
// simply takes the first or the last match fails in one of the two orders.
QByteArray docxPackage(const QString& documentName, const testing::ZipParts& extra = {}, bool extraFirst = false)
{
    testing::ZipParts parts{
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {documentName,
         "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body><w:p><w:r><w:t>Original words</w:t></w:r></w:p></w:body></w:document>"},
    };
    if (extraFirst) {
        parts = extra + parts;
    } else {
        parts.append(extra);
    }
    return makeZip(parts);
}

// The manifest lists content.xml whatever the entries in contents are called, so a slashed entry
// can be matched only by treating both spellings as the same part.
QByteArray odtPackage(const testing::ZipParts& contents)
{
    testing::ZipParts parts{
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
        {QStringLiteral("META-INF/manifest.xml"),
         "<?xml version=\"1.0\"?><manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
         "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
         "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
         "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
    };
    parts.append(contents);
    return makeZip(parts);
}

// One paragraph with one run of text, which lets the tests expect exactly one editable paragraph.
QByteArray odtContent(const QByteArray& text)
{
    return testing::odfContent("<office:text><text:p>" + text + "</text:p></office:text>");
}

// These tests compare the editor's choice of entry with that of the real suite, so they can run
// only where soffice is on the search path.
class PackagePartNames : public testing::EditFilesTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the temporary
        // directory is not set up for a skipped test.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
        TempDirTest::SetUp();
    }
};

// The edit has to survive a full circle: read, change, save, then convert to plain text with the
// suite. Had the editor changed a different entry from the one the suite opens, the exported text
// would still show the old words.
TEST_F(PackagePartNames, AnEditLandsInThePartTheSuiteReads)
{
    const QByteArray slashedCopy
        = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:body><w:p><w:r><w:t>Slashed copy</w:t></w:r></w:p></w:body></w:document>";
    const struct {
        const char* name;
        QByteArray package;
        bool docx;
    } cases[] = {
        // The suite files "/word/document.xml" as a part "document.xml" no
        // relationship names: the plain entry is the document, in either order.
        {"slashed_after.docx", docxPackage(QStringLiteral("word/document.xml"), {{QStringLiteral("/word/document.xml"), slashedCopy}}), true},
        {"slashed_before.docx", docxPackage(QStringLiteral("word/document.xml"), {{QStringLiteral("/word/document.xml"), slashedCopy}}, true), true},
        {"doubled_slash.docx", docxPackage(QStringLiteral("word//document.xml")), true},
        {"slashed_only.odt", odtPackage({{QStringLiteral("/content.xml"), odtContent("Original words")}}), false},
    };
    // The flag selects the matching reader and saver, as both formats share the remaining steps.
    // SCOPED_TRACE adds the case name to any failure, which the shared expectations could not show
    // by themselves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paragraphs = c.docx ? docxParagraphs(c.package) : odtParagraphs(c.package);
        // This must be an ASSERT, because the next lines index paragraph 0. A count of 2 would
        // mean that both entries had been read as content.
        ASSERT_EQ(paragraphs.size(), 1);
        EXPECT_EQ(paragraphs[0].text, QStringLiteral("Original words"));
        const QList<EditableParagraph> edited{with(paragraphs[0], textChange(QStringLiteral("Edited words")))};
        const QByteArray saved = c.docx ? docxSave(c.package, edited) : odtSave(c.package, edited);
        const QString file = write(QString::fromLatin1(c.name), saved);
        // The suite gets a profile and an output folder inside the test's own directory, so the
        // user's settings play no part.
        const QString text = QString::fromUtf8(
            readFile(testing::convertWithSuite(path("profile"), path("out"), file, QStringLiteral("txt:Text (encoded):UTF8"))));
        EXPECT_TRUE(text.contains(QStringLiteral("Edited words"))) << text.toStdString();
    }
}

// "content.xml" and "/content.xml" are one part to the suite, and which of
// them it shows depends on its own hash order: the editor cannot know where
// an edit would have to go.
TEST_F(PackagePartNames, TwoEntriesOfOnePartAreRefused)
{
    // Both orders are tried, since a rule such as "the last entry wins" might notice the clash in
    // only one of them. The refusal comes on reading, before a user could type anything that might
    // then be lost.
    for (const bool slashedFirst : {false, true}) {
        testing::ZipParts contents{{QStringLiteral("content.xml"), odtContent("Plain")},
                                   {QStringLiteral("/content.xml"), odtContent("Slashed")}};
        if (slashedFirst) {
            std::swap(contents[0], contents[1]);
        }
        EXPECT_EQ(editCodeOf([&] { odtParagraphs(odtPackage(contents)); }), DocEditCode::unsupported);
    }
}

} // namespace
} // namespace orvel
