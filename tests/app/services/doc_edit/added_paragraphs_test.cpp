// Paragraphs added in the editor after list items, numbered headings, aligned
// paragraphs, fields and tables, saved and read back by the installed office
// suite (and python-docx for DOCX): each lands where the editor shows it and
// reads as the plain paragraph the editor shows.
#include "services/doc_edit/flow_edit_session_impl.h"

#include "app/services/office/office_fixture.h"
#include "app/services/office/office_suite.h"
#include "edit_test_support.h"
#include "support/run_task.h"

#include <QProcess>
#include <QStandardPaths>

namespace orvel {
namespace {

using testing::makeZip;
using testing::runTask;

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

const QByteArray wNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A DOCX with a numbering part (a decimal list, numId 1) and styles whose
// "List Number" and "heading 3" number their paragraphs.
QByteArray docxPackage(const QByteArray& body)
{
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray numbering = "<w:numbering " + wNs
        + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
          "w:val=\"decimal\"/>"
          "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
          "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId "
          "w:val=\"0\"/></w:num>"
          "</w:numbering>";
    const QByteArray styles = "<w:styles " + wNs
        + "><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:name w:val=\"List Number\"/><w:basedOn "
          "w:val=\"Normal\"/>"
          "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/><w:basedOn "
          "w:val=\"Normal\"/>"
          "<w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr><w:outlineLvl w:val=\"2\"/></w:pPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Formal\"><w:name w:val=\"Formal\"/><w:basedOn w:val=\"Normal\"/>"
          "<w:pPr><w:jc w:val=\"both\"/></w:pPr></w:style></w:styles>";
    return makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
         "<Override PartName=\"/word/numbering.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\""
             + rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/_rels/document.xml.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\""
             + rel + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel
             + "numbering\" Target=\"numbering.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"),
         "<?xml version=\"1.0\"?><w:document " + wNs + "><w:body>" + body + "</w:body></w:document>"},
        {QStringLiteral("word/styles.xml"), styles},
        {QStringLiteral("word/numbering.xml"), numbering},
    });
}

QByteArray wP(const QByteArray& pPr, const QByteArray& text)
{
    return "<w:p>" + (pPr.isEmpty() ? QByteArray() : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t>" + text
        + "</w:t></w:r></w:p>";
}

class AddedParagraphs : public testing::EditFilesTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
    }

    // The suite's text of file, line by line, trimmed, without empty lines.
    QStringList suiteLines(const QString& file)
    {
        const QString out = testing::convertWithSuite(path(QStringLiteral("profile")), path(QStringLiteral("out")),
                                                      file, QStringLiteral("txt:Text (encoded):UTF8"));
        QString text = QString::fromUtf8(readFile(out));
        QFile::remove(out);
        text.remove(QChar(0xFEFF));
        QStringList lines;
        for (const QString& line : text.split(u'\n')) {
            if (!line.trimmed().isEmpty()) {
                lines.append(line.trimmed());
            }
        }
        return lines;
    }

    // Adds a paragraph of text after the one reading after, changes it with
    // change, and saves over file; the paragraphs the editor shows.
    QStringList addAfter(const QString& file, const QString& after, const QString& text,
                         const std::function<void(EditableParagraph&)>& change = {})
    {
        auto session = runTask(FlowEditSessionImpl::open(file));
        int at = -1;
        for (qsizetype k = 0; k < session->paragraphs().size(); ++k) {
            if (session->paragraphs()[k].text == after) {
                at = int(k);
            }
        }
        EXPECT_GE(at, 0) << after.toStdString();
        session->insertAfter(at);
        EditableParagraph added = session->paragraphs()[at + 1];
        added.text = text;
        if (change) {
            change(added);
        }
        session->update(at + 1, added);
        runTask(session->save(file));
        QStringList shown;
        for (const EditableParagraph& p : session->paragraphs()) {
            shown.append(p.text);
        }
        return shown;
    }
};

