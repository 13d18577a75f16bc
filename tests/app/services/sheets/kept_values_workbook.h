/*
 * Builds in memory a one-sheet xlsx package in which each formula carries a cached value beside
 * it. Those values are plain literals that nothing here calculates, so changing an input means
 * changing by hand the results that rest on it. B1 feeds F1, B7 and E2 directly and D3 through E2,
 * while C2, D2, G2 and C3 do not depend on it. The other workbook is named only inside formulas,
 * so its results exist here just as cached values.
 */
#pragma once
// A workbook zipped from XML strings with the cached values a suite writes:
// B1 71 fed into F1 (=100+B1, 171) and B7 (=200+B1, 271); C2 reads another
// workbook ("Hello!"), D2 its own row (142), E2 another workbook and B1 (10),
// G2 another workbook (8), C3 the table Sales in H5:I8 (60), D3 E2 (20).
#include "app/services/office/office_fixture.h"

namespace orvel::testing {

// Being defined in a header, the function must be inline, or two sources including it would each
// define it and the link would fail. Each call builds the same content, so a caller can compare a
// saved copy with what it opened.
inline QByteArray keptValuesWorkbook()
{
    const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // Default namespace of the .rels parts; the workbook, table and worksheet parts use the one in
    // main instead.
    const QByteArray relsNs = "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
    // A prefix that must keep its final slash: officeDocument, worksheet or table is appended to
    // it to give the full relationship type.
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // A reader goes from _rels/.rels to the workbook, then to sheet1, then through tablePart to
    // table1. rId1 can serve at every step because an id is local to its own .rels part. The
    // header texts in H5 and I5 must equal the tableColumn names Item and Amount. Rows 6 to 8 hold
    // the data, so SUM(Sales[Amount]) is 10+20+30 = 60.
    return testing::makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/tables/table1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml\"/>"
         "</Types>"},
        {QStringLiteral("_rels/.rels"),
         "<Relationships " + relsNs + "><Relationship Id=\"rId1\" Type=\"" + type
             + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<workbook " + main
             + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships " + relsNs + "><Relationship Id=\"rId1\" Type=\"" + type
             + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
         "<Relationships " + relsNs + "><Relationship Id=\"rId1\" Type=\"" + type
             + "table\" Target=\"../tables/table1.xml\"/></Relationships>"},
        {QStringLiteral("xl/tables/table1.xml"),
         "<table " + main
             + " id=\"1\" name=\"Sales\" displayName=\"Sales\" ref=\"H5:I8\"><autoFilter ref=\"H5:I8\"/>"
               "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Item\"/><tableColumn id=\"2\" name=\"Amount\"/>"
               "</tableColumns><tableStyleInfo name=\"TableStyleLight1\"/></table>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<worksheet " + main
             + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>"
               "<row r=\"1\"><c r=\"B1\"><v>71</v></c><c r=\"F1\"><f>100+B1</f><v>171</v></c></row>"
               "<row r=\"2\"><c r=\"C2\" t=\"str\"><f>[1]Sheet1!A1</f><v>Hello!</v></c><c "
               "r=\"D2\"><f>ROW()*71</f><v>142</v></c>"
               "<c r=\"E2\"><f>'[other.xlsx]Sheet1'!A1+B1</f><v>10</v></c><c "
               "r=\"G2\"><f>[other.xlsx]Sheet1!A2*2</f><v>8</v></c></row>"
               "<row r=\"3\"><c r=\"C3\"><f>SUM(Sales[Amount])</f><v>60</v></c><c "
               "r=\"D3\"><f>E2*2</f><v>20</v></c></row>"
               "<row r=\"5\"><c r=\"H5\" t=\"inlineStr\"><is><t>Item</t></is></c><c r=\"I5\" "
               "t=\"inlineStr\"><is><t>Amount</t></is></c></row>"
               "<row r=\"6\"><c r=\"H6\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"I6\"><v>10</v></c></row>"
               "<row r=\"7\"><c r=\"B7\"><f>200+B1</f><v>271</v></c><c r=\"H7\" "
               "t=\"inlineStr\"><is><t>b</t></is></c><c r=\"I7\"><v>20</v></c></row>"
               "<row r=\"8\"><c r=\"H8\" t=\"inlineStr\"><is><t>c</t></is></c><c r=\"I8\"><v>30</v></c></row>"
               "</sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts></worksheet>"},
    });
}

} // namespace orvel::testing
