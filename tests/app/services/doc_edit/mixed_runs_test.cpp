// Paragraphs whose words differ in bold, italic or underline, in DOCX, ODT
// and RTF: read with their runs, edited in one run or formatted on a stretch,
// saved, and read back by python-docx (directly, and from the office suite's
// conversion to DOCX). Also where a new paragraph lands and how it reads
// next to right-to-left paragraphs, fonts and tables in list items.
#include "services/doc_edit/docx_flow.h"
#include "services/doc_edit/flow_edit_session_impl.h"
#include "services/doc_edit/odt_flow.h"
#include "services/doc_edit/rtf_flow.h"

#include "app/services/office/office_fixture.h"
#include "app/services/office/office_suite.h"
#include "edit_test_support.h"
#include "support/run_task.h"

#include <QProcess>
#include <QStandardPaths>

// A namespace of its own: the unity build joins this file with others that
// have helpers of the same names.
namespace orvel::mixed_runs {
namespace {

using testing::makeZip;
using testing::runTask;
using testing::zipEntries;
using testing::zipPart;

const QByteArray wNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

QByteArray docxPackage(const QByteArray& body, const QByteArray& moreStyles = {})
{
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\""
             + rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/_rels/document.xml.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\""
             + rel + "styles\" Target=\"styles.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"),
         "<?xml version=\"1.0\"?><w:document " + wNs + "><w:body>" + body + "</w:body></w:document>"},
        {QStringLiteral("word/styles.xml"),
         "<w:styles " + wNs
             + "><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
               "</w:style>"
             + moreStyles + "</w:styles>"},
    });
}

QByteArray odtPackage(const QByteArray& text, const QByteArray& automaticStyles)
{
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" "
        "manifest:media-type=\"text/xml\"/></manifest:manifest>";
    return makeZip({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                    {QStringLiteral("META-INF/manifest.xml"), manifest},
                    {QStringLiteral("content.xml"),
                     testing::odfContent("<office:text>" + text + "</office:text>", automaticStyles)}});
}

// Debian's interpreter, which has Debian's python-docx.
QString python3()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// What python-docx reads of file: per paragraph, its runs merged by their
// marks, "text" followed by b, i and u where set, runs joined by " | ", one
// line per paragraph.
std::string pythonDocxRuns(const QString& file)
{
    QProcess python;
    python.start(python3(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, docx\n"
                                 "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                                 "    runs = []\n"
                                 "    for r in p.runs:\n"
                                 "        marks = ('b' if r.bold else '') + ('i' if r.italic else '') + "
                                 "('u' if r.underline else '')\n"
                                 "        if runs and runs[-1][1] == marks:\n"
                                 "            runs[-1][0] += r.text\n"
                                 "        elif r.text:\n"
                                 "            runs.append([r.text, marks])\n"
                                 "    print(' | '.join(t + (':' + m if m else '') for t, m in runs))\n"),
                  file});
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().toStdString();
}

// python-docx's answer to one expression over the document d.
std::string pythonDocx(const QString& file, const QString& expression)
{
    QProcess python;
    python.start(python3(), {QStringLiteral("-c"),
                             QStringLiteral("import sys, docx\nd = docx.Document(sys.argv[1])\nprint(") + expression
                                 + QStringLiteral(")\n"),
                             file});
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().toStdString();
}

QList<TextRun> runsOf(std::initializer_list<std::pair<int, bool>> boldRuns)
{
    QList<TextRun> runs;
    for (const auto& [length, bold] : boldRuns) {
        runs.append(TextRun{length, bold, false, false});
    }
    return runs;
}

class MixedRuns : public testing::EditFilesTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
        if (QProcess::execute(python3(), {QStringLiteral("-c"), QStringLiteral("import docx")}) != 0) {
            GTEST_SKIP() << "python-docx is not installed";
        }
    }

    // The suite's conversion of file to DOCX, for python-docx to read.
    QString suiteDocx(const QString& file)
    {
        const QString out = testing::convertWithSuite(path(QStringLiteral("profile")), path(QStringLiteral("suite")),
                                                      file, QStringLiteral("docx:MS Word 2007 XML"));
        return out;
    }

    // Opens file, lets change edit the paragraph at position, saves over
    // file and gives what the session shows after reopening it.
    QList<EditableParagraph> editAndSave(const QString& file, int position,
                                         const std::function<EditableParagraph(const EditableParagraph&)>& change)
    {
        auto session = runTask(FlowEditSessionImpl::open(file));
        session->update(position, change(session->paragraphs().at(position)));
        runTask(session->save(file));
        return runTask(FlowEditSessionImpl::open(file))->paragraphs();
    }
};

