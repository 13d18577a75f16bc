// Documents the installed office suite writes from one flat ODF source with
// a picture, a header and footer, fields, a footnote, a list, a table and a
// paragraph style: one paragraph edited and saved in place, then read back by
// the suite, which must see that paragraph changed and nothing else.
#include "services/doc_edit/flow_edit_session_impl.h"
#include "services/office/rtf_reader.h"

#include "edit_test_support.h"
#include "app/services/office/office_suite.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>

namespace orvel {
namespace {

using testing::runTask;
using testing::zipEntries;

// Encodes a small picture of one colour as PNG in memory and returns it as base64, the form in
// which a flat ODF document carries binary data inside its own XML. Because of this, the source
// needs no picture file beside it.
QByteArray pictureBase64()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

// The texts are distinct so that a test can find each one by its words. "Edit me here." has a
// paragraph to itself, because editOne compares a paragraph's whole text and expectOnlyTheEdit
// looks for a whole line.
QByteArray flatOdt()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:styles><style:style style:name=\"Intro\" style:family=\"paragraph\">"
           "<style:text-properties fo:font-weight=\"bold\" fo:color=\"#336699\"/></style:style></office:styles>"
           "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
           "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\"/>"
           "<style:header-style/><style:footer-style/></style:page-layout></office:automatic-styles>"
           "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
           "<style:header><text:p>Header words</text:p></style:header>"
           "<style:footer><text:p>Page <text:page-number text:select-page=\"current\">1</text:page-number></text:p></style:footer>"
           "</style:master-page></office:master-styles>"
           "<office:body><office:text>"
           "<text:p text:style-name=\"Intro\">Introduction paragraph.</text:p>"
           "<text:p>Edit me here.</text:p>"
           "<text:p>Noted sentence<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
           "<text:note-body><text:p>Footnote text.</text:p></text:note-body></text:note> ends.</text:p>"
           "<text:list><text:list-item><text:p>First item</text:p></text:list-item>"
           "<text:list-item><text:p>Second item</text:p></text:list-item></text:list>"
           "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"2\"/>"
           "<table:table-row><table:table-cell><text:p>cell one</text:p></table:table-cell>"
           "<table:table-cell><text:p>cell two</text:p></table:table-cell></table:table-row></table:table>"
           "<text:p>Picture <draw:frame draw:name=\"img1\" text:anchor-type=\"as-char\" svg:width=\"1cm\" svg:height=\"1cm\">"
           "<draw:image><office:binary-data>"
        + pictureBase64()
        + "</office:binary-data></draw:image></draw:frame> shown.</text:p>"
          "<text:p>Dated <text:date text:date-value=\"2024-01-01\">2024-01-01</text:date> line.</text:p>"
          "<text:p>Last line.</text:p>"
          "</office:text></office:body></office:document>";
}

// A test takes a file from made, passes it to editOne, which reads it through the suite before and
// after the edit, and hands the results to the static checks. The saved file replaces the one that
// was opened, so a test that needs the earlier bytes must read them before calling editOne.
class RoundTrip : public testing::EditFilesTest {
protected:
    void SetUp() override
    {
        // findExecutable gives an empty string when the program is not on the search path. A skip
        // in SetUp also keeps the test body from running, so no conversion is tried without the
        // suite.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
    }

    // Returns the path of the file the suite wrote. The callers read it and then delete or rename
    // it, so that a later conversion of the same source does not find an earlier result in its
    // place.
    QString convert(const QString& source, const QString& format)
    {
        return testing::convertWithSuite(path(QStringLiteral("profile")), path(QStringLiteral("out")), source, format);
    }

    // What the suite reads from file, line by line.
    QStringList suiteLines(const QString& file)
    {
        // The format names the extension, the export filter and the filter's encoding option. UTF8
        // has to match the fromUtf8 call below.
        const QString out = convert(file, QStringLiteral("txt:Text (encoded):UTF8"));
        QString text = QString::fromUtf8(readFile(out));
        // editOne converts the same file twice. Without this removal, a failed second conversion
        // could leave the first result to be read again.
        QFile::remove(out);
        // A byte order mark would stick to the first line and make it differ from the same words
        // without one.
        text.remove(QChar(0xFEFF));
        // Lines are compared whole, so a carriage return left at their ends would make "Edit me
        // here." impossible to find in the list.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // Empty parts are kept, so a final newline gives one empty last line. editOne's two
        // readings both have it, and the escapes test strips it.
        return text.split(u'\n');
    }

