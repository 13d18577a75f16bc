// Office packages that link to other files and addresses, written to a temporary
// folder and cleaned there.
#include "office_fixture.h"

#include "convert/external_links.h"
#include "convert/external_tool.h"
#include "convert/office_package.h"

#include "zip/zip_archive.h"
#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

using convert_test::gzipped;
using convert_test::repeated;

namespace {

// Leaves the Relationships element open: each case adds its own Relationship elements and the
// closing tag, without which the part would not be well-formed XML.
const char* const kRelsHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
// A relationship's Type is this prefix plus a kind such as image, oleObject or hyperlink. The
// cases append the kind together with the closing quote, so the final slash has to stay.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Ends inside w:body, so whatever a case appends must be followed by the closing tags of both
// w:body and w:document.
const char* const kWordHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";

// Builds one paragraph holding a complex field: a begin mark, the code runs, a separate mark, the
// result and an end mark, each in a run of its own. Both arguments enter the XML unescaped, so a
// caller must pass text without a bare < or &. Quotes do no harm, as they land in element content
// and not in an attribute.
std::string complexField(const std::vector<std::string>& codeRuns, const std::string& result)
{
    std::string xml = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
    // One run per piece lets a case split a keyword: " INCLUDE" and "TEXT ..." spell INCLUDETEXT
    // only once the runs are joined. A search that looked at single runs would miss that field.
    for (const std::string& code : codeRuns)
        xml += "<w:r><w:instrText xml:space=\"preserve\">" + code + "</w:instrText></w:r>";
    // What stands between the separate and end marks is the field's cached result. Cleaning has to
    // drop the code but leave this text, which is why the cases list it under kept.
    return xml + "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result
        + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

// One package and the state that cleaning must leave it in. The table tests write the parts to a
// file, run a cleaning function on it, compare its return value with removed and then search the
// parts for the gone and kept texts.
struct Case {
    // Printed with each failed check, since the cases of a table share the same lines of code and
    // could not be told apart otherwise.
    const char* name;
    // Part name to content. The map orders parts by name, so the order in which a case lists them
    // has no effect, and a name can occur only once. Names differing in case are different keys
    // here.
    std::map<std::string, std::string> parts;
    // The value the cleaning function must return. It counts removed links or formulas, not
    // changed parts: the first case expects 2 from a single relationships part. It can be 0
    // although a part is rewritten, as in the case with the entity.
    int removed;
    // Part -> text that must be gone from it, and text that must stay.
    std::vector<std::pair<std::string, std::string>> gone;
    // Matched as plain substrings of the part's bytes, so an entry also fixes how the text is
    // spelled after the part has been written again, for example with its quotes.
    std::vector<std::pair<std::string, std::string>> kept;
};

} // namespace

// Covers what removeExternalLinks takes out: external relationships other than hyperlinks, fields
// that pull in a file or address, and the sources of data connections. Cached results, hyperlinks
// and references to parts of the package itself must survive.
TEST(ExternalLinksTest, LinksOutOfThePackageAreRemovedAndTheRestStays)
{
    const std::string word = "word/document.xml";
    const std::string rels = "word/_rels/document.xml.rels";
    // How the counts come about: of four relationships the external image and OLE object go (2),
    // while the hyperlink and the packaged image stay. Of four fields three go: one split over two
    // runs, one in lower case and one in a fldSimple; PAGE stays. Each of the two connections
    // loses its source, the url or the file, but the name "Rates" remains. The deep field sits
    // under 400,000 nested elements, two for each of 200,000 repeats. The part names in capitals
    // give one field and one relationship, so 2.
    const std::vector<Case> cases = {
        {"relationships",
         {{rels,
           std::string(kRelsHead) + "<Relationship Id=\"rId1\" Type=\"" + kRel
               + "image\" Target=\"file:///home/user/secret.png\" TargetMode=\"External\"/>"
                 "<Relationship Id=\"rId2\" Type=\""
               + kRel + "oleObject\" Target=\"\\\\server\\share\\sheet.xlsx\" TargetMode=\"External\"/>"
               + "<Relationship Id=\"rId3\" Type=\"" + kRel
               + "hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>"
                 "<Relationship Id=\"rId4\" Type=\""
               + kRel + "image\" Target=\"media/image1.png\"/></Relationships>"},
          {"word/media/image1.png", "picture"}},
         2,
         {{rels, "secret.png"}, {rels, "server"}},
         {{rels, "https://example.org/"}, {rels, "media/image1.png"}}},
        {"linked fields",
         {{word,
           std::string(kWordHead) + complexField({" INCLUDE", "TEXT \"/home/user/notes.docx\" "}, "cached text")
               + complexField({" includepicture \"http://tracker.example/p.png\" \\d "}, "cached picture")
               + complexField({" PAGE "}, "1")
               + "<w:p><w:fldSimple w:instr=\" LINK Excel.Sheet.12 &quot;C:\\\\book.xlsx&quot; \"><w:r><w:t>"
                 "cached cell</w:t></w:r></w:fldSimple></w:p></w:body></w:document>"}},
         3,
         {{word, "notes.docx"}, {word, "tracker.example"}, {word, "book.xlsx"}},
         {{word, "cached text"}, {word, "cached picture"}, {word, " PAGE "}, {word, "cached cell"}}},
        {"data connections",
         {{"xl/connections.xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><connections "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><connection id=\"1\" "
           "name=\"Rates\" type=\"4\"><webPr url=\"http://rates.example/today\"/></connection><connection "
           "id=\"2\" "
           "name=\"Log\" type=\"6\"><textPr sourceFile=\"/var/log/app.csv\"/></connection></connections>"}},
         2,
         {{"xl/connections.xml", "rates.example"}, {"xl/connections.xml", "app.csv"}},
         {{"xl/connections.xml", "name=\"Rates\""}}},
        // Deep nesting must not exhaust the stack.
        {"linked field deep down",
         {{word,
           std::string(kWordHead) + repeated("<w:sdt><w:sdtContent>", 200000)
               + complexField({" INCLUDETEXT \"/home/user/deep.docx\" "}, "deep result")
               + repeated("</w:sdtContent></w:sdt>", 200000) + "</w:body></w:document>"}},
         1,
         {{word, "deep.docx"}},
         {{word, "deep result"}}},
        {"relationship holding deep content",
         {{rels,
           std::string(kRelsHead) + "<Relationship Id=\"rId1\" Type=\"" + kRel
               + "image\" Target=\"file:///home/user/deep.png\" TargetMode=\"External\">" + repeated("<x>", 200000)
               + repeated("</x>", 200000) + "</Relationship><Relationship Id=\"rId2\" Type=\"" + kRel
               + "image\" Target=\"media/image1.png\"/></Relationships>"}},
         1,
         {{rels, "deep.png"}},
         {{rels, "media/image1.png"}}},
        // The suite reaches parts by relationships and ZIP names without case.
        {"parts elsewhere and in capitals",
         {{"Doc/Main.XML",
           std::string(kWordHead) + complexField({" INCLUDETEXT \"/home/user/notes.docx\" "}, "cached text")
               + "</w:body></w:document>"},
          {"Doc/_RELS/Main.XML.RELS",
           std::string(kRelsHead) + "<Relationship Id=\"rId1\" Type=\"" + kRel
               + "image\" Target=\"file:///home/user/secret.png\" TargetMode=\"External\"/></Relationships>"}},
         2,
         {{"Doc/Main.XML", "notes.docx"}, {"Doc/_RELS/Main.XML.RELS", "secret.png"}},
         {{"Doc/Main.XML", "cached text"}}},
        {"nothing linked",
         {{word, std::string(kWordHead) + complexField({" PAGE "}, "1") + "</w:body></w:document>"}},
         0,
         {},
         {{word, " PAGE "}}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, deleted with its content at the end of the iteration, so no
        // package can meet the leftovers of the one before.
        QTemporaryDir dir;
        const std::string path = dir.filePath("document.docx").toStdString();
        orvel::engine::writePackage(path, c.parts);
        QFile before(QString::fromStdString(path));
        before.open(QIODevice::ReadOnly);
        // The bytes must be taken before the cleaning, which works on the file in place; they are
        // the reference for the case where nothing is removed.
        const QByteArray original = before.readAll();
        before.close();

        // EXPECT and not ASSERT, so that one failing case does not keep the later ones from
        // running.
        EXPECT_EQ(orvel::engine::removeExternalLinks(path), c.removed) << c.name;
        // A part that yields no value is searched as empty text and so passes this check too. A
        // kept text for the same part is what shows that the part survived.
        for (const auto& [part, text] : c.gone)
            EXPECT_EQ(orvel::engine::readPackagePart(path, part).value_or("").find(text), std::string::npos)
                << c.name << ": " << text;
        for (const auto& [part, text] : c.kept)
            EXPECT_NE(orvel::engine::readPackagePart(path, part).value_or("").find(text), std::string::npos)
                << c.name << ": " << text;
        // Opened only after the cleaning, so it reads whatever file stands at the path then, even
        // if the old one was replaced.
        QFile after(QString::fromStdString(path));
        after.open(QIODevice::ReadOnly);
        // A package without links must come out byte for byte as it went in; comparing only its
        // parts would not notice that the archive had been packed anew. With links removed the
        // bytes have to differ, so there is nothing to compare.
        if (c.removed == 0) {
            EXPECT_EQ(after.readAll(), original) << c.name;
        }
    }
}

// An ODF document embedded in an Office package has to be opened, cleaned and put back as a
// package of its own. The test builds the inner archive in memory, stores it as one part of the
// outer file, cleans the outer file and then takes the inner archive apart again.
TEST(ExternalLinksTest, EmbeddedOdfPackageKeepsItsFormAndLosesItsOutsideLink)
{
    // Three links, one of which must go: the image path climbing out with ../ leaves the package.
    // Pictures/own.png names an entry of the inner archive, and the web address belongs to a text
    // link that is only followed on a click.
    const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                                "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text><text:p>"
                                "<draw:frame><draw:image xlink:href=\"../../home/user/secret.png\"/></draw:frame>"
                                "<draw:frame><draw:image xlink:href=\"Pictures/own.png\"/></draw:frame>"
                                "<text:a xlink:href=\"https://example.org/more\">more</text:a>"
                                "</text:p></office:text></office:body></office:document-content>";
    const std::string mimetype = "application/vnd.oasis.opendocument.text";
    const std::string picture = "picture";
    // ODF wants its mimetype first and stored.
    orvel::ZipWriter odf = orvel::ZipWriter::toBytes();
    odf.setCompression(odf.addBytes("mimetype", mimetype), orvel::zipFormat::methodStore, 0);
    odf.addBytes("content.xml", content);
    odf.addBytes("Pictures/own.png", picture);
    // The archive has to be closed before its bytes are taken below, since a ZIP file ends with
    // the directory of its entries.
    odf.close();

    QTemporaryDir dir;
    const std::string path = dir.filePath("document.docx").toStdString();
    orvel::engine::writePackage(path, {{"word/embeddings/object1.odt", odf.writtenBytes()}});
    // The link is found one level down, yet it counts in the result for the outer package.
    EXPECT_EQ(orvel::engine::removeExternalLinks(path), 1);

    const std::string inner = orvel::engine::readPackagePart(path, "word/embeddings/object1.odt").value_or("");
    const orvel::ZipArchive cleaned = orvel::ZipArchive::fromBytes(inner);
    // As many entries as were written, so the cleaning neither lost nor added one. It is an ASSERT
    // because the checks below rely on entries being there.
    ASSERT_EQ(cleaned.entryCount(), 3u);
    const auto first = cleaned.entry(0);
    // Guards the dereferences that follow; an empty result would make them undefined.
    ASSERT_TRUE(first);
    // Being first and stored must outlast the rewriting, so both name and method are checked at
    // index 0.
    EXPECT_EQ(first->name, "mimetype");
    EXPECT_EQ(first->method, orvel::zipFormat::methodStore);
    const std::string xml = cleaned.read(*cleaned.find("content.xml"), 1 << 20);
    EXPECT_EQ(xml.find("secret.png"), std::string::npos) << xml;
    // Searching for the whole attribute, not just the path, shows that the link still hangs on its
    // element under the same prefix.
    EXPECT_NE(xml.find("xlink:href=\"Pictures/own.png\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("xlink:href=\"https://example.org/more\""), std::string::npos) << xml;
}

// Without the sandbox the suite would follow an SVG's links and a formula's
// references to other files: those go, the rest of the picture and the
// cached values stay, and the cleaning that runs with the sandbox leaves
// them alone.
TEST(ExternalLinksTest, LocalReferencesGoWhereNoSandboxKeepsThemOut)
{
    // Declares the xlink prefix so that the cases can use both xlink:href and plain href. The svg
    // element stays open for the case to close.
    const std::string svgHead
        = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";
    // Opens worksheet, sheetData and the first row; a case closes all three after its cells.
    const std::string sheetHead
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">";
    const std::string sheet = "xl/worksheets/sheet1.xml";
    // The SVG loses 3 links, one hidden behind a leading space; "#own" and the PNG data stay.
    // Among the cells, A1 to F1, I1 and J1 make 8: F2 only shares F1's formula, so it goes with it
    // but is not counted. G1 stays, since Table1[Amount] is a table column and no workbook in
    // brackets. In J1 the quoted "INDIRECT(" is mere text, and the call behind it is what counts.
    // The nested formulas give 2, outer and inner. The defined name goes as a whole, name
    // included.
    const std::vector<Case> cases = {
        {"svg links",
         {{"word/media/image1.svg",
           svgHead
               + "<image xlink:href=\"file:///home/user/photo.png\"/><image href=\" /etc/hostname\"/>"
                 "<use xlink:href=\"other.svg#shape\"/><use xlink:href=\"#own\"/>"
                 "<image href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA\"/></svg>"}},
         3,
         {{"word/media/image1.svg", "photo.png"},
          {"word/media/image1.svg", "hostname"},
          {"word/media/image1.svg", "other.svg"}},
         {{"word/media/image1.svg", "xlink:href=\"#own\""}, {"word/media/image1.svg", "data:image/png"}}},
        // The suite knows an SVG by its content.
        {"svg under another name",
         {{"ppt/media/image2.png", "\xEF\xBB\xBF  " + svgHead + "<image href=\"file:///home/user/p.png\"/></svg>"}},
         1,
         {{"ppt/media/image2.png", "p.png"}},
         {{"ppt/media/image2.png", "<svg"}}},
        {"cell formulas",
         {{sheet,
           sheetHead
               + "<c r=\"A1\" t=\"str\"><f>INDIRECT(\"'file:///home/user/book.ods'#$Sheet1.A1\")</f></c>"
                 "<c r=\"B1\"><f>indirect (\"A\"&amp;ROW())</f><v>7</v></c>"
                 "<c r=\"C1\"><f>'/home/user/[book.xlsx]Sheet1'!A1</f><v>8</v></c>"
                 "<c r=\"D1\"><f>[1]Rates!B2*2</f><v>9</v></c>"
                 "<c r=\"E1\"><f>DDE(\"soffice\";\"/home/user/b.ods\";\"A1\")</f></c>"
                 "<c r=\"F1\"><f t=\"shared\" ref=\"F1:F2\" si=\"0\">INDIRECT(B1)</f><v>1</v></c>"
                 "<c r=\"F2\"><f t=\"shared\" si=\"0\"/><v>2</v></c>"
                 "<c r=\"G1\"><f>SUM(Table1[Amount])</f><v>10</v></c>"
                 "<c r=\"H1\"><f>SUM(A1:B1)</f><v>11</v></c>"
                 // A quote in a sheet's name hides nothing after it.
                 "<c r=\"I1\"><f>T('a\"b'!A1)&amp;INDIRECT(B2)</f><v>12</v></c>"
                 "<c r=\"J1\"><f>\"INDIRECT(\"&amp;_xlfn.WEBSERVICE(B3)</f><v>13</v></c>"
                 "</row></sheetData></worksheet>"}},
         8,
         {{sheet, "book.ods"},
          {sheet, "ROW()"},
          {sheet, "book.xlsx"},
          {sheet, "Rates"},
          {sheet, "DDE"},
          {sheet, "si=\"0\""},
          {sheet, "B2"},
          {sheet, "WEBSERVICE"}},
         {{sheet, "<v>7</v>"}, {sheet, "<v>2</v>"}, {sheet, "Table1[Amount]"}, {sheet, "SUM(A1:B1)"}}},
        // A formula element holding another that goes too, deep down.
        {"formula holding deep content",
         {{sheet,
           sheetHead + "<c r=\"A1\"><f>INDIRECT(B1)" + repeated("<x>", 200000) + "<f>INDIRECT(B2)</f>"
               + repeated("</x>", 200000) + "</f><v>5</v></c></row></sheetData></worksheet>"}},
         2,
         {{sheet, "INDIRECT"}},
         {{sheet, "<v>5</v>"}}},
        {"defined names and conditional formats",
         {{"xl/workbook.xml",
           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><definedNames>"
           "<definedName name=\"Outside\">'file:///home/user/[b.xlsx]S'!$A$1</definedName>"
           "<definedName name=\"Inside\">Sheet1!$A$1</definedName></definedNames></workbook>"},
          {sheet,
           sheetHead
               + "</row></sheetData><conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\">"
                 "<formula>INDIRECT(\"'file:///home/user/b.ods'#$S.A1\")=1</formula></cfRule>"
                 "</conditionalFormatting></worksheet>"}},
         2,
         {{"xl/workbook.xml", "Outside"}, {sheet, "b.ods"}},
         {{"xl/workbook.xml", "Inside"}}},
        {"odf formulas",
         {{"content.xml",
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><table:table-cell "
           "table:formula=\"of:=['file:///home/user/b.ods'#$Sheet1.A1]\" office:value=\"3\"/><table:table-cell "
           "table:formula=\"of:=SUM([.A1:.A2])\" office:value=\"4\"/></office:document-content>"}},
         1,
         {{"content.xml", "b.ods"}},
         {{"content.xml", "office:value=\"3\""}, {"content.xml", "SUM("}}},
        // Formulas in attributes of other names: conditions, named expressions.
        {"odf conditions and named expressions",
         {{"content.xml",
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><table:named-expressions>"
           "<table:named-expression table:name=\"Far\" table:expression=\"of:INDIRECT([.B1])\"/>"
           "</table:named-expressions><table:content-validation table:name=\"v\" "
           "table:condition=\"of:cell-content-is-in-list(DDE(&quot;soffice&quot;;[.B2];&quot;A1&quot;))\"/>"
           "</office:document-content>"}},
         2,
         {{"content.xml", "INDIRECT"}, {"content.xml", "DDE"}},
         {{"content.xml", "table:name=\"Far\""}}},
        // Sheets wherever the relationships put them, named in any case.
        {"sheet elsewhere",
         {{"Data/Sheets/SHEET1.XML",
           sheetHead + "<c r=\"A1\"><f>INDIRECT(B1)</f><v>7</v></c></row></sheetData></worksheet>"}},
         1,
         {{"Data/Sheets/SHEET1.XML", "INDIRECT"}},
         {{"Data/Sheets/SHEET1.XML", "<v>7</v>"}}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // All cases share this neutral name, whether their parts come from a text document, a
        // workbook, slides or ODF, so what is cleaned cannot depend on the file's extension.
        const std::string path = dir.filePath("document.zip").toStdString();
        orvel::engine::writePackage(path, c.parts);
        // Both functions run on the same file, in this order: the 0 shows that the first finds
        // nothing to do here, and the full count on the next line shows that it left everything
        // for the second.
        EXPECT_EQ(orvel::engine::removeExternalLinks(path), 0) << c.name;
        EXPECT_EQ(orvel::engine::removeLocalReferences(path), c.removed) << c.name;
        for (const auto& [part, text] : c.gone)
            EXPECT_EQ(orvel::engine::readPackagePart(path, part).value_or("").find(text), std::string::npos)
                << c.name << ": " << text;
        for (const auto& [part, text] : c.kept)
            EXPECT_NE(orvel::engine::readPackagePart(path, part).value_or("").find(text), std::string::npos)
                << c.name << ": " << text;
    }
}

// Every XML part is searched, but with the sandbox a part too large to read
// that is no text document's (a big worksheet) is left as it is; without the
// sandbox such a part is refused, since it may hold a formula that reads
// another file.
TEST(ExternalLinksTest, LargeWorksheetIsLeftUnreadOnlyWhereTheSandboxRuns)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("book.xlsx").toStdString();
    // The sheet's rows alone come to 72,000,000 characters, 12,000,000 times the six of <row/>,
    // which takes the part over the size that is still read. The part holds no formula, so its
    // size is the sole ground for refusing it.
    orvel::engine::writePackage(
        path,
        {{"xl/worksheets/sheet1.xml",
          "<worksheet><sheetData>" + repeated("<row/>", 12000000) + "</sheetData></worksheet>"}});
    // Must return 0 and not throw: a large workbook without links is an ordinary document and has
    // to stay convertible where the sandbox runs.
    EXPECT_EQ(orvel::engine::removeExternalLinks(path), 0);
    EXPECT_THROW(orvel::engine::removeLocalReferences(path), orvel::engine::ToolError);
}

namespace {

// Shared with kLinkingSvg below, which is built from it when the program starts. Objects of one
// file are initialised in the order of their definitions, so this one must stay first.
const std::string kSvgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";
// A complete picture with exactly one link to a file. The cases wrap it in different ways, so a
// case holding it once expects a count of 1.
const std::string kLinkingSvg = kSvgHead + "<image xlink:href=\"file:///home/user/photo.png\"/></svg>";

// Encodes by length, so zero bytes inside are kept, and the output has no line breaks; a case that
// needs one inserts it itself.
std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

} // namespace

// Where there is no sandbox the suite reads an SVG wherever it finds one:
// inside a data: URL, in a part the package declares an SVG whatever its
// name, after a long header, gzipped, in UTF-16, or as elements an entity
// builds. Each loses its links to files; an SVG part is written again
// without its document type declaration, and one that cannot be read
// becomes an empty picture.
TEST(ExternalLinksTest, SvgPicturesAreFoundByTypeAndContentAndLoseTheirLinks)
{
    const std::string picture = "word/media/image1.svg";
    // A real PNG beginning as counterpart to the hidden SVGs: it must stay untouched, both as a
    // URL and, cut off after the comma, as inline base64 text in an ODF part.
    const std::string pngData = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA";
    // In the case that uses it, the declared name /Word/Media/Image2.BIN has to match the part
    // word/media/image2.bin, so neither the leading slash nor case may matter. The 3000 # signs
    // before that picture make it unreadable as XML, which leaves the declared type to identify
    // it.
    const std::string types = "[Content_Types].xml";
    const std::string typesHead = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    // The byte order mark for little-endian UTF-16, so the low byte of each unit comes first.
    std::string utf16 = "\xFF\xFE";
    // Appending a zero high byte turns each character into one UTF-16 unit, "<" becoming 3C 00.
    // This works only because the text is plain ASCII.
    for (char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kLinkingSvg) {
        utf16 += c;
        utf16 += '\0';
    }
    utf16.resize(utf16.size() - 2);
    // The first case counts 3 data: URLs: an SVG in base64, the same one passed off as a PNG, and
    // one in percent encoding. The inline picture has a line break after its 8th base64 character,
    // so the gone text starts behind it; the unbroken string would never be found and the check
    // would prove nothing. The entity case expects 0, as its image element exists only inside the
    // document type declaration: dropping that takes photo.png along, and the rectangle stays.
    const std::vector<Case> cases = {
        {"svg inside data: URLs",
         {{picture,
           kSvgHead + "<image href=\"data:image/svg+xml;base64," + base64(kLinkingSvg)
               + "\"/><image href=\"data:image/png;base64," + base64(kLinkingSvg)
               + "\"/><image href=\"data:image/svg+xml,%3Csvg%20xmlns='http://www.w3.org/2000/svg'%3E"
                 "%3Cimage%20href='file:///etc/hostname'/%3E%3C/svg%3E\"/><image href=\""
               + pngData + "\"/></svg>"}},
         3,
         {{picture, "data:image/svg"}, {picture, base64(kLinkingSvg)}, {picture, "hostname"}},
         {{picture, pngData}}},
        {"svg by its content type, unreadable",
         {{types, typesHead + "<Override PartName=\"/Word/Media/Image2.BIN\" ContentType=\"image/svg+xml\"/></Types>"},
          {"word/media/image2.bin", std::string(3000, '#') + kLinkingSvg}},
         1,
         {{"word/media/image2.bin", "photo.png"}},
         {{"word/media/image2.bin", "<svg"}}},
        {"svg by an ODF manifest's media type",
         {{"META-INF/manifest.xml",
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
           "<manifest:file-entry manifest:full-path=\"Pictures/drawing\" manifest:media-type=\"image/svg+xml\"/>"
           "</manifest:manifest>"},
          {"Pictures/drawing", std::string(3000, '#') + kLinkingSvg}},
         1,
         {{"Pictures/drawing", "photo.png"}},
         {{"Pictures/drawing", "<svg"}}},
        {"svg after a long header",
         {{"ppt/media/image3.png", "<?xml version=\"1.0\"?><!--" + std::string(1500, ' ') + " -->" + kLinkingSvg}},
         1,
         {{"ppt/media/image3.png", "photo.png"}},
         {{"ppt/media/image3.png", "<svg"}}},
        {"svgz",
         {{"word/media/image4.svgz", gzipped(kLinkingSvg)}},
         1,
         {{"word/media/image4.svgz", "photo.png"}},
         {{"word/media/image4.svgz", "<svg"}}},
        {"gzip under another name",
         {{"word/media/image5.dat", gzipped(kLinkingSvg)}},
         1,
         {{"word/media/image5.dat", "photo.png"}},
         {{"word/media/image5.dat", "<svg"}}},
        {"svg in UTF-16",
         {{"word/media/image6.png", utf16}},
         1,
         {{"word/media/image6.png", "photo.png"}},
         {{"word/media/image6.png", "<svg"}}},
        // An ODF part may carry a picture inline, as base64 text.
        {"svg inline in an ODF part",
         {{"Object 1/content.xml",
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><draw:image><office:binary-data>"
               + base64(kLinkingSvg).insert(8, "\n")
               + "</office:binary-data></draw:image><draw:image><office:binary-data>"
               + pngData.substr(pngData.find(',') + 1)
               + "</office:binary-data></draw:image></office:document-content>"}},
         1,
         {{"Object 1/content.xml", base64(kLinkingSvg).substr(8)}},
         {{"Object 1/content.xml", pngData.substr(pngData.find(',') + 1)}}},
        {"image built by an entity",
         {{picture,
           "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY img \"<image xlink:href='file:///home/user/photo.png'/>\">]>"
               + kSvgHead + "&img;<rect width=\"5\" height=\"5\"/></svg>"}},
         0,
         {{picture, "DOCTYPE"}, {picture, "photo.png"}},
         {{picture, "<rect"}}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const std::string path = dir.filePath("document.zip").toStdString();
        orvel::engine::writePackage(path, c.parts);
        EXPECT_EQ(orvel::engine::removeLocalReferences(path), c.removed) << c.name;
        // For an encoded picture the link's name would not show in the raw bytes even before the
        // cleaning, so the data: URL and inline cases look for the base64 text itself.
        for (const auto& [part, text] : c.gone)
            EXPECT_EQ(orvel::engine::readPackagePart(path, part).value_or("").find(text), std::string::npos)
                << c.name << ": " << text;
        // Finding "<svg" in the raw bytes means that the gzipped and UTF-16 pictures come back as
        // plain, uncompressed text, and that an unreadable one is replaced by an empty picture and
        // not by an empty part.
        for (const auto& [part, text] : c.kept)
            EXPECT_NE(orvel::engine::readPackagePart(path, part).value_or("").find(text), std::string::npos)
                << c.name << ": " << text;
    }
}
