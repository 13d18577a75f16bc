/*
 * Builds small workbooks in memory, reads them with parseXlsx and checks the sheets that come out.
 * The fixture's xlsx wraps a sheet body, and optionally shared strings, styles and further parts,
 * into a package, while makeZip serves tests that need control of each part. The cases cover cell
 * references, values and formats, sheet lists, prefixed XML, string escapes, damaged parts and
 * size limits. The WorkbookLoading tests at the end write files to a temporary folder and load
 * them by path through a task. Damage has two outcomes here: an exception with a problem kind, or
 * a sheet that keeps what was read and is marked truncated.
 */
#include "office_fixture.h"
#include "services/office/spreadsheet_document.h"
#include "services/office/office_loaders.h"
#include "services/office/office_zip.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(CellReferences, NamesAndParsing)
{
    // References parse to row and column, both counted from zero: $c$7 is row 6, column 2. Spaces
    // around the reference, dollar signs and lower case are accepted.
    EXPECT_EQ(parseCellRef(u" $c$7 "), (std::pair<qint64, int>{6, 2}));
    EXPECT_EQ(parseCellRef(u"XFD1048576"), (std::pair<qint64, int>{1048575, 16383}));
    // XFE is one column past the last, XFD, and rows start at 1, so A0 names no cell. The last
    // entry has a row number too large for 64 bits; it must be refused, not wrapped to a valid
    // row.
    for (const char16_t* bad : {u"XFE1", u"A0", u"1A", u"ABCD1", u"$$A1", u"A1:B2", u"Sheet1!A1", u"A99999999999999999999"}) {
        EXPECT_FALSE(parseCellRef(bad)) << QString::fromUtf16(bad).toStdString();
    }
    EXPECT_EQ(columnLetters(0), "A");
    EXPECT_EQ(columnLetters(25), "Z");
    EXPECT_EQ(columnLetters(27), "AB");
    // There are 26 one-letter names and 676 two-letter names, so ZZ is index 701 and AAA follows
    // at 702. A negative index gives an empty name.
    EXPECT_EQ(columnLetters(701), "ZZ");
    EXPECT_EQ(columnLetters(702), "AAA");
    EXPECT_EQ(columnLetters(-1), "");
    EXPECT_EQ(cellName(0, 16383), "XFD1");
    EXPECT_EQ(cellName(9, 27), "AB10");
}

// A cell's s attribute is an index into cellXfs. Style 1 is built-in format 14 in bold. Style 2 is
// the percent code on a red fill, with a font whose bold is switched off by val="0".
const QByteArray kStyles =
    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/></numFmts>"
    "<fonts><font/><font><b/></font><font><b val=\"0\"/></font></fonts>"
    "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/>"
    "</patternFill></fill></fills>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\" fontId=\"1\"/><xf numFmtId=\"164\" fontId=\"2\" fillId=\"1\"/></cellXfs>";

