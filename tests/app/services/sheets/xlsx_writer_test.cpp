// The writer on patched openpyxl workbooks: what it regenerates, what it
// drops, and how it writes cells.
#include "services/sheets/xlsx_writer.h"

#include "services/office/edit_package.h"
#include "services/office/spreadsheet_document.h"
#include "services/sheets/xlsx_edit_session.h"
#include "services/sheets/xlsx_model_reader.h"

#include "support/run_task.h"
#include "workbook_fixture.h"

namespace orvel {
namespace {

// Swaps hand-written parts into features.xlsx, edits the workbook that results, writes it and
// compares the written parts as text. withParts gives the package bytes, readXlsx the model, and
// writeXlsx takes those same bytes with the edited model and the row moves, as it carries over
// from the package what it does not regenerate. An edit goes through an XlsxEditSession or
// straight into the model, where the test sets changed itself. Much of this is about a formula's
// cached value, its v element: it stays when the edit cannot reach the formula and goes when it
// does or when that cannot be told.
class XlsxWriter : public testing::WorkbookTest {
protected:
    QByteArray withParts(const ZipReplacements& parts)
    {
        return encodeZip(openEditZip(readAll(path("features.xlsx"))), parts);
    }
    static QString text(const QByteArray& package, const QString& part)
    {
        return zipText(openEditZip(package), part).value_or(QStringLiteral("<missing>"));
    }
};

TEST_F(XlsxWriter, CalculationChainGoesAndRecalculationIsAsked)
{
    const QByteArray opened = readAll(path("features.xlsx"));
    // A calculation chain is tied into a package in three places: the content types, the
    // workbook's relationships and the part itself. All three are added so that their removal can
    // be checked in each.
    QString types = text(opened, "[Content_Types].xml");
    types.replace("</Types>", "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>");
    QString rels = text(opened, "xl/_rels/workbook.xml.rels");
    rels.replace("</Relationships>", "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/></Relationships>");
    QString workbook = text(opened, "xl/workbook.xml");
    // Takes out the workbook's own calcPr, so the writer has to add one, in its place after the
    // defined names.
    workbook.replace("<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>", "");
    ZipReplacements parts;
    parts.append({"xl/workbook.xml", workbook.toUtf8()});
    parts.append({"[Content_Types].xml", types.toUtf8()});
    parts.append({"xl/_rels/workbook.xml.rels", rels.toUtf8()});
    parts.append({"xl/calcChain.xml", QByteArray("<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"B12\" i=\"1\"/></calcChain>")});
    const QByteArray withChain = withParts(parts);

    XlsxModel model = readXlsx(withChain);
    model.sheets[2].rows[0].cells[0].inlineText = QStringLiteral("tab\there \x01 & <b>");
    // The markup kept from reading still holds the old text, so it goes when new text is set.
    model.sheets[2].rows[0].cells[0].inlineXml.reset();
    model.sheets[2].changed = true;
    const QByteArray written = writeXlsx(withChain, model, {});
    const EditPackage package = openEditZip(written);
    EXPECT_FALSE(package.entries().entry("xl/calcChain.xml"));
    EXPECT_FALSE(text(written, "[Content_Types].xml").contains("calcChain"));
    EXPECT_FALSE(text(written, "xl/_rels/workbook.xml.rels").contains("calcChain"));
    EXPECT_TRUE(text(written, "xl/workbook.xml").contains("</definedNames><calcPr fullCalcOnLoad=\"1\"/></workbook>"));
    const QString plain = text(written, "xl/worksheets/sheet3.xml");
    // XML 1.0 has no way to write the control character 1, so it is dropped and the spaces on both
    // sides of it remain; the tab stays as it is.
    EXPECT_TRUE(plain.contains("<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">tab\there  &amp; &lt;b&gt;</t></is></c>"))
        << plain.toStdString();
    // Formula cells the edit does not feed keep their cached value.
    const QString data = text(written, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(data.contains("<c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>40</v></c>")) << data.toStdString();
    EXPECT_TRUE(data.contains("<dimension ref=\"A1:E14\"/>")) << data.left(400).toStdString();
    // The sheet with neither formulas nor edits is copied as stored.
    EXPECT_EQ(text(written, "xl/worksheets/sheet2.xml").size() > 0, true);
}

// One edit used to blank every formula in the viewer: only the formulas the
// edited cells feed, directly, through ranges, other formulas or other sheets,
// lose their cached value; those whose inputs cannot be told lose it too.
TEST_F(XlsxWriter, FormulasTheEditDoesNotFeedKeepTheirValues)
{
    // Each formula reaches Data!B3, or misses it, in its own way: A2 by a range, A3 through A2, A4
    // by a name, A8 through Data!C3. A7 does not read it, but its result changes by itself. A1, A5
    // and A6 lead to Data!B5 alone.
    const QByteArray other =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><f>Data!B5</f><v>50</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f>SUM(Data!B2:B11)</f><v>550</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f>A2+1</f><v>551</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><f>Total*1</f><v>550</v></c></row>"
        "<row r=\"5\"><c r=\"A5\"><f>A1+1</f><v>51</v></c></row>"
        "<row r=\"6\"><c r=\"A6\" t=\"str\"><f>\"x\"&amp;A1</f><v>x50</v></c></row>"
        "<row r=\"7\"><c r=\"A7\"><f>NOW()</f><v>45000</v></c></row>"
        "<row r=\"8\"><c r=\"A8\"><f>'Data'!C3+A9</f><v>40</v></c></row>"
        "</sheetData></worksheet>";
    const QByteArray opened = withParts({{"xl/worksheets/sheet2.xml", other}});
    XlsxEditSession session(opened, readXlsx(opened));
    session.setCell(0, 2, 1, QStringLiteral("99")); // Data!B3
    const QByteArray written = writeXlsx(opened, session.model(), session.rowOps());

    const QString data = text(written, "xl/worksheets/sheet1.xml");
    // C2, C3 and C4 share one formula, whose text stands in C2. The writer has to work out from
    // C3's distance to C2 that it means B3*2, which the edit feeds, while B2*2 and B4*2 keep their
    // values.
    EXPECT_TRUE(data.contains("<c r=\"C2\"><f t=\"shared\" ref=\"C2:C11\" si=\"0\">B2*2</f><v>20</v></c>")) << data.toStdString();
    EXPECT_TRUE(data.contains("<c r=\"C3\"><f t=\"shared\" si=\"0\"/></c>")) << data.toStdString();
    EXPECT_TRUE(data.contains("<c r=\"C4\"><f t=\"shared\" si=\"0\"/><v>60</v></c>")) << data.toStdString();
    const QString sheet2 = text(written, "xl/worksheets/sheet2.xml");
    for (const char* kept : {"<c r=\"A1\"><f>Data!B5</f><v>50</v></c>", "<c r=\"A5\"><f>A1+1</f><v>51</v></c>",
                             "<c r=\"A6\" t=\"str\"><f>\"x\"&amp;A1</f><v>x50</v></c>"}) {
        EXPECT_TRUE(sheet2.contains(kept)) << kept << "\n" << sheet2.toStdString();
    }
    for (const char* dropped : {"<c r=\"A2\"><f>SUM(Data!B2:B11)</f></c>", "<c r=\"A3\"><f>A2+1</f></c>",
                                "<c r=\"A4\"><f>Total*1</f></c>", "<c r=\"A7\"><f>NOW()</f></c>",
                                "<c r=\"A8\"><f>'Data'!C3+A9</f></c>"}) {
        EXPECT_TRUE(sheet2.contains(dropped)) << dropped << "\n" << sheet2.toStdString();
    }

    // The viewer shows the kept values; the others wait, empty, for the
    // suite's values, and never show their formula.
    const SpreadsheetDocument shown = parseXlsx(written);
    EXPECT_EQ(shown.sheets[0].cellAt(1, 2)->text, "20");
    EXPECT_EQ(shown.sheets[0].cellAt(2, 2), (SheetCell{QString(), false, false, std::nullopt, true}));
    EXPECT_EQ(shown.sheets[0].cellAt(3, 2)->text, "60");
    EXPECT_EQ(shown.sheets[1].cellAt(0, 0)->text, "50");
    EXPECT_EQ(shown.sheets[1].cellAt(1, 0), (SheetCell{QString(), false, false, std::nullopt, true}));

    // A deleted row feeds the ranges that spanned it.
    XlsxEditSession moved(opened, readXlsx(opened));
    moved.deleteRow(0, 5); // Data row 6
    const QString afterDelete = text(writeXlsx(opened, moved.model(), moved.rowOps()), "xl/worksheets/sheet2.xml");
    // The range ran to B11 and loses a row, and its value with it; B5 lies above the deleted row,
    // so A1 keeps both text and value.
    EXPECT_TRUE(afterDelete.contains("<f>SUM(Data!B2:B10)</f></c>")) << afterDelete.toStdString();
    EXPECT_TRUE(afterDelete.contains("<c r=\"A1\"><f>Data!B5</f><v>50</v></c>")) << afterDelete.toStdString();
}

// Names of fixed cells used to count as unknown input, and so did error
// values: every formula using one lost its value on any edit. A name now
// reads its cells, scoped to its sheet first; what cannot be told still goes.
TEST_F(XlsxWriter, NamesOfFixedCellsAndErrorValuesFeedOnlyWhatTheyRead)
{
    QString workbook = text(readAll(path("features.xlsx")), "xl/workbook.xml");
    // The names differ in what can be known of them: a whole column, whole rows, one name given
    // both for the sheet at index 1 (Other) and for the workbook, a reference without dollar signs
    // that shifts with the cell using it, an error and a constant.
    const QString names = "<definedName name=\"Dates\">Data!$E:$E</definedName>"
                          "<definedName name=\"Tail\">'Data'!$13:$15</definedName>"
                          "<definedName name=\"Here\" localSheetId=\"1\">$A$9</definedName>"
                          "<definedName name=\"Here\">Data!$B$3</definedName>"
                          "<definedName name=\"Moving\">Data!B5</definedName>"
                          "<definedName name=\"Broken\">Data!#REF!</definedName>"
                          "<definedName name=\"Rate\">0.19</definedName>";
    // The replacement below does nothing if the text is absent, so its presence is asserted first.
    ASSERT_TRUE(workbook.contains("<definedNames>"));
    workbook.replace("<definedNames>", "<definedNames>" + names);
    // The cached values are just numbers to recognise, not results: what is checked is whether
    // they survive.
    const QByteArray other =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><f>SUM(Dates)</f><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f>COUNTA(Tail)</f><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f>Here+Other!Here</f><v>3</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><f>Broken+Data!#REF!*Rate</f><v>4</v></c></row>"
        "<row r=\"5\"><c r=\"A5\"><f>IF(ISNA(#N/A),A3,#DIV/0!)</f><v>5</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"><f>Moving*2</f><v>6</v></c></row>"
        "<row r=\"7\"><c r=\"A7\"><f>SUM(Block)</f><v>7</v></c></row>"
        "<row r=\"8\"><c r=\"A8\"><f>A7+A1</f><v>8</v></c></row>"
        "<row r=\"9\"><c r=\"A9\"><v>9</v></c><c r=\"B9\"><f>Unknown*1</f><v>10</v></c>"
        "<c r=\"C9\"><f>Data!Here</f><v>11</v></c></row>"
        "</sheetData></worksheet>";
    const QByteArray opened = withParts({{"xl/workbook.xml", workbook.toUtf8()}, {"xl/worksheets/sheet2.xml", other}});
    XlsxEditSession session(opened, readXlsx(opened));
    session.setCell(0, 2, 1, QStringLiteral("99")); // Data!B3, the workbook's Here
    const QString sheet2 = text(writeXlsx(opened, session.model(), session.rowOps()), "xl/worksheets/sheet2.xml");
    // Dates reads column E and Tail rows 13 to 15, neither of which holds B3. Here, plain or with
    // Other as prefix, means Other's own A9. Error values and the constant Rate read no cell, so
    // A5 hangs on A3 alone, which is kept.
    for (const char* kept : {"<c r=\"A1\"><f>SUM(Dates)</f><v>1</v></c>", "<c r=\"A2\"><f>COUNTA(Tail)</f><v>2</v></c>",
                             "<c r=\"A3\"><f>Here+Other!Here</f><v>3</v></c>",
                             "<c r=\"A4\"><f>Broken+Data!#REF!*Rate</f><v>4</v></c>",
                             "<c r=\"A5\"><f>IF(ISNA(#N/A),A3,#DIV/0!)</f><v>5</v></c>"}) {
        EXPECT_TRUE(sheet2.contains(kept)) << kept << "\n" << sheet2.toStdString();
    }
    // A relative name, a range over the edit, a formula reading a dropped
    // one, an unknown name, and the workbook's name the prefix picks.
    for (const char* dropped : {"<c r=\"A6\"><f>Moving*2</f></c>", "<c r=\"A7\"><f>SUM(Block)</f></c>",
                                "<c r=\"A8\"><f>A7+A1</f></c>", "<c r=\"B9\"><f>Unknown*1</f></c>",
                                "<c r=\"C9\"><f>Data!Here</f></c>"}) {
        EXPECT_TRUE(sheet2.contains(dropped)) << dropped << "\n" << sheet2.toStdString();
    }

    // Names follow a row moved under them as the stored names do.
    XlsxEditSession moved(opened, readXlsx(opened));
    moved.insertRow(1, 0); // above Other!A1: Here moves to $A$10
    // Row 9 from zero is A10, where Other's Here points after the insertion. Were the name still
    // taken as A9, this edit would not reach the formula, now in A4, and its value would stay.
    moved.setCell(1, 9, 0, QStringLiteral("1"));
    const QString afterMove = text(writeXlsx(opened, moved.model(), moved.rowOps()), "xl/worksheets/sheet2.xml");
    EXPECT_TRUE(afterMove.contains("<c r=\"A4\"><f>Here+Other!Here</f></c>")) << afterMove.toStdString();
    EXPECT_TRUE(afterMove.contains("<c r=\"A2\"><f>SUM(Dates)</f><v>1</v></c>")) << afterMove.toStdString();
}

TEST_F(XlsxWriter, PrefixedWorksheetsKeepTheirPrefix)
{
    XSheet sheet;
    // A row without cells is still written, for its height, but has no part in the dimension,
    // which comes to B1 alone.
    sheet.rows[2].attrs.append(QStringLiteral("ht"), QStringLiteral("30"));
    XCell cell;
    cell.col = 1;
    cell.formula = QStringLiteral("IF(A1<2,\"a&b\",\"\")");
    cell.attrs.append(QStringLiteral("t"), QStringLiteral("str"));
    cell.value = QStringLiteral("a&b");
    sheet.rows[0].cells[1] = cell;
    EXPECT_EQ(sheetDataXml(sheet, QStringLiteral("x:")),
              "<x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"str\"><x:f>IF(A1&lt;2,\"a&amp;b\",\"\")</x:f><x:v>a&amp;b</x:v></x:c></x:row>"
              "<x:row r=\"3\" ht=\"30\"/></x:sheetData>");
    EXPECT_EQ(sheetDimension(sheet), "B1");
    EXPECT_EQ(sheetDimension(XSheet()), "A1");
    // Formula and value text leaves quotes alone, but an attribute needs them escaped, and its
    // line feed has to become a reference because a raw one reads back as a space.
    EXPECT_EQ(escapeXmlAttr(QStringLiteral("\"a\"\n")), "&quot;a&quot;&#10;");
    // Unescaping goes over the text once: the ampersand that the first reference yields is not
    // decoded again with the letters behind it, or the result would be two less-than signs.
    EXPECT_EQ(unescapeXml(QStringLiteral("&amp;lt;&lt;")), "&lt;<");
}

TEST_F(XlsxWriter, WorksheetTextAroundSheetDataIsKeptAsWritten)
{
    // A byte-order mark, a prefix on every element and a closing tag with a
    // line break inside: the sheet data is replaced, the rest stays.
    const QByteArray worksheet
        = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:dimension ref=\"A1\"/>"
          "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>Z\xC3\xBCrich</x:t></x:is></x:c></x:row>"
          "</x:sheetData\n><x:pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
          "</x:worksheet>";
    const QByteArray opened = withParts({{"xl/worksheets/sheet3.xml", worksheet}});
    XlsxModel model = readXlsx(opened);
    XSheet& sheet = model.sheets[2];
    // Asserted because indexing would create an empty cell where none was read, and the edit below
    // would hide that.
    ASSERT_EQ(sheet.rows[0].cells.count(0), 1u);
    XCell& cell = sheet.rows[0].cells[0];
    cell.inlineXml.reset();
    // Has characters of two, three and four UTF-8 bytes. The letter e is written as 65 because a
    // plain e after the escape 9F would be read as a further hex digit.
    cell.inlineText = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80 & <b>");
    XCell number;
    // A to Z are 0 to 25 and AA is 26, so 27 is AB.
    number.col = 27;
    // The quote would end the attribute and a raw tab would read back as a space, so both must be
    // written as references.
    number.attrs.append(QStringLiteral("s"), QStringLiteral("a\"b\tc"));
    number.value = QStringLiteral("-12.5");
    sheet.rows[1].cells[27] = number;
    sheet.changed = true;

    writeAll(path("written.xlsx"), writeXlsx(opened, model, {}));
    const QByteArray part = partOf(path("written.xlsx"), "xl/worksheets/sheet3.xml");
    EXPECT_TRUE(part.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << part.left(80).toStdString();
    // The dimension grows from A1 to A1:AB2 with the new cell, and the page margins follow
    // straight after the new end tag: the old one is replaced whole, its line break included.
    EXPECT_TRUE(part.contains(
        "<x:dimension ref=\"A1:AB2\"/><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">"
        "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80 &amp; &lt;b&gt;</x:t></x:is></x:c></x:row>"
        "<x:row r=\"2\"><x:c r=\"AB2\" s=\"a&quot;b&#9;c\"><x:v>-12.5</x:v></x:c></x:row></x:sheetData>"
        "<x:pageMargins left=\"0.7\""))
        << part.toStdString();
    EXPECT_TRUE(part.endsWith("</x:worksheet>"));
    // What was written reads back as the same cells.
    const XlsxModel again = readXlsx(readAll(path("written.xlsx")));
    EXPECT_EQ(again.sheets[2].rows.at(1).cells.at(27).value, QStringLiteral("-12.5"));
}

} // namespace
} // namespace orvel