struct FormatCase {
    const char* name;
    QByteArray (*make)();
};

QByteArray mixedDocx()
{
    return docxPackage("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r><w:r><w:t xml:space=\"preserve\"> word "
                       "then plain.</w:t></w:r></w:p><w:p><w:r><w:t>Other</w:t></w:r></w:p>");
}

QByteArray mixedOdt()
{
    return odtPackage("<text:p><text:span text:style-name=\"T1\">Bold</text:span> word then plain.</text:p>"
                      "<text:p>Other</text:p>",
                      "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
                      "fo:font-weight=\"bold\"/></style:style>");
}

QByteArray mixedRtf()
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n\\pard\\plain {\\b Bold} word then plain.\\par\n"
           "\\pard\\plain Other\\par\n}";
}

const FormatCase formats[] = {
    {"docx", mixedDocx},
    {"odt", mixedOdt},
    {"rtf", mixedRtf},
};

// Reading keeps each run's marks; a word typed into the plain run stays
// plain and leaves the bold run bold, for Orvel's reader, python-docx and
// the suite; in DOCX and RTF every byte outside the changed text is kept.
TEST_F(MixedRuns, EditingOneRunKeepsTheOthers)
{
    for (const FormatCase& format : formats) {
        SCOPED_TRACE(format.name);
        const QByteArray original = format.make();
        const QString file = write(QStringLiteral("mixed.") + QLatin1String(format.name), original);
        auto session = runTask(FlowEditSessionImpl::open(file));
        const EditableParagraph first = session->paragraphs().at(0);
        EXPECT_EQ(first.runs, runsOf({{4, true}, {17, false}}));
        EXPECT_EQ(first.bold, std::nullopt);
        EXPECT_EQ(first.italic, false);

        const QList<EditableParagraph> after = editAndSave(file, 0, [](const EditableParagraph& p) {
            return p.copyWith(testing::textChange(QStringLiteral("Bold word then simple.")));
        });
        EXPECT_EQ(after.at(0).text, QStringLiteral("Bold word then simple."));
        EXPECT_EQ(after.at(0).runs, runsOf({{4, true}, {18, false}}));
        const QByteArray saved = readFile(file);
        if (QLatin1String(format.name) == QLatin1String("docx")) {
            const QByteArray document = zipPart(saved, QStringLiteral("word/document.xml"));
            EXPECT_TRUE(document.contains("<w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r>")) << document.toStdString();
            EXPECT_TRUE(document.contains("<w:p><w:r><w:t>Other</w:t></w:r></w:p>")) << document.toStdString();
            for (const auto& entry : zipEntries(original)) {
                if (entry.name != QLatin1String("word/document.xml")) {
                    EXPECT_EQ(zipPart(saved, entry.name), entry.content) << entry.name.toStdString();
                }
            }
        } else if (QLatin1String(format.name) == QLatin1String("rtf")) {
            QByteArray expected = original;
            expected.replace("then plain.", "then simple.");
            EXPECT_EQ(saved, expected);
        }
        const std::string expected = QStringList{QStringLiteral("Bold:b |  word then simple."), QStringLiteral("Other")}.join(u'\n').toStdString();
        if (QLatin1String(format.name) == QLatin1String("docx")) {
            EXPECT_EQ(pythonDocxRuns(file), expected);
        }
        EXPECT_EQ(pythonDocxRuns(suiteDocx(file)), expected);
    }
}

