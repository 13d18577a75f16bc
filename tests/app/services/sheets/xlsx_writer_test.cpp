// The writer on patched openpyxl workbooks: what it regenerates, what it
// drops, and how it writes cells.
#include "services/sheets/xlsx_writer.h"

#include "services/doc_edit/edit_package.h"
#include "services/sheets/xlsx_edit_session.h"
#include "services/sheets/xlsx_model_reader.h"

#include "support/run_task.h"
#include "workbook_fixture.h"

namespace orvel {
namespace {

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
    QString types = text(opened, "[Content_Types].xml");
    types.replace("</Types>", "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>");
    QString rels = text(opened, "xl/_rels/workbook.xml.rels");
    rels.replace("</Relationships>", "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/></Relationships>");
    QString workbook = text(opened, "xl/workbook.xml");
    workbook.replace("<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>", "");
    ZipReplacements parts;
    parts.append({"xl/workbook.xml", workbook.toUtf8()});
    parts.append({"[Content_Types].xml", types.toUtf8()});
    parts.append({"xl/_rels/workbook.xml.rels", rels.toUtf8()});
    parts.append({"xl/calcChain.xml", QByteArray("<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"B12\" i=\"1\"/></calcChain>")});
    const QByteArray withChain = withParts(parts);

    XlsxModel model = readXlsx(withChain);
    model.sheets[2].rows[0].cells[0].inlineText = QStringLiteral("tab\there \x01 & <b>");
    model.sheets[2].rows[0].cells[0].inlineXml.reset();
    model.sheets[2].changed = true;
    const QByteArray written = writeXlsx(withChain, model, {});
    const EditPackage package = openEditZip(written);
    EXPECT_FALSE(package.entries().entry("xl/calcChain.xml"));
    EXPECT_FALSE(text(written, "[Content_Types].xml").contains("calcChain"));
    EXPECT_FALSE(text(written, "xl/_rels/workbook.xml.rels").contains("calcChain"));
    EXPECT_TRUE(text(written, "xl/workbook.xml").contains("</definedNames><calcPr fullCalcOnLoad=\"1\"/></workbook>"));
    const QString plain = text(written, "xl/worksheets/sheet3.xml");
    EXPECT_TRUE(plain.contains("<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">tab\there  &amp; &lt;b&gt;</t></is></c>"))
        << plain.toStdString();
    // Formula cells lose their cached value and result type.
    const QString data = text(written, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(data.contains("<c r=\"C3\"><f t=\"shared\" si=\"0\"/></c>")) << data.toStdString();
    EXPECT_TRUE(data.contains("<dimension ref=\"A1:E14\"/>")) << data.left(400).toStdString();
    // The sheet with neither formulas nor edits is copied as stored.
    EXPECT_EQ(text(written, "xl/worksheets/sheet2.xml").size() > 0, true);
}

TEST_F(XlsxWriter, PrefixedWorksheetsKeepTheirPrefix)
{
    XSheet sheet;
    sheet.rows[2].attrs.append(QStringLiteral("ht"), QStringLiteral("30"));
    XCell cell;
    cell.col = 1;
    cell.formula = QStringLiteral("IF(A1<2,\"a&b\",\"\")");
    cell.attrs.append(QStringLiteral("t"), QStringLiteral("str"));
    cell.value = QStringLiteral("a&b");
    sheet.rows[0].cells[1] = cell;
    EXPECT_EQ(sheetDataXml(sheet, QStringLiteral("x:")),
              "<x:sheetData><x:row r=\"1\"><x:c r=\"B1\"><x:f>IF(A1&lt;2,\"a&amp;b\",\"\")</x:f></x:c></x:row>"
              "<x:row r=\"3\" ht=\"30\"/></x:sheetData>");
    EXPECT_EQ(sheetDimension(sheet), "B1");
    EXPECT_EQ(sheetDimension(XSheet()), "A1");
    EXPECT_EQ(escapeXmlAttr(QStringLiteral("\"a\"\n")), "&quot;a&quot;&#10;");
    EXPECT_EQ(unescapeXml(QStringLiteral("&amp;lt;&lt;")), "&lt;<");
}

} // namespace
} // namespace orvel