TEST(XlsxReader, CellsTypesAndFormats)
{
    // Cells and rows without a reference follow the one before: the inline string lands in D2, and
    // the second row is row 3. The sheet also holds a string index with spaces around it, an index
    // past the end of the table, phonetic text, column ranges past the last column and merges of a
    // single cell.
    const SpreadsheetDocument document = parseXlsx(xlsx(
        "<sheetViews><sheetView rightToLeft=\"1\"><pane xSplit=\"60\" ySplit=\"3.7\" state=\"frozen\"/></sheetView></sheetViews>"
        "<cols><col min=\"2\" max=\"4\" width=\"20\" hidden=\"1\"/><col min=\"16380\" max=\"20000\" width=\"9\"/></cols>"
        "<sheetData><row r=\"2\"><c r=\"B2\" t=\"s\"><v> 3 </v></c><c r=\"C2\" t=\"s\"><v>9</v></c>"
        "<c t=\"inlineStr\"><is><t>in</t><rPh><t>ph</t></rPh><t>line</t></is></c></row>"
        "<row><c r=\"A3\" t=\"b\"><v>1</v></c><c t=\"e\"><v>#DIV/0!</v></c><c s=\"1\"><v>45292</v></c><c s=\"2\"><v>0.25</v></c>"
        "<c><f>A1+1</f></c><c r=\"H3\" s=\"2\"/><c r=\"I3\"><v>abc</v></c></row></sheetData>"
        "<mergeCells><mergeCell ref=\"A2:B3\"/><mergeCell ref=\"A1\"/><mergeCell ref=\"A1:A1\"/><mergeCell ref=\"A1:Z5000\"/></mergeCells>",
        "<si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si><si><t>two</t></si><si><t> three </t></si>", kStyles));
    ASSERT_EQ(document.sheets.size(), 1);
    const SheetData& sheet = document.sheets[0];
    EXPECT_EQ(sheet.name, "Data");
    // The spaces around the index are ignored, but those inside the string are kept.
    EXPECT_EQ(sheet.cellAt(1, 1)->text, " three ");
    // Index 9 points past the four shared strings, so no cell is stored.
    EXPECT_FALSE(sheet.cellAt(1, 2));
    // The two text runs are joined and the phonetic text between them is left out.
    EXPECT_EQ(sheet.cellAt(1, 3)->text, "inline");
    EXPECT_EQ(sheet.cellAt(2, 0)->text, "TRUE");
    EXPECT_EQ(sheet.cellAt(2, 1)->text, "#DIV/0!");
    // 45292 counts as a number although its text is a date.
    EXPECT_EQ(sheet.cellAt(2, 2)->text, "2024-01-01");
    EXPECT_TRUE(sheet.cellAt(2, 2)->bold);
    EXPECT_TRUE(sheet.cellAt(2, 2)->numeric);
    EXPECT_EQ(sheet.cellAt(2, 3)->text, "25.0%");
    EXPECT_FALSE(sheet.cellAt(2, 3)->bold);
    EXPECT_EQ(sheet.cellAt(2, 3)->fill, 0xFFFF0000u);
    // A formula without a cached value waits, empty, for the suite's value.
    EXPECT_EQ(sheet.cellAt(2, 4)->text, "");
    EXPECT_TRUE(sheet.cellAt(2, 4)->pending);
    EXPECT_FALSE(sheet.cellAt(2, 3)->pending);
    EXPECT_EQ(sheet.cellAt(2, 7)->text, ""); // stored for its fill
    EXPECT_EQ(sheet.cellAt(2, 8)->text, "abc");
    EXPECT_FALSE(sheet.cellAt(2, 8)->numeric);
    EXPECT_EQ(sheet.rowCount, 3);
    EXPECT_EQ(sheet.columnCount, 9);
    // The split at 60 columns is cut to 50, and the 3.7 rows lose their fraction.
    EXPECT_EQ(sheet.frozenColumns, 50);
    EXPECT_EQ(sheet.frozenRows, 3);
    EXPECT_TRUE(sheet.rightToLeft);
    EXPECT_EQ(sheet.widthOf(0), 8.43);
    // Hidden columns have width 0. File columns 2 to 4 are indexes 1 to 3.
    EXPECT_EQ(sheet.widthOf(1), 0.0);
    EXPECT_EQ(sheet.widthOf(3), 0.0);
    EXPECT_EQ(sheet.widthOf(16379), 9.0);
    // Three hidden columns plus 16380 to 16384 make eight; the part of the range beyond the last
    // column is dropped.
    EXPECT_EQ(sheet.columnWidths.size(), 8);
    // Of the four merges just A2:B3 remains. Two cover a single cell, and A1:Z5000 spans 130,000
    // cells and crosses A2:B3.
    ASSERT_EQ(sheet.merges.size(), 1);
    EXPECT_EQ(sheet.merges[0], (MergedRange{1, 0, 2, 1}));
    EXPECT_FALSE(sheet.truncated);
}

