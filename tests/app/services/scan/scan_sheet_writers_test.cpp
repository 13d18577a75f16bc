/*
 * Covers the writers that turn rows of QVariant cells into CSV text and XLSX bytes. The small
 * steps are checked first: guarding and quoting a CSV cell, cleaning text for XML, sheet names and
 * column letters. Whole workbooks are then built in memory, unpacked again and their XML compared
 * as text, so a change in attribute order or number format shows up here even if spreadsheet
 * programs would accept it.
 */
#include "services/scan/scan_sheet_writers.h"

#include "zip/zip_archive.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

QString sheetPartOf(const QByteArray& xlsx, const char* name)
{
    const ZipArchive archive = ZipArchive::fromBytes(std::span<const char>(xlsx.constData(), size_t(xlsx.size())));
    const std::optional<std::uint64_t> index = archive.find(name);
    if (!index) {
        // A missing part reads as an empty string, so checks for contained text fail instead of
        // the helper stopping the test.
        return {};
    }
    const std::string bytes = archive.read(*index, 1 << 24);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

TEST(ScanSheetWritersTest, CsvCellsAreGuardedAndQuoted)
{
    // A leading =, @, tab or carriage return gets an apostrophe so that the cell is not run as a
    // formula. Plus and minus get it only if the rest does not look like a number: "+49 30
    // 1234567" and a lone "-" stay, "+x" and "--" do not. The guard comes before the quoting,
    // which puts the apostrophe inside the quotes of "\rx".
    const std::pair<QVariant, const char*> cases[] = {
        {QStringLiteral("=SUM(A1)"), "'=SUM(A1)"},
        {QStringLiteral("@home"), "'@home"},
        {QStringLiteral("+49 30 1234567"), "+49 30 1234567"},
        {QStringLiteral("-5"), "-5"},
        {QStringLiteral("+x"), "'+x"},
        {QStringLiteral("--"), "'--"},
        {QStringLiteral("-"), "-"},
        {QStringLiteral("\tx"), "'\tx"},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("\rx"), "\"'\rx\""},
        {QString(), ""},
        {QVariant(), ""},
        {3, "3"},
        {3.5, "3.5"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(csvCell(value), QString::fromUtf8(expected)) << expected;
    }
    // No rows and one empty row give the same single line break.
    EXPECT_EQ(buildCsv({}), QStringLiteral("\r\n"));
    EXPECT_EQ(buildCsv({SheetRow{}}), QStringLiteral("\r\n"));
    EXPECT_EQ(buildCsv({{QStringLiteral("a"), 2}, {QStringLiteral("b,c")}}), QStringLiteral("a,2\r\n\"b,c\"\r\n"));
}

TEST(ScanSheetWritersTest, NamesAndTextForXml)
{
    using sheet_writers::sheetName;
    using sheet_writers::xmlText;
    // Characters a sheet name may not hold become underscores one for one, a name with nothing
    // left falls back to Sheet1, and 31 characters is Excel's limit.
    EXPECT_EQ(sheetName(QStringLiteral("Q1/Q2: Costs")), QStringLiteral("Q1_Q2_ Costs"));
    EXPECT_EQ(sheetName(QStringLiteral("'''")), QStringLiteral("Sheet1"));
    EXPECT_EQ(sheetName(QString(40, QLatin1Char('a'))), QString(31, QLatin1Char('a')));
    // U+0001 and U+FFFE are not allowed in XML 1.0 and would make the whole part unreadable.
    EXPECT_EQ(xmlText(QString::fromUtf8("a\x01" "b\xef\xbf\xbe" "c\t\n\r")), QStringLiteral("abc\t\n\r"));
    EXPECT_EQ(xmlText(QString::fromUtf8("\xf0\x9f\x98\x80")), QString::fromUtf8("\xf0\x9f\x98\x80"));
    // Half of a surrogate pair is dropped, while the complete pair of the emoji above must
    // survive.
    EXPECT_EQ(xmlText(QString(1, QChar(0xD800)) + QLatin1Char('x')), QStringLiteral("x"));
    EXPECT_EQ(xmlText(QStringLiteral("a<b & 'c' \"d\">")), QStringLiteral("a&lt;b &amp; 'c' &quot;d&quot;&gt;"));
    // Excel holds at most 32767 characters in a cell.
    EXPECT_EQ(xmlText(QString(40000, QLatin1Char('x'))).size(), 32767);
    EXPECT_EQ(sheet_writers::columnLetters(1), QStringLiteral("A"));
    EXPECT_EQ(sheet_writers::columnLetters(26), QStringLiteral("Z"));
    // The letters have no zero, so 26 is Z and 27 is AA; 702 is ZZ, which makes 703 the first name
    // of three letters.
    EXPECT_EQ(sheet_writers::columnLetters(27), QStringLiteral("AA"));
    EXPECT_EQ(sheet_writers::columnLetters(703), QStringLiteral("AAA"));
}

TEST(ScanSheetWritersTest, WorkbookSheetCellsAndStyles)
{
    const QByteArray xlsx = buildXlsx({{QStringLiteral("Head"), QStringLiteral("x")},
                                       {},
                                       {QStringLiteral("text"), QVariant(), 2, 3.0, 12.5, QString()}},
                                      {}, QStringLiteral("Cards"));
    const QString sheet = sheetPartOf(xlsx, "xl/worksheets/sheet1.xml");
    // This would also hold for a missing part; the endsWith check after it proves that the sheet
    // was found.
    EXPECT_FALSE(sheet.contains(QStringLiteral("<cols>")));
    EXPECT_TRUE(sheet.endsWith(QStringLiteral("</sheetData></worksheet>")));
    EXPECT_TRUE(sheet.contains(QStringLiteral(
        "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Head</t></is></c>")));
    // An empty row is still written, so the row after it keeps the number 3. In that row the
    // invalid QVariant gives no B3 at all, whereas the null QString gives F3 with an empty text.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<row r=\"2\"></row>")));
    EXPECT_TRUE(sheet.contains(QStringLiteral(
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">text</t></is></c>"
        "<c r=\"C3\"><v>2</v></c><c r=\"D3\"><v>3.0</v></c><c r=\"E3\"><v>12.5</v></c>"
        "<c r=\"F3\" t=\"inlineStr\"><is><t xml:space=\"preserve\"></t></is></c></row>")))
        << sheet.toStdString();
    EXPECT_TRUE(sheetPartOf(xlsx, "xl/workbook.xml").contains(QStringLiteral("<sheet name=\"Cards\" sheetId=\"1\" r:id=\"rId1\"/>")));
    EXPECT_TRUE(sheetPartOf(xlsx, "[Content_Types].xml").startsWith(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types")));
    EXPECT_FALSE(sheetPartOf(xlsx, "xl/styles.xml").isEmpty());
    EXPECT_FALSE(sheetPartOf(xlsx, "_rels/.rels").isEmpty());
    EXPECT_FALSE(sheetPartOf(xlsx, "xl/_rels/workbook.xml.rels").isEmpty());

    // Two widths for a single filled column show that the cols element follows the widths and not
    // the cells.
    const QString widths = sheetPartOf(buildXlsx({{1}}, {22, 8.5}, QStringLiteral("S"), {}), "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(widths.contains(QStringLiteral("<cols><col min=\"1\" max=\"1\" width=\"22.0\" customWidth=\"1\"/>"
                                               "<col min=\"2\" max=\"2\" width=\"8.5\" customWidth=\"1\"/></cols>")));
    EXPECT_TRUE(widths.contains(QStringLiteral("<c r=\"A1\"><v>1</v></c>")));
}

} // namespace
