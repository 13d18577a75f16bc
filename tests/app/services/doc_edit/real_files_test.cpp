// Files written by the installed office suite, edited through a flow session
// and handed back to the suite: untouched parts and runs survive, and the
// suite reads the edits.
#include "services/doc_edit/docx_flow.h"
#include "services/doc_edit/flow_edit_session_impl.h"
#include "services/office/odf_reader.h"
#include "services/office/rtf_reader.h"

#include "edit_test_support.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace orvel {
namespace {

using testing::runTask;
using testing::zipEntries;

// The paragraph texts are looked up word for word in edit(), so a change here needs the same
// change there. The h1 makes the suite write a heading style, and the bold and italic words give
// the first paragraph several runs.
const QByteArray html = "<html><body><h1>Report title</h1>"
                        "<p>First <b>bold words</b> and <i>italic end</i>.</p>"
                        "<p>Second paragraph here.</p>"
                        "<table border=\"1\"><tr><td>cell one</td><td>cell two</td></tr></table>"
                        "<p>Last line.</p></body></html>";

// The helpers form a chain: made() produces a source file, edit() changes it through a session,
// and checkExport() has the suite read the saved result. Every conversion starts soffice, so these
// tests are slow and are skipped where it is missing.
class RealFiles : public testing::EditFilesTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
    }

    // Converts source into the "out" folder and returns the expected path, even after a failure,
    // when the expectation has already recorded the error.
    QString convert(const QString& source, const QString& format, const QStringList& options = {})
    {
        QDir(tempDir.path()).mkpath(QStringLiteral("out"));
        QProcess soffice;
        // A private profile keeps the run apart from the user's own settings and from an instance
        // that is already open.
        soffice.start(QStringLiteral("soffice"),
                      QStringList{QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("profile")),
                                  QStringLiteral("--headless")}
                          + options
                          + QStringList{QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                                        path(QStringLiteral("out")), source});
        // Allows three minutes, as the first start also has to create the profile. After a timeout
        // the output file is missing and the check below reports it.
        soffice.waitForFinished(180000);
        // The format may carry a filter name: "docx:MS Word 2007 XML" gives "docx". With the
        // source made.html the output is then out/made.docx.
        const QString extension = format.section(u':', 0, 0);
        const QString out = QDir(path(QStringLiteral("out"))).filePath(QFileInfo(source).completeBaseName() + u'.' + extension);
        EXPECT_TRUE(QFile::exists(out)) << soffice.readAllStandardError().toStdString();
        return out;
    }

    // The generated document in format, made by the suite.
    QString made(const QString& format, const QString& filter)
    {
        QFile file(path(QStringLiteral("made.html")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        file.close();
        // The import filter is named so that the HTML opens as an ordinary text document, which
        // can be exported to the word processor formats.
        const QString converted = convert(file.fileName(), format + u':' + filter, {QStringLiteral("--infilter=HTML (StarWriter)")});
        const QString target = path(QStringLiteral("source.") + format);
        // Moves the file out of the output folder under a new name, so later exports of it are
        // written there as source.txt and cannot collide with it.
        QFile::rename(converted, target);
        return target;
    }

    // What the suite reads from file, as UTF-8 text.
    QString exportedText(const QString& file)
    {
        const QString out = convert(file, QStringLiteral("txt:Text (encoded):UTF8"));
        QFile text(out);
        EXPECT_TRUE(text.open(QIODevice::ReadOnly));
        const QString result = QString::fromUtf8(text.readAll());
        text.close();
        // Removes the export after reading, so that a later conversion that fails cannot pass the
        // exists check in convert() with this old file.
        QFile::remove(out);
        return result;
    }

    static QByteArray read(const QString& file) { return readFile(file); }

    // Returns the first paragraph whose whole text matches. A miss records a failure but does not
    // stop the test: the caller carries on with paragraph 0, so later failures in the same test
    // may only follow from this one.
    static int indexOfText(const QList<EditableParagraph>& paragraphs, const QString& text)
    {
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            if (paragraphs[k].text == text) {
                return int(k);
            }
        }
        ADD_FAILURE() << "no paragraph " << text.toStdString();
        return 0;
    }

    // Changes one word, splits a paragraph with a tab and a line break, makes
    // a heading and sets alignment and colour; saves over the file.
    void edit(FlowEditSessionImpl& session)
    {
        // All three indexes come from this one snapshot. The edit that splits a paragraph is made
        // last, so it cannot shift an index that is still to be used.
        const auto paragraphs = session.paragraphs();
        const int first = indexOfText(paragraphs, QStringLiteral("First bold words and italic end."));
        ParagraphChanges word;
        // Only the last word differs, which lies outside the bold run. The tests can therefore
        // demand that the bold run comes through unchanged.
        word.text = QStringLiteral("First bold words and italic finish.");
        session.update(first, paragraphs[first].copyWith(word));

        const int second = indexOfText(paragraphs, QStringLiteral("Second paragraph here."));
        ParagraphChanges heading;
        // U+000B stands for a line break within the paragraph, so this stays one heading, unlike
        // the "\n" used further down.
        heading.text = QStringLiteral("Second\theading\u000bwrapped");
        heading.style = ParaStyle::heading1;
        session.update(second, paragraphs[second].copyWith(heading));

        const int last = indexOfText(paragraphs, QStringLiteral("Last line."));
        ParagraphChanges styled;
        // Alignment and colour are set in the same change as the split, so both resulting
        // paragraphs should carry them.
        styled.text = QStringLiteral("Last\nline split.");
        styled.align = ParaAlign::center;
        styled.colorArgb = 0xFF336699u;
        session.update(last, paragraphs[last].copyWith(styled));
    }

    // Judges the file by the suite's own reading, independent of the editor's parsers. "wrapped"
    // is looked for separately, so the check does not depend on how the export writes a line
    // break.
    void checkExport(const QString& file)
    {
        const QString text = exportedText(file);
        EXPECT_TRUE(text.contains(QStringLiteral("First bold words and italic finish."))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Second\theading"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("wrapped")));
        // The export may use either line ending, and both prove that "Last" ends its own line.
        EXPECT_TRUE(text.contains(QStringLiteral("Last\n")) || text.contains(QStringLiteral("Last\r\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("line split.")));
        EXPECT_FALSE(text.contains(QStringLiteral("italic end")));
    }

    // Compares every entry outside rewritten between the two packages. The equal count means that
    // no part may be added or dropped. The ASSERT leaves only this helper, so the calling test
    // goes on after it fails.
    static void checkOtherParts(const QByteArray& before, const QByteArray& after, const QStringList& rewritten)
    {
        const auto old = zipEntries(before);
        const auto now = zipEntries(after);
        ASSERT_EQ(old.size(), now.size());
        for (const auto& entry : old) {
            if (rewritten.contains(entry.name)) {
                continue;
            }
            bool found = false;
            for (const auto& other : now) {
                if (other.name == entry.name) {
                    found = true;
                    EXPECT_EQ(other.content, entry.content) << entry.name.toStdString();
                    // Equal compressed sizes go further than equal content: they indicate that the
                    // stored data was carried over rather than packed again with other settings.
                    EXPECT_EQ(other.compressedSize, entry.compressedSize) << entry.name.toStdString();
                }
            }
            EXPECT_TRUE(found) << entry.name.toStdString();
        }
    }
};

// Opens, edits and saves over the same file, so the bytes must be read before the session saves or
// there would be nothing left to compare with.
TEST_F(RealFiles, DocxRoundTrip)
{
    const QString file = made(QStringLiteral("docx"), QStringLiteral("MS Word 2007 XML"));
    const QByteArray before = read(file);
    auto session = runTask(FlowEditSessionImpl::open(file));
    edit(*session);
    runTask(session->save(file));
    const QByteArray after = read(file);
    // The heading style already exists, so only the document part is new.
    checkOtherParts(before, after, {QStringLiteral("word/document.xml")});

    const auto reread = docxParagraphs(after);
    const auto original = docxParagraphs(before);
    const int first = indexOfText(reread, QStringLiteral("First bold words and italic finish."));
    EXPECT_EQ(reread[first].bold, std::nullopt); // the bold run kept its formatting
    const int heading = indexOfText(reread, QStringLiteral("Second\theading\u000bwrapped"));
    EXPECT_EQ(reread[heading].style, ParaStyle::heading1);
    const int split = indexOfText(reread, QStringLiteral("line split."));
    EXPECT_EQ(reread[split].align, ParaAlign::center);
    EXPECT_EQ(reread[split].colorArgb, 0xFF336699u);
    // The split leaves "Last" directly before "line split.", with the same colour on both halves,
    // and accounts for the one extra paragraph in the count below.
    EXPECT_EQ(reread[split - 1].text, QStringLiteral("Last"));
    EXPECT_EQ(reread[split - 1].colorArgb, 0xFF336699u);
    EXPECT_EQ(reread.size(), original.size() + 1);
    EXPECT_EQ(reread[0], original[0]); // the title is untouched
    // Untouched markup survives as it was written: the title paragraph and
    // the changed paragraph's bold run.
    const QByteArray oldPart = testing::zipPart(before, QStringLiteral("word/document.xml"));
    // Takes the first paragraph from its opening tag to the end of its closing tag, 6 being the
    // length of that tag. The ASSERT confirms that this slice really is the title before it is
    // searched for in the saved part.
    const qsizetype titleAt = oldPart.indexOf("<w:p>");
    const QByteArray titleXml = oldPart.mid(titleAt, oldPart.indexOf("</w:p>", titleAt) + 6 - titleAt);
    ASSERT_TRUE(titleXml.contains("Report title"));
    EXPECT_TRUE(testing::zipPart(after, QStringLiteral("word/document.xml")).contains(titleXml));
    EXPECT_TRUE(testing::zipPart(after, QStringLiteral("word/document.xml")).contains("<w:r><w:rPr><w:b/></w:rPr><w:t>bold words</w:t></w:r>"));
    checkExport(file);
}

TEST_F(RealFiles, OdtRoundTrip)
{
    const QString file = made(QStringLiteral("odt"), QStringLiteral("writer8"));
    const QByteArray before = read(file);
    auto session = runTask(FlowEditSessionImpl::open(file));
    edit(*session);
    runTask(session->save(file));
    const QByteArray after = read(file);
    // Here styles.xml may change too, since the ODT saver adds named styles that it finds missing.
    // Being on the list permits a change but does not demand one.
    checkOtherParts(before, after, {QStringLiteral("content.xml"), QStringLiteral("styles.xml")});
    EXPECT_EQ(zipEntries(after).first().name, QStringLiteral("mimetype"));
    const QByteArray oldContent = testing::zipPart(before, QStringLiteral("content.xml"));
    const qsizetype titleAt = oldContent.indexOf("<text:h");
    const QByteArray titleXml = oldContent.mid(titleAt, oldContent.indexOf("</text:h>", titleAt) + 9 - titleAt);
    ASSERT_TRUE(titleXml.contains("Report title"));
    EXPECT_TRUE(testing::zipPart(after, QStringLiteral("content.xml")).contains(titleXml)) << titleXml.toStdString(); // untouched, byte for byte

    // The viewers' reader sees the edits.
    const FlowDocument document = parseOdt(after);
    QStringList texts;
    for (const auto& block : document.blocks) {
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            texts << paragraph->plainText();
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("First bold words and italic finish."))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("line split.")));
    // Opens the saved file in a fresh session, so what is checked comes from the disk and not from
    // the state of the session that made the edits.
    const auto reread = runTask(FlowEditSessionImpl::open(file))->paragraphs();
    const int first = indexOfText(reread, QStringLiteral("First bold words and italic finish."));
    EXPECT_EQ(reread[first].bold, std::nullopt);
    EXPECT_EQ(reread[indexOfText(reread, QStringLiteral("Second\theading\u000bwrapped"))].style, ParaStyle::heading1);
    const int split = indexOfText(reread, QStringLiteral("line split."));
    EXPECT_EQ(reread[split].align, ParaAlign::center);
    EXPECT_EQ(reread[split].colorArgb, 0xFF336699u);
    checkExport(file);
}

// RTF is a single stream without package entries, so there are no other parts to compare. Survival
// of untouched formatting is checked through the bold span instead.
TEST_F(RealFiles, RtfRoundTrip)
{
    const QString file = made(QStringLiteral("rtf"), QStringLiteral("Rich Text Format"));
    auto session = runTask(FlowEditSessionImpl::open(file));
    edit(*session);
    runTask(session->save(file));
    const FlowDocument document = parseRtf(read(file));
    bool sawBold = false;
    for (const auto& block : document.blocks) {
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            for (const auto& span : paragraph->spans) {
                // The span must be bold and hold exactly "bold words". If the bold had spread to
                // neighbouring text or the run had been broken up, no span would match.
                sawBold = sawBold || (span.bold && span.text == QStringLiteral("bold words"));
            }
        }
    }
    EXPECT_TRUE(sawBold);
    const auto reread = runTask(FlowEditSessionImpl::open(file))->paragraphs();
    EXPECT_EQ(reread[indexOfText(reread, QStringLiteral("Second\theading\u000bwrapped"))].style, ParaStyle::heading1);
    EXPECT_EQ(reread[indexOfText(reread, QStringLiteral("line split."))].align, ParaAlign::center);
    checkExport(file);
}

} // namespace
} // namespace orvel