// Three-item lists, the new paragraph after the first item: it is second for
// the suite too, carries no number, and the items after it keep theirs.
TEST_F(AddedParagraphs, AfterAListItemLandsThereAsAPlainParagraph)
{
    const QByteArray listStyle =
        "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" "
        "style:num-suffix=\".\" style:num-format=\"1\"/></text:list-style>"
        "<style:style style:name=\"PL\" style:family=\"paragraph\" style:list-style-name=\"L1\"/>";
    const QString odt =
        write(QStringLiteral("list.odt"),
              odtPackage("<text:p>Intro</text:p><text:list text:style-name=\"L1\">"
                         "<text:list-item><text:p text:style-name=\"PL\">one</text:p></text:list-item>"
                         "<text:list-item><text:p text:style-name=\"PL\">two</text:p></text:list-item>"
                         "<text:list-item><text:p text:style-name=\"PL\">three</text:p></text:list-item>"
                         "</text:list><text:p>End</text:p>",
                         listStyle));
    const QString docx = write(QStringLiteral("list.docx"),
                               docxPackage(wP("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>", "one")
                                           + wP("<w:pStyle w:val=\"ListNumber\"/>", "two")
                                           + wP("<w:pStyle w:val=\"ListNumber\"/>", "three") + wP({}, "End")));
    const QStringList expected{QStringLiteral("Intro"),  QStringLiteral("1. one"),   QStringLiteral("added"),
                               QStringLiteral("2. two"), QStringLiteral("3. three"), QStringLiteral("End")};
    EXPECT_EQ(addAfter(odt, QStringLiteral("one"), QStringLiteral("added")).mid(0, 3),
              (QStringList{QStringLiteral("Intro"), QStringLiteral("one"), QStringLiteral("added")}));
    EXPECT_EQ(suiteLines(odt), expected);
    // After an item whose style numbers it, also in the middle of the list.
    addAfter(odt, QStringLiteral("two"), QStringLiteral("more"));
    EXPECT_EQ(suiteLines(odt),
              (QStringList{QStringLiteral("Intro"), QStringLiteral("1. one"), QStringLiteral("added"),
                           QStringLiteral("2. two"), QStringLiteral("more"), QStringLiteral("3. three"),
                           QStringLiteral("End")}));

    addAfter(docx, QStringLiteral("one"), QStringLiteral("added"));
    addAfter(docx, QStringLiteral("two"), QStringLiteral("more"));
    EXPECT_EQ(suiteLines(docx),
              (QStringList{QStringLiteral("1. one"), QStringLiteral("added"), QStringLiteral("2. two"),
                           QStringLiteral("more"), QStringLiteral("3. three"), QStringLiteral("End")}));
}

// A DOCX whose "heading 3" numbers its headings: a paragraph added after the
// first is no heading and leaves the second heading's number as it was.
TEST_F(AddedParagraphs, AfterANumberedHeadingIsNoHeading)
{
    const QString docx = write(QStringLiteral("headings.docx"),
                               docxPackage(wP("<w:pStyle w:val=\"Heading3\"/>", "First") + wP({}, "Body")
                                           + wP("<w:pStyle w:val=\"Heading3\"/>", "Second")));
    addAfter(docx, QStringLiteral("First"), QStringLiteral("added"));
    EXPECT_EQ(suiteLines(docx),
              (QStringList{QStringLiteral("1. First"), QStringLiteral("added"), QStringLiteral("Body"),
                           QStringLiteral("2. Second")}));
}

// python-docx's reading of the paragraphs of file: alignment, style and
// whether it is numbered, one line per paragraph.
// Debian's interpreter, which has Debian's python-docx.
QString python3()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