    // The suite's document in format, saved from the flat source.
    QString made(const QString& format, const QString& filter)
    {
        const QString source = write(QStringLiteral("source.fodt"), flatOdt());
        // The suite is told both extension and filter, for example "docx:MS Word 2007 XML".
        const QString converted = convert(source, format + u':' + filter);
        const QString target = path(QStringLiteral("document.") + format);
        // QFile::rename does not overwrite, so an existing target has to go first.
        QFile::remove(target);
        QFile::rename(converted, target);
        return target;
    }

    // Edits the one paragraph and saves over the file; the suite's lines
    // before and after.
    std::pair<QStringList, QStringList> editOne(const QString& file)
    {
        // This reading has to come before the save, which writes over the same file.
        const QStringList before = suiteLines(file);
        auto session = runTask(FlowEditSessionImpl::open(file));
        const auto paragraphs = session->paragraphs();
        // Stays at -1 when no paragraph has exactly this text.
        int target = -1;
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            if (paragraphs[k].text == QStringLiteral("Edit me here.")) {
                target = int(k);
            }
        }
        // An ASSERT cannot be used here because the function returns a value. The failure is
        // recorded, and the check below keeps -1 from being used as an index.
        EXPECT_GE(target, 0);
        if (target >= 0) {
            session->update(target, testing::with(paragraphs[target], testing::textChange(QStringLiteral("Edited paragraph now."))));
            runTask(session->save(file));
        }
        // The second reading runs after the save, so it shows what the suite makes of the edited
        // file.
        return {before, suiteLines(file)};
    }

    // Takes before by value because the copy is turned into the expected result: the same lines
    // with one replaced. Comparing whole lists also catches a line added, lost or moved.
    static void expectOnlyTheEdit(QStringList before, const QStringList& after)
    {
        ASSERT_TRUE(before.contains(QStringLiteral("Edit me here."))) << before.join(u'|').toStdString();
        // Two readings that both lack a text would still be equal, so the first one is checked for
        // the source's content. The search is within lines, since the suite may put a list label
        // in front of an item's words.
        for (const char* kept : {"Introduction paragraph.", "First item", "Second item", "cell one", "cell two", "Last line."}) {
            EXPECT_TRUE(std::any_of(before.cbegin(), before.cend(), [&](const QString& line) { return line.contains(QLatin1String(kept)); }))
                << kept << " missing from " << before.join(u'|').toStdString();
        }
        // indexOf finds the line because the ASSERT above has already stopped the check if it is
        // absent.
        before.replace(before.indexOf(QStringLiteral("Edit me here.")), QStringLiteral("Edited paragraph now."));
        EXPECT_EQ(after, before);
    }

    // Compares two zip packages entry by entry, by name and not by position. The counts are equal
    // and each old name other than the edited one must be found again with the same content. The
    // edited part is skipped here, and the callers look into it themselves.
    static void expectOtherPartsKept(const QByteArray& before, const QByteArray& after, const QString& edited)
    {
        const auto old = zipEntries(before);
        const auto now = zipEntries(after);
        ASSERT_EQ(old.size(), now.size());
        bool picture = false;
        for (const auto& entry : old) {
            // DOCX keeps pictures under word/media/, ODT under Pictures/ at the top of the
            // package.
            picture = picture || entry.name.contains(QLatin1String("media/")) || entry.name.startsWith(QLatin1String("Pictures/"));
            if (entry.name == edited) {
                continue;
            }
            const auto match = std::find_if(now.cbegin(), now.cend(), [&](const auto& other) { return other.name == entry.name; });
            ASSERT_NE(match, now.cend()) << entry.name.toStdString();
            EXPECT_EQ(match->content, entry.content) << entry.name.toStdString();
        }
        EXPECT_TRUE(picture); // the suite kept the picture as a part
    }
};