// Bolding one word of the plain run and unbolding part of the bold one:
// only those characters change, in every format and for every reader.
TEST_F(MixedRuns, MarksOnAStretchChangeOnlyIt)
{
    for (const FormatCase& format : formats) {
        SCOPED_TRACE(format.name);
        const QString file = write(QStringLiteral("stretch.") + QLatin1String(format.name), format.make());
        const QList<EditableParagraph> after = editAndSave(file, 0, [](const EditableParagraph& p) {
            // "Bold word then plain.": "word" bold, "ld" of "Bold" not.
            return p.withMarks(5, 9, true, std::nullopt, std::nullopt)
                .withMarks(2, 4, false, std::nullopt, std::nullopt)
                .withMarks(15, 20, std::nullopt, true, std::nullopt);
        });
        EXPECT_EQ(after.at(0).text, QStringLiteral("Bold word then plain."));
        const QList<TextRun> expectedRuns{{2, true, false, false},  {3, false, false, false},
                                          {4, true, false, false},  {6, false, false, false},
                                          {5, false, true, false},  {1, false, false, false}};
        EXPECT_EQ(after.at(0).runs, expectedRuns);
        const std::string expected = QStringList{QStringLiteral("Bo:b | ld  | word:b |  then  | plain:i | ."),
                                   QStringLiteral("Other")}.join(u'\n').toStdString();
        if (QLatin1String(format.name) == QLatin1String("docx")) {
            EXPECT_EQ(pythonDocxRuns(file), expected);
            // The other paragraph and the untouched run stay as written.
            const QByteArray document = zipPart(readFile(file), QStringLiteral("word/document.xml"));
            EXPECT_TRUE(document.contains("<w:p><w:r><w:t>Other</w:t></w:r></w:p>")) << document.toStdString();
        }
        EXPECT_EQ(pythonDocxRuns(suiteDocx(file)), expected);
    }
}

// A new paragraph with a bold word in it, after the mixed one.
TEST_F(MixedRuns, ANewParagraphKeepsItsRuns)
{
    for (const FormatCase& format : formats) {
        SCOPED_TRACE(format.name);
        const QString file = write(QStringLiteral("added.") + QLatin1String(format.name), format.make());
        auto session = runTask(FlowEditSessionImpl::open(file));
        session->insertAfter(0);
        const EditableParagraph added =
            session->paragraphs().at(1).copyWith(testing::textChange(QStringLiteral("New strong word")));
        session->update(1, added.withMarks(4, 10, true, std::nullopt, std::nullopt));
        runTask(session->save(file));
        const std::string expected = QStringList{QStringLiteral("Bold:b |  word then plain."),
                                   QStringLiteral("New  | strong:b |  word"), QStringLiteral("Other")}.join(u'\n').toStdString();
        if (QLatin1String(format.name) == QLatin1String("docx")) {
            EXPECT_EQ(pythonDocxRuns(file), expected);
        }
        EXPECT_EQ(pythonDocxRuns(suiteDocx(file)), expected);
    }
}

// A paragraph added after a right-to-left one shows left to right, and so
// does the file: no w:bidi of the neighbour's, and a style that sets the
// direction is answered by the paragraph's own.
TEST_F(MixedRuns, ANewDocxParagraphAfterARightToLeftOneIsLeftToRight)
{
    const QString file = write(
        QStringLiteral("rtl.docx"),
        docxPackage("<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:t>\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d</w:t></w:r></w:p>"
                    "<w:p><w:pPr><w:pStyle w:val=\"Rtl\"/></w:pPr><w:r><w:t>styled</w:t></w:r></w:p>",
                    "<w:style w:type=\"paragraph\" w:styleId=\"Rtl\"><w:name w:val=\"Rtl\"/><w:basedOn "
                    "w:val=\"Normal\"/><w:pPr><w:bidi/></w:pPr></w:style>"));
    auto session = runTask(FlowEditSessionImpl::open(file));
    ASSERT_TRUE(session->paragraphs().at(0).rtl);
    ASSERT_TRUE(session->paragraphs().at(1).rtl == false); // a style's direction is not read
    session->insertAfter(1);
    session->update(2, session->paragraphs().at(2).copyWith(testing::textChange(QStringLiteral("after styled"))));
    session->insertAfter(0);
    session->update(1, session->paragraphs().at(1).copyWith(testing::textChange(QStringLiteral("after rtl"))));
    EXPECT_FALSE(session->paragraphs().at(1).rtl);
    runTask(session->save(file));
    const auto reopened = runTask(FlowEditSessionImpl::open(file))->paragraphs();
    ASSERT_EQ(reopened.size(), 4);
    EXPECT_FALSE(reopened.at(1).rtl);
    // python-docx: the direction element of each paragraph, as written.
    EXPECT_EQ(pythonDocx(file, QStringLiteral("[(p.text, [b.get(docx.oxml.ns.qn('w:val')) for b in "
                                              "p._p.xpath('./w:pPr/w:bidi')]) for p in d.paragraphs]")),
              "[('שלום', [None]), ('after rtl', []), ('styled', []), ('after styled', ['0'])]");
    // The suite reads the added paragraphs left to right (and the styled
    // one's direction from its style).
    const QString converted = suiteDocx(file);
    EXPECT_EQ(pythonDocx(converted, QStringLiteral("[p.text for p in d.paragraphs if p._p.xpath('./w:pPr/w:bidi["
                                                   "not(@w:val) or @w:val!=\"0\"]')]")),
              "['שלום']");
}