QStringList pythonDocxParagraphs(const QString& file)
{
    QProcess python;
    python.start(python3(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, docx\n"
                                 "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                                 "    numbered = p._p.pPr is not None and p._p.pPr.numPr is not None\n"
                                 "    print(p.text, p.alignment, p.style.name, numbered, sep='|')\n"),
                  file});
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// After a centred and a justified paragraph: the new paragraph is aligned to
// the start as the editor shows it, and can be centred by choice.
TEST_F(AddedParagraphs, AfterAnAlignedDocxParagraphStartsAtTheStart)
{
    if (QProcess::execute(python3(), {QStringLiteral("-c"), QStringLiteral("import docx")}) != 0) {
        GTEST_SKIP() << "python-docx is not installed";
    }
    const QString docx =
        write(QStringLiteral("aligned.docx"),
              docxPackage(wP("<w:jc w:val=\"center\"/>", "Centred") + wP("<w:jc w:val=\"both\"/>", "Justified")
                          + wP("<w:pStyle w:val=\"Formal\"/>", "Formal") + wP({}, "End")));
    addAfter(docx, QStringLiteral("Centred"), QStringLiteral("plain"));
    addAfter(docx, QStringLiteral("Justified"), QStringLiteral("chosen"),
             [](EditableParagraph& p) { p.align = ParaAlign::center; });
    // A style that justifies stays, the paragraph aligned to the start.
    addAfter(docx, QStringLiteral("Formal"), QStringLiteral("styled"));
    EXPECT_EQ(pythonDocxParagraphs(docx),
              (QStringList{QStringLiteral("Centred|CENTER (1)|Normal|False"), QStringLiteral("plain|None|Normal|False"),
                           QStringLiteral("Justified|JUSTIFY (3)|Normal|False"),
                           QStringLiteral("chosen|CENTER (1)|Normal|False"), QStringLiteral("Formal|None|Formal|False"),
                           QStringLiteral("styled|LEFT (0)|Formal|False"), QStringLiteral("End|None|Normal|False")}));
    auto session = runTask(FlowEditSessionImpl::open(docx));
    EXPECT_EQ(session->paragraphs()[1].align, ParaAlign::start);
}

// An RTF numbered list as word processors write it (list table, \ls and
// \ilvl in each item's properties, \s of a list style): a paragraph added
// after the first item reads as plain text between the first and the second.
TEST_F(AddedParagraphs, AfterAnRtfListItemIsPlain)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 "
                           "Normal;}{\\s1\\ls1\\ilvl0\\outlinelevel0 List;}}"
                           "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\leveljc0\\levelstartat1{"
                           "\\leveltext\\'02\\'00.;}"
                           "{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{"
                           "\\listoverride\\listid1\\listoverridecount0\\ls1}}\n"
                           "\\pard\\plain Intro\\par\n"
                           "\\pard\\plain\\s1\\ls1\\ilvl0\\outlinelevel0\\fi-360\\li720 one\\par\n"
                           "two\\par\n"
                           "three\\par\n"
                           "\\pard\\plain End\\par}";
    const QString file = write(QStringLiteral("list.rtf"), rtf);
    const QStringList before = suiteLines(file);
    ASSERT_EQ(before,
              (QStringList{QStringLiteral("Intro"), QStringLiteral("1. one"), QStringLiteral("2. two"),
                           QStringLiteral("3. three"), QStringLiteral("End")}));
    addAfter(file, QStringLiteral("one"), QStringLiteral("added"));
    EXPECT_EQ(suiteLines(file),
              (QStringList{QStringLiteral("Intro"), QStringLiteral("1. one"), QStringLiteral("added"),
                           QStringLiteral("2. two"), QStringLiteral("3. three"), QStringLiteral("End")}));
}