TEST_F(RoundTrip, DocxOdtAndRtfChangeOnlyTheEditedParagraph)
{
    {
        // The package's bytes are read between made and editOne, as the save replaces them.
        const QString file = made(QStringLiteral("docx"), QStringLiteral("MS Word 2007 XML"));
        const QByteArray before = readFile(file);
        const auto [linesBefore, linesAfter] = editOne(file);
        expectOnlyTheEdit(linesBefore, linesAfter);
        expectOtherPartsKept(before, readFile(file), QStringLiteral("word/document.xml"));
        // In DOCX the footnote's words are in a part of their own, which the comparison above
        // covers. The document part holds only the reference to the note, so that is what is
        // looked for here.
        const QByteArray part = testing::zipPart(readFile(file), QStringLiteral("word/document.xml"));
        EXPECT_TRUE(part.contains("w:footnoteReference")) << "the note's anchor";
        EXPECT_TRUE(part.contains("<w:drawing>")) << "the picture's anchor";
    }
    {
        // In ODT the footnote's words and the picture's frame are both in content.xml, the one
        // part left out of the comparison, so they are checked by hand below.
        const QString file = made(QStringLiteral("odt"), QStringLiteral("writer8"));
        const QByteArray before = readFile(file);
        const auto [linesBefore, linesAfter] = editOne(file);
        expectOnlyTheEdit(linesBefore, linesAfter);
        expectOtherPartsKept(before, readFile(file), QStringLiteral("content.xml"));
        const QByteArray part = testing::zipPart(readFile(file), QStringLiteral("content.xml"));
        EXPECT_TRUE(part.contains("Footnote text."));
        EXPECT_TRUE(part.contains("<draw:image"));
    }
    {
        // RTF is a single stream with no parts to compare, so only the suite's lines are checked
        // here. The next test looks at its pictures, fields and notes.
        const QString file = made(QStringLiteral("rtf"), QStringLiteral("Rich Text Format"));
        const auto [linesBefore, linesAfter] = editOne(file);
        expectOnlyTheEdit(linesBefore, linesAfter);
    }
}