// An RTF paragraph added after one in another font and size is written in
// that font and size, not in the document's default.
TEST_F(MixedRuns, ANewRtfParagraphTakesItsNeighboursFont)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}\n"
                           "\\pard\\plain\\f1\\fs20 Typed in mono\\par\n\\pard\\plain\\f0 End\\par\n}";
    const QString file = write(QStringLiteral("font.rtf"), rtf);
    auto session = runTask(FlowEditSessionImpl::open(file));
    session->insertAfter(0);
    session->update(1, session->paragraphs().at(1).copyWith(testing::textChange(QStringLiteral("added"))));
    runTask(session->save(file));
    EXPECT_TRUE(readFile(file).startsWith(rtf.left(rtf.indexOf("\\par") + 4))) << readFile(file).toStdString();
    EXPECT_EQ(pythonDocx(suiteDocx(file),
                         QStringLiteral("[(p.text, p.runs[0].font.name, p.runs[0].font.size.pt if p.runs[0].font.size "
                                        "else None) for p in d.paragraphs if p.runs]")),
              "[('Typed in mono', 'Courier New', 10.0), ('added', 'Courier New', 10.0), ('End', 'Arial', None)]");
}

// A list item that holds a paragraph and a table: a paragraph added after
// the table's last cell stands after the item, no part of the list, as the
// editor shows it; the items after it keep their numbers.
TEST_F(MixedRuns, ANewOdtParagraphAfterATableInAListItemLeavesTheItem)
{
    const QByteArray listStyle =
        "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" "
        "style:num-suffix=\".\" style:num-format=\"1\"/></text:list-style>";
    const QString file = write(
        QStringLiteral("table.odt"),
        odtPackage("<text:list text:style-name=\"L1\"><text:list-item><text:p>one</text:p>"
                   "<table:table table:name=\"T\"><table:table-column/><table:table-row><table:table-cell "
                   "office:value-type=\"string\"><text:p>cell</text:p></table:table-cell></table:table-row>"
                   "</table:table></text:list-item><text:list-item><text:p>two</text:p></text:list-item></text:list>"
                   "<text:p>End</text:p>",
                   listStyle));
    auto session = runTask(FlowEditSessionImpl::open(file));
    ASSERT_EQ(session->paragraphs().at(1).text, QStringLiteral("cell"));
    session->insertAfter(1);
    session->update(2, session->paragraphs().at(2).copyWith(testing::textChange(QStringLiteral("added"))));
    runTask(session->save(file));
    const auto reopened = runTask(FlowEditSessionImpl::open(file))->paragraphs();
    QStringList texts;
    for (const EditableParagraph& p : reopened) {
        texts.append(p.text);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("one"), QStringLiteral("cell"), QStringLiteral("added"),
                                  QStringLiteral("two"), QStringLiteral("End")}));
    // For the suite "added" carries no number, and "two" is still the
    // second item.
    const QString converted = suiteDocx(file);
    EXPECT_EQ(pythonDocx(converted, QStringLiteral("[(p.text, p._p.pPr is not None and p._p.pPr.numPr is not None) "
                                                   "for p in d.paragraphs]")),
              "[('one', True), ('added', False), ('two', True), ('End', False)]");
    const QString text = testing::convertWithSuite(path(QStringLiteral("profile")), path(QStringLiteral("text")), file,
                                                   QStringLiteral("txt:Text (encoded):UTF8"));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(readFile(text)).remove(QChar(0xFEFF)).split(u'\n')) {
        if (!line.trimmed().isEmpty()) {
            lines.append(line.trimmed());
        }
    }
    EXPECT_EQ(lines.join(u'|').toStdString(), "1. one|added|2. two|End");
}