TEST(XlsxReader, SheetListAndParts)
{
    const QByteArray workbook =
        "<workbook><workbookPr date1904=\"true\"/><sheets><sheet name=\"Hidden\" state=\"hidden\" r:id=\"rId1\"/>"
        "<sheet name=\"Shown\" r:id=\"rId2\"/><sheet name=\"Chart\" r:id=\"rId3\"/></sheets></workbook>";
    // A target without a leading slash is resolved from the xl folder, one with a slash from the
    // root of the package.
    const QByteArray rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/b.xml\"/>"
                            "<Relationship Id=\"rId3\" Target=\"chartsheets/c.xml\"/></Relationships>";
    // The three parts hold the same worksheet, so the hidden sheet and the chart sheet are not
    // left out for what their parts contain.
    const QByteArray cell = "<worksheet><sheetData><row><c><v>0</v></c></row></sheetData></worksheet>";
    const SpreadsheetDocument document = parseXlsx(makeZip({{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                                            {"xl/worksheets/sheet1.xml", cell}, {"xl/worksheets/b.xml", cell},
                                                            {"xl/chartsheets/c.xml", cell}}));
    ASSERT_EQ(document.sheets.size(), 1);
    EXPECT_EQ(document.sheets[0].name, "Shown");
    // Only a hidden sheet: it is shown; the default part path serves without relationships.
    const SpreadsheetDocument onlyHidden = parseXlsx(makeZip({{"xl/workbook.xml", "<workbook><sheets><sheet state=\"hidden\"/></sheets></workbook>"},
                                                              {"xl/worksheets/sheet1.xml", cell}}));
    ASSERT_EQ(onlyHidden.sheets.size(), 1);
    // A sheet without a name is given one from its position.
    EXPECT_EQ(onlyHidden.sheets[0].name, "Sheet1");
    // A workbook that lists no sheets is read as an empty document, not refused.
    EXPECT_EQ(parseXlsx(makeZip({{"xl/workbook.xml", "<workbook/>"}})).sheets.size(), 0);
}

// .NET writers put SpreadsheetML under a prefix; what counts is the namespace
// and the local name, so a foreign element of the same local name is no sheet.
TEST(XlsxReader, PrefixedSpreadsheetMl)
{
    const QByteArray ns = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray workbook =
        "<x:workbook " + ns + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:o=\"urn:other\"><x:workbookPr date1904=\"0\"/><x:sheets><x:sheet name=\"Prefixed\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<o:sheet name=\"Foreign\" r:id=\"rId1\"/></x:sheets></x:workbook>";
    const QByteArray rels =
        "<p:Relationships xmlns:p=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<p:Relationship Id=\"rId1\" Target=\"worksheets/data.xml\"/></p:Relationships>";
    const QByteArray sheet = "<x:worksheet " + ns + "><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" s=\"1\"><x:v>45292</x:v></x:c>"
                             "<x:c r=\"B1\" t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    const QByteArray shared = "<x:sst " + ns + "><x:si><x:t>text</x:t></x:si></x:sst>";
    const QByteArray styles = "<x:styleSheet " + ns + "><x:numFmts><x:numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></x:numFmts>"
                              "<x:fonts><x:font/><x:font><x:b/></x:font></x:fonts>"
                              "<x:cellXfs><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"164\" fontId=\"1\"/></x:cellXfs></x:styleSheet>";
    const SpreadsheetDocument document =
        parseXlsx(makeZip({{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/data.xml", sheet},
                           {"xl/sharedStrings.xml", shared}, {"xl/styles.xml", styles}}));
    // The foreign sheet element points to the same worksheet by the same id, so taking it by its
    // local name would give a second sheet.
    ASSERT_EQ(document.sheets.size(), 1);
    EXPECT_EQ(document.sheets[0].name, "Prefixed");
    ASSERT_TRUE(document.sheets[0].cellAt(0, 0));
    // The date comes out right just when the prefixed number formats, fonts and cell styles were
    // all understood.
    EXPECT_EQ(document.sheets[0].cellAt(0, 0)->text, "2024-01-01");
    EXPECT_TRUE(document.sheets[0].cellAt(0, 0)->bold);
    EXPECT_EQ(document.sheets[0].cellAt(0, 1)->text, "text");
}

// Characters XML cannot carry are written as _xHHHH_; _x005F_ escapes the
// underscore itself.
TEST(XlsxReader, EscapedCharactersInStrings)
{
    const SpreadsheetDocument document = parseXlsx(xlsx(
        "<sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><t>x_x0009_y</t></is></c>"
        "<c t=\"s\"><v>2</v></c></row></sheetData>",
        "<si><t>a_x000D_b</t></si><si><t>_x005F_x000D_</t></si><si><t>_x00zz_ _x0041</t></si>"));
    EXPECT_EQ(document.sheets[0].cellAt(0, 0)->text, "a\rb");
    // The text is decoded in one pass: _x005F_ becomes an underscore, and the _x000D_ this forms
    // is not decoded again.
    EXPECT_EQ(document.sheets[0].cellAt(0, 1)->text, "_x000D_");
    EXPECT_EQ(document.sheets[0].cellAt(0, 2)->text, "x\ty");
    // An escape needs four hex digits and a closing underscore. The first lacks the digits, the
    // second the underscore, so both stay as written.
    EXPECT_EQ(document.sheets[0].cellAt(0, 3)->text, "_x00zz_ _x0041");
}

// Damaged and odd parts: a worksheet past the size bound whose first part
// holds no cell reads as a truncated sheet, and a shared-strings part with a
// document type declaration keeps its strings without expanding an entity.
TEST(XlsxReader, OversizedSheetsAndDeclarations)
{
    QByteArray big = "<worksheet><sheetData>";
    const QByteArray empty = "<row r=\"1\"><c r=\"A1\" s=\"0\"/></row>";
    // Each filler row is a cell with the default style and no value, which stores nothing. The
    // loop goes on until the part is over the limit.
    while (big.size() <= officeLimits::xmlPartBytes + 1024) {
        big += empty;
    }
    // The one cell with a value lies past the bound, so it is not read, and the sheet is truncated
    // and empty.
    big += "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>";
    const SpreadsheetDocument oversized = parseXlsx(xlsx({}, {}, {}, {{"xl/worksheets/sheet1.xml", big}}));
    ASSERT_EQ(oversized.sheets.size(), 1);
    EXPECT_TRUE(oversized.sheets[0].truncated);
    EXPECT_TRUE(oversized.sheets[0].cells.isEmpty());

    const SpreadsheetDocument declared = parseXlsx(makeZip(
        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>"},
         {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row></sheetData></worksheet>"},
         {"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                  "<sst><si><t>kept</t></si><si><t>&b;</t></si></sst>"}}));
    EXPECT_EQ(declared.sheets[0].cellAt(0, 0)->text, "kept");
    // The reference stays in the string as written. The declaration does not count as damage, so
    // the sheet is not truncated.
    EXPECT_EQ(declared.sheets[0].cellAt(0, 1)->text, "&b;");
    EXPECT_FALSE(declared.sheets[0].truncated);
}

TEST(XlsxReader, BadWorkbooks)
{
    // Compound file signatures are reported as encrypted; the other inputs here are corrupt: no
    // ZIP, no workbook part, broken workbook XML, a worksheet that breaks off before its first
    // cell is complete, and a listed sheet whose part is absent.
    EXPECT_EQ(problemOf([] { parseXlsx("plain text"); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseXlsx(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 13)); }), OfficePreviewProblem::encrypted);
    EXPECT_EQ(problemOf([] { parseXlsx(makeZip({{"xl/styles.xml", "<a/>"}})); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseXlsx(makeZip({{"xl/workbook.xml", "<workbook"}})); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseXlsx(xlsx("<sheetData><row><c")); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseXlsx(makeZip({{"xl/workbook.xml", "<workbook><sheets><sheet/></sheets></workbook>"}})); }),
              OfficePreviewProblem::corrupt);
    // Broken after some cells: kept, truncated, no merges.
    const auto broken = parseXlsx(xlsx("<sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c><oops></sheetData>"
                                       "<mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells>"));
    // Damage after complete cells is no error, unlike the worksheet above that broke off within
    // its first cell.
    EXPECT_EQ(broken.sheets[0].cells.size(), 2);
    EXPECT_TRUE(broken.sheets[0].truncated);
    EXPECT_TRUE(broken.sheets[0].merges.isEmpty());
    // A cell at XFD1048576 costs one cell; one past it is dropped.
    const auto far = parseXlsx(xlsx("<sheetData><row><c r=\"XFD1048576\"><v>1</v></c><c><v>2</v></c></row></sheetData>"));
    // The second cell has no reference and would follow in the column after XFD. The row count
    // reaches the last row although one cell is stored, so code that walks the sheet should not
    // take rowCount for the amount of data.
    EXPECT_EQ(far.sheets[0].cells.size(), 1);
    EXPECT_EQ(far.sheets[0].rowCount, 1048576);
    // Entity expansion is refused by the streaming reader.
    const QByteArray laughs = "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><worksheet><sheetData><row><c t=\"str\"><v>&e;&e;&e;&e;</v></c>"
                              "</row></sheetData></worksheet>";
    // Fully expanded, entity e has 20 times 10^4, or 200,000 characters, and the cell names it
    // four times. Either a refusal as corrupt or a text far below that length passes.
    try {
        const auto result = parseXlsx(xlsx({}, {}, {}, {{"xl/worksheets/sheet1.xml", laughs}}));
        for (const auto& sheet : result.sheets) {
            for (const auto& c : sheet.cells) {
                EXPECT_LT(c.text.size(), 100000);
            }
        }
    } catch (const OfficePreviewException& error) {
        EXPECT_EQ(error.problem(), OfficePreviewProblem::corrupt);
    }
}

TEST(XlsxReader, CellBudgets)
{
    // Each of the six sheets has 250,000 cells. One sheet may keep 200,000, and the first five use
    // up a budget of one million for the whole workbook, so the sixth gets none. The rows are
    // shared text, built once and put into each part.
    QByteArray rows = "<sheetData>";
    for (int r = 1; r <= 250000; ++r) {
        rows += "<row><c><v>1</v></c></row>";
    }
    rows += "</sheetData><mergeCells><mergeCell ref=\"A1:A2\"/></mergeCells>";
    QByteArray sheets, rels, workbook = "<workbook><sheets>";
    ZipParts parts;
    // The sheets carry no relationship ids, so their parts are found by the default name with the
    // sheet's number.
    for (int i = 1; i <= 6; ++i) {
        workbook += "<sheet name=\"S" + QByteArray::number(i) + "\"/>";
        parts.append({"xl/worksheets/sheet" + QString::number(i) + ".xml", "<worksheet>" + rows + "</worksheet>"});
    }
    parts.append({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    const SpreadsheetDocument document = parseXlsx(makeZip(parts));
    ASSERT_EQ(document.sheets.size(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(document.sheets[i].cells.size(), 200000);
        EXPECT_TRUE(document.sheets[i].truncated);
        EXPECT_TRUE(document.sheets[i].merges.isEmpty());
    }
    // The sheet past the budget stays in the list, empty and marked truncated, instead of
    // vanishing from the workbook.
    EXPECT_TRUE(document.sheets[5].cells.isEmpty());
    EXPECT_TRUE(document.sheets[5].truncated);
}

class WorkbookLoading : public TempDirTest {};

// Both files hold the same xlsx bytes, so a difference in the outcome comes from the name. What
// counts is the last suffix, in either case: book.ods.xlsx loads, while Book.ODS goes to the other
// reader and is corrupt.
TEST_F(WorkbookLoading, TheNameChoosesTheReader)
{
    const QByteArray book = xlsx("<sheetData><row><c><v>7</v></c></row></sheetData>");
    for (const char* name : {"book.ods.xlsx", "Book.ODS"}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(book);
    }
    EXPECT_EQ(runTask(loadSpreadsheetInIsolate(path("book.ods.xlsx"))).sheets[0].cellAt(0, 0)->text, "7");
    try {
        runTask(loadSpreadsheetInIsolate(path("Book.ODS")));
        FAIL();
    } catch (const OfficePreviewException& error) {
        EXPECT_EQ(error.problem(), OfficePreviewProblem::corrupt);
    }
}

TEST_F(WorkbookLoading, DamagedSharedStringsCutTheSheetsThatLostText)
{
    // The table breaks off inside its second string; "s" cells name 0 and
    // then the given index.
    const QByteArray damaged = "<si><t>kept</t></si><si><t>lost</t><<</si><si><t>never read</t></si>";
    struct Case {
        const char* name;
        QByteArray shared;
        QByteArray secondIndex;
        bool truncated;
    };
    // The second string breaks off, so index 1 lost its text and index 2 was not reached; both cut
    // the sheet. A sheet that uses just string 0 lost nothing and stays whole. With an intact
    // table, an index past its end is a fault of the cell, not lost text, so that sheet is not cut
    // either.
    const Case cases[] = {
        {"lost string", damaged, "1", true},
        {"string past the damage", damaged, "2", true},
        {"only strings read before the damage", damaged, "0", false},
        {"intact table, index past its end", "<si><t>kept</t></si>", "5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("book.xlsx"));
        QFile out(file);
        // The cases share one path, so the file is emptied before each write.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(xlsx("<sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>" + c.secondIndex
                           + "</v></c><c r=\"C1\"><v>3</v></c></row></sheetData>"
                             "<mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>",
                       c.shared));
        // The file must be closed before loading, or the last bytes could still sit in the buffer.
        out.close();
        const SpreadsheetDocument document = runTask(loadSpreadsheetInIsolate(file));
        ASSERT_EQ(document.sheets.size(), 1);
        const SheetData& sheet = document.sheets[0];
        EXPECT_EQ(sheet.cellAt(0, 0)->text, "kept");
        // C1 comes after the cell that lost its text and is still read, so the cut does not stop
        // at the first missing string.
        EXPECT_EQ(sheet.cellAt(0, 2)->text, "3");
        EXPECT_EQ(sheet.truncated, c.truncated);
        EXPECT_EQ(sheet.merges.isEmpty(), c.truncated); // a cut sheet keeps no merges
    }
}

} // namespace
} // namespace orvel