// The suite's RTF with a picture, a header, a footer with a page number, a
// footnote and a date field, edited three ways (text, a new paragraph, an
// alignment) and read back by the suite as a flat document: each edit shows
// and everything else is still there.
TEST_F(RoundTrip, RtfEditsOfTextParagraphsAndAlignmentKeepPicturesHeadersFootersFieldsAndNotes)
{
    const QString source = made(QStringLiteral("rtf"), QStringLiteral("Rich Text Format"));
    const QByteArray original = readFile(source);
    // Reads through flat ODF instead of plain text, because headers, fields, pictures and styles
    // can be seen in its markup.
    auto suiteReading = [&](const QString& file) {
        const QString out = convert(file, QStringLiteral("fodt"));
        QString text = QString::fromUtf8(readFile(out));
        QFile::remove(out);
        return text;
    };
    const QStringList kept{QStringLiteral("Header words"), QStringLiteral("<text:page-number"),
                           QStringLiteral("Footnote text."), QStringLiteral("<draw:image"), QStringLiteral("<text:date"),
                           QStringLiteral("Introduction paragraph."), QStringLiteral("cell two"), QStringLiteral("Last line.")};
    // Checks the pieces before any edit, so that a piece missing later is the edit's doing and not
    // the suite's export.
    const QString before = suiteReading(source);
    for (const QString& piece : kept) {
        ASSERT_TRUE(before.contains(piece)) << piece.toStdString() << " not in the suite's own RTF";
    }
    // The angle brackets in shows require the words to fill the whole text between two tags, so a
    // longer text that merely contains them does not count.
    struct Edit {
        const char* name;
        std::function<void(FlowEditSessionImpl&, int)> apply;
        QString shows;
    };
    const Edit edits[] = {
        {"text", [](FlowEditSessionImpl& s, int at) {
             s.update(at, testing::with(s.paragraphs()[at], testing::textChange(QStringLiteral("Edited paragraph now."))));
         }, QStringLiteral(">Edited paragraph now.<")},
        {"new paragraph", [](FlowEditSessionImpl& s, int at) {
             // The new paragraph takes index at + 1, and paragraphs() is called again because a
             // list fetched earlier would not contain it.
             s.insertAfter(at);
             s.update(at + 1, testing::with(s.paragraphs()[at + 1], testing::textChange(QStringLiteral("Added line."))));
         }, QStringLiteral(">Added line.<")},
        {"alignment", [](FlowEditSessionImpl& s, int at) {
             ParagraphChanges centred;
             centred.align = ParaAlign::center;
             s.update(at, testing::with(s.paragraphs()[at], centred));
         }, QStringLiteral(">Edit me here.<")},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Each edit starts from the original bytes, so the three do not add up.
        const QString file = write(QStringLiteral("edited.rtf"), original);
        auto session = runTask(FlowEditSessionImpl::open(file));
        const auto paragraphs = session->paragraphs();
        const auto target = std::find_if(paragraphs.cbegin(), paragraphs.cend(),
                                         [](const auto& p) { return p.text == QStringLiteral("Edit me here."); });
        ASSERT_NE(target, paragraphs.cend());
        edit.apply(*session, int(target - paragraphs.cbegin()));
        // No losses means the edit can be saved without dropping anything. It is asked before the
        // save, while the edit is pending.
        EXPECT_EQ(runTask(session->saveLosses()), SaveLosses{});
        runTask(session->save(file));
        const QString after = suiteReading(file);
        EXPECT_TRUE(after.contains(edit.shows)) << after.toStdString();
        for (const QString& piece : kept) {
            EXPECT_TRUE(after.contains(piece)) << piece.toStdString();
        }
        if (QLatin1String(edit.name) == QLatin1String("alignment")) {
            // The paragraph's automatic style centres it.
            const QRegularExpression paragraph(QStringLiteral("<text:p text:style-name=\"([^\"]+)\">Edit me here\\.<"));
            // Captures the style name the paragraph refers to, or an empty string if the pattern
            // does not match. With a name such as P5, the next pattern looks for the definition of
            // P5 and for centring in its paragraph properties.
            const QString style = paragraph.match(after).captured(1);
            ASSERT_FALSE(style.isEmpty());
            const QRegularExpression centred(QStringLiteral("<style:style style:name=\"") + style
                                             + QStringLiteral("\"[^>]*>\\s*<style:paragraph-properties[^>]*fo:text-align=\"center\""));
            EXPECT_TRUE(centred.match(after).hasMatch()) << style.toStdString();
        }
    }
}

// Hand-made RTF with Unicode escapes and their fallback characters: the
// reader takes the same text from them as the suite does.
TEST_F(RoundTrip, UnicodeEscapesReadAsTheSuiteReadsThem)
{
    // Only cases on which the suite follows the format: it executes control
    // words met among fallback characters and carries the count into nested
    // groups, where the format counts a control word as one character and
    // ends the count with the group.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1{\\fonttbl{\\f0 Arial;}}\\f0 "
                           "{\\u8226}Next\\par "
                           "\\u8364\\'80 euro\\par "
                           "{\\uc2\\u8226\\'95\\'95x}\\par "
                           "{\\uc3\\u8482 abcyz}\\par "
                           "{\\uc1000\\u8364 hidden}shown\\par "
                           "First item\\par}";
    const QString file = write(QStringLiteral("escapes.rtf"), rtf);
    QStringList suite = suiteLines(file);
    // The text file's last line break leaves empty lines at the end that have no paragraph in the
    // RTF.
    while (!suite.isEmpty() && suite.last().isEmpty()) {
        suite.removeLast();
    }
    QStringList ours;
    // The six paragraphs read "•Next", "€ euro", "•x", "™yz", "€shown" and "First item". In the
    // fourth, the space ends the control word and the three fallback characters are a, b and c. In
    // the fifth, the count of 1000 swallows "hidden" but ends with its group, so "shown" stays.
    for (const auto& block : parseRtf(rtf).blocks) {
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            ours << paragraph->plainText();
        }
    }
    EXPECT_EQ(ours, suite);
    // Fixed values for two of the lines, so the test does not rest on the two readers agreeing
    // alone.
    EXPECT_EQ(ours.value(0), QString::fromUtf8("•Next"));
    EXPECT_EQ(ours.value(5), QStringLiteral("First item"));
}

} // namespace
} // namespace orvel