// Each character's bold, italic and underline as a letter each (b, i, u or
// a dot), what a run leaves open read as off.
QString unitMarks(const EditableParagraph& p)
{
    QString out;
    for (const TextRun& unit : marksPerUnit(p.runsOrWhole())) {
        out += unit.bold.value_or(false) ? u'b' : u'.';
        out += unit.italic.value_or(false) ? u'i' : u'.';
        out += unit.underline.value_or(false) ? u'u' : u'.';
        out += u' ';
    }
    return out;
}

// Marks on pseudo-random stretches and text typed or cut in between, over
// runs split by tabs, breaks, links and nested spans: every save reads back
// with exactly the text and marks the editor held.
TEST(MixedRunsSweep, SavedMarksReadBackAsEdited)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QList<EditableParagraph> (*read)(const QByteArray&);
        QByteArray (*save)(const QByteArray&, const QList<EditableParagraph>&);
    } formats[] = {
        {"docx",
         docxPackage("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>one</w:t><w:tab/><w:t>two</w:t></w:r><w:hyperlink "
                     "w:anchor=\"x\"><w:r><w:rPr><w:b/></w:rPr><w:t>link text</w:t></w:r></w:hyperlink><w:r><w:t "
                     "xml:space=\"preserve\"> tail </w:t><w:br/><w:t>after break</w:t></w:r><w:r><w:rPr><w:u "
                     "w:val=\"single\"/></w:rPr><w:t>under</w:t></w:r></w:p>"),
         docxParagraphs, docxSave},
        {"odt",
         odtPackage("<text:p>one<text:tab/>two <text:span text:style-name=\"T1\">bold <text:span "
                    "text:style-name=\"T2\">both</text:span></text:span><text:a xlink:href=\"#x\">link</text:a> "
                    "tail<text:line-break/>after<text:s text:c=\"3\"/>spaces</text:p>",
                    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
                    "fo:font-weight=\"bold\"/></style:style><style:style style:name=\"T2\" style:family=\"text\">"
                    "<style:text-properties fo:font-style=\"italic\"/></style:style>"),
         odtParagraphs, odtSave},
        {"rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard {\\i one\\tab two} {\\b bold}\\line tail "
                "{\\ul under} end\\par\n}",
         [](const QByteArray& bytes) { return rtfParagraphs(bytes); }, rtfSave},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        QByteArray bytes = format.bytes;
        EditableParagraph p = format.read(bytes).at(0);
        quint32 seed = 12345;
        const auto next = [&seed](int below) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(std::max(1, below)));
        };
        for (int step = 0; step < 30; ++step) {
            const int size = int(p.text.size());
            const int a = next(size + 1);
            const int b = a + next(size - a + 1);
            const int kind = next(5);
            if (kind == 3) {
                QString text = p.text;
                text.insert(a, QStringLiteral("xy"));
                p = p.copyWith(testing::textChange(text));
            } else if (kind == 4 && b > a && size - (b - a) > 3) {
                QString text = p.text;
                text.remove(a, b - a);
                p = p.copyWith(testing::textChange(text));
            } else {
                const std::optional<bool> on = next(2) == 1;
                p = p.withMarks(a, b, kind == 0 ? on : std::nullopt, kind == 1 ? on : std::nullopt,
                                kind == 2 ? on : std::nullopt);
            }
            bytes = format.save(bytes, {p});
            const EditableParagraph read = format.read(bytes).at(0);
            ASSERT_EQ(read.text.toStdString(), p.text.toStdString()) << step;
            ASSERT_EQ(unitMarks(read).toStdString(), unitMarks(p).toStdString()) << step;
            p = read;
        }
    }
}

} // namespace
} // namespace orvel::mixed_runs