// Text typed at the end of a paragraph that ends in a field goes after the
// field: the suite, which updates the field (a page number here), keeps it.
TEST_F(AddedParagraphs, TextTypedAfterAnRtfFieldStaysWhenTheFieldUpdates)
{
    const QString file = write(QStringLiteral("field.rtf"),
                               "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n\\pard Page {\\field{\\*\\fldinst PAGE }"
                               "{\\fldrslt {\\b 7}}}\\par\nNext\\par}");
    auto session = runTask(FlowEditSessionImpl::open(file));
    ASSERT_EQ(session->paragraphs()[0].text, QStringLiteral("Page 7"));
    session->update(
        0, testing::with(session->paragraphs()[0], testing::textChange(QStringLiteral("Page 7 of the report"))));
    runTask(session->save(file));
    EXPECT_EQ(suiteLines(file), (QStringList{QStringLiteral("Page 1 of the report"), QStringLiteral("Next")}));
}

// Paragraphs added inside a cell, at the end of a cell and after a table of
// an RTF with a header and a field are patched in: nothing is lost, every
// other byte stays, and the suite and a fresh reading put each where the
// editor shows it, in its cell or after the table.
TEST_F(AddedParagraphs, NextToAnRtfTableArePatchedIn)
{
    const QByteArray head =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\header \\pard Head words\\par}\n\\pard Before\\par\n";
    const QByteArray rows =
        "\\trowd\\trgaph108\\cellx3000\\cellx6000\n\\pard\\intbl A1\\par A1b\\cell B1\\cell\\row\n"
        "\\trowd\\trgaph108\\cellx3000\\cellx6000\n\\pard\\intbl A2\\cell {\\field{\\*\\fldinst PAGE }"
        "{\\fldrslt 1}}\\cell\\row\n";
    const QString file = write(QStringLiteral("table.rtf"), head + rows + "\\pard After\\par}");
    auto session = runTask(FlowEditSessionImpl::open(file));
    const auto indexOf = [&](const QString& text) {
        for (qsizetype k = 0; k < session->paragraphs().size(); ++k) {
            if (session->paragraphs()[k].text == text) {
                return int(k);
            }
        }
        return -1;
    };
    const auto add = [&](const QString& after, const QString& text) {
        const int at = indexOf(after);
        ASSERT_GE(at, 0) << after.toStdString();
        session->insertAfter(at);
        EditableParagraph added = session->paragraphs()[at + 1];
        added.text = text;
        session->update(at + 1, added);
    };
    add(QStringLiteral("A1"), QStringLiteral("inside"));
    add(QStringLiteral("A1b"), QStringLiteral("cell end"));
    add(QStringLiteral("cell end"), QStringLiteral("cell end 2"));
    add(session->paragraphs()[indexOf(QStringLiteral("After")) - 1].text, QStringLiteral("after table"));
    EXPECT_EQ(runTask(session->saveLosses()), SaveLosses{});
    runTask(session->save(file));

    const QByteArray saved = readFile(file);
    EXPECT_TRUE(saved.startsWith(head)) << saved.toStdString();
    EXPECT_TRUE(saved.contains("{\\field{\\*\\fldinst PAGE }{\\fldrslt 1}}")) << saved.toStdString();
    const QStringList suite = suiteLines(file);
    EXPECT_EQ(suite.mid(0, 8),
              (QStringList{QStringLiteral("Before"), QStringLiteral("A1"), QStringLiteral("inside"),
                           QStringLiteral("A1b"), QStringLiteral("cell end"), QStringLiteral("cell end 2"),
                           QStringLiteral("B1"), QStringLiteral("A2")}));
    EXPECT_EQ(suite.mid(9), (QStringList{QStringLiteral("after table"), QStringLiteral("After")}));
    auto reread = runTask(FlowEditSessionImpl::open(file));
    QStringList inTable;
    for (const EditableParagraph& p : reread->paragraphs()) {
        if (p.inTable) {
            inTable.append(p.text);
        }
    }
    EXPECT_EQ(
        inTable,
        (QStringList{QStringLiteral("A1"), QStringLiteral("inside"), QStringLiteral("A1b"), QStringLiteral("cell end"),
                     QStringLiteral("cell end 2"), QStringLiteral("B1"), QStringLiteral("A2"), QStringLiteral("1")}));
}

} // namespace
} // namespace orvel
