/*
 * Checks how large a grid and how deeply nested a set of tables an office package claims, and
 * whether those claims put it over the conversion bounds. Small packages are built in memory,
 * written to a temporary folder, and measured from disk by packageClaims, whose result is compared
 * with an expected area and nesting. The first test varies the content of the parts, the second
 * the way relationships lead to them. overConversionBounds is then asked about some of the same
 * files, so both functions have to agree on them.
 */
#include "office_fixture.h"
#include "services/office/conversion_bounds.h"

#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace orvel::testing;

class ConversionBounds : public TempDirTest {
protected:
    // Returns the full path for the functions under test. The local QFile closes as it goes out of
    // scope, so the bytes are flushed before the caller reads them. The open is checked with
    // EXPECT because a GoogleTest ASSERT cannot be used in a function that returns a value.
    // Writing a name again replaces the earlier file.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }
};

// Takes only the rows: the sheet's own table element is added here, which is why a plain ODS sheet
// is expected at nesting 1 and an XLSX sheet at 0.
QByteArray odsOfTable(const QByteArray& table)
{
    return makeZip({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                    {QStringLiteral("content.xml"),
                     odfContent("<office:spreadsheet><table:table table:name=\"S\">" + table
                                + "</table:table></office:spreadsheet>")}});
}

// What a package claims is what the suite would lay out: content, spans and
// declared sizes count, and what only styles the grid (an empty cell, the
// repeated empty rows and cells the suite itself writes) does not.
TEST_F(ConversionBounds, MeasuresWhatTheSuiteWouldLayOut)
{
    const QByteArray lastRows = "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
                                "table:number-columns-repeated=\"1024\"/></table:table-row>";
    // Area is the last filled column times the last filled row, counted from A1. In implicit.xlsx
    // the row after row 3 is row 4 and its third cell is C4, so 3 columns by 4 rows give 12. In
    // repeated.ods 2 columns by 3 rows give 6, and the empty rows after them add nothing.
    const struct {
        const char* name;
        QByteArray bytes;
        // Needs 64 bits: a full grid is 16384 x 1048576 = 17179869184 cells.
        qint64 area;
        int nesting;
    } cases[] = {
        {"styled.xlsx",
         xlsx("<sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"XFD2\" s=\"3\"/></row></sheetData>"), 4, 0},
        // Cells without references follow the one before; prefixes do not matter.
        {"implicit.xlsx",
         xlsx("<x:sheetData><x:row r=\"3\"><x:c><x:v>1</x:v></x:c><x:c><x:v>2</x:v></x:c></x:row>"
              "<x:row><x:c/><x:c/><x:c><x:v>3</x:v></x:c></x:row></x:sheetData>"),
         4 * 3, 0},
        // A declared dimension is no content: the suite prints what is filled.
        {"dimension.xlsx",
         xlsx("<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
              "<row r=\"3\" s=\"2\" customFormat=\"1\"><c r=\"C3\"><f>A1</f></c><c r=\"XFD3\" s=\"2\"></c></row>"
              "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/></row></sheetData>"),
         3 * 3, 0},
        {"merged.ods",
         odsOfTable("<table:table-row><table:table-cell table:number-columns-spanned=\"16384\" "
                    "table:number-rows-spanned=\"1048576\"/></table:table-row>"),
         17179869184, 1},
        {"repeated.ods",
         odsOfTable("<table:table-row table:number-rows-repeated=\"3\"><table:table-cell "
                    "table:number-columns-repeated=\"2\"><text:p>x</text:p></table:table-cell></table:table-row>"
                    + lastRows),
         6, 1},
        {"nested.odt",
         odt("<table:table><table:table-row><table:table-cell><table:table><table:table-row><table:table-cell>"
             "<text:p>in</text:p></table:table-cell></table:table-row></table:table></table:table-cell>"
             "</table:table-row></table:table>"),
         1, 2},
        // Cut in the middle, as far as it goes.
        {"cut.docx", docxOfBody("<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc><w:p"), 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto claims = packageClaims(write(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(claims);
        EXPECT_EQ(claims->area, c.area);
        EXPECT_EQ(claims->tableNesting, c.nesting);
        EXPECT_FALSE(claims->unreadablePart);
    }
    EXPECT_FALSE(packageClaims(write(QStringLiteral("junk.xlsx"), "no package")));
    // Picks dimension.xlsx by its position, so a case inserted before it must move this index.
    EXPECT_FALSE(overConversionBounds(write(QStringLiteral("dimension.xlsx"), cases[2].bytes)));
    // A file that is no package yields no claims and is not reported as over the bounds either.
    EXPECT_FALSE(overConversionBounds(write(QStringLiteral("junk.xlsx"), "no package")));
}

// The suite opens what the relationships reach, wherever it lies and
// however its ZIP name is written; so are the parts measured, each once.
TEST_F(ConversionBounds, FollowsThePackagesRelationships)
{
    // One filled cell in the last corner claims the whole grid, so finding or missing this part
    // changes the area unmistakably.
    const QByteArray gridCorner =
        "<worksheet><sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData></worksheet>";
    QByteArray nested;
    for (int i = 0; i < 100; ++i) {
        // Each pass wraps the previous result in one more table, ending 100 deep.
        nested = "<w:tbl><w:tr><w:tc>" + nested + "</w:tc></w:tr></w:tbl>";
    }
    // Targets resolve against the folder of the part that names them: from book/main.xml,
    // "../grid/s%201.xml" becomes "grid/s 1.xml" once unescaped.
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 area;
        int nesting;
    } cases[] = {
        {"elsewhere.xlsx",
         packageWithRoot("book/main.xml",
                         {{QStringLiteral("book/main.xml"), "<workbook/>"},
                          {QStringLiteral("book/_rels/main.xml.rels"), relationshipsTo("../grid/s%201.xml")},
                          {QStringLiteral("grid/s 1.xml"), gridCorner}}),
         17179869184, 0},
        {"capitals.xlsx",
         packageWithRoot("xl/workbook.xml",
                         {{QStringLiteral("XL/Workbook.XML"), "<workbook/>"},
                          {QStringLiteral("XL/_RELS/WORKBOOK.XML.RELS"), relationshipsTo("/xl/./sheets/../sheet1.xml")},
                          {QStringLiteral("Xl/Sheet1.xml"), gridCorner}}),
         17179869184, 0},
        {"elsewhere.docx",
         packageWithRoot(
             "doc/body.xml",
             {{QStringLiteral("doc/body.xml"), "<w:document><w:body>" + nested + "</w:body></w:document>"}}),
         0, 100},
        // Only what is reached counts, and a part reached twice counts once.
        {"unreached.xlsx",
         packageWithRoot(
             "book.xml",
             {{QStringLiteral("book.xml"), "<workbook/>"},
              {QStringLiteral("_rels/book.xml.rels"),
               "<Relationships><Relationship Id=\"a\" Target=\"s.xml\"/><Relationship Id=\"b\" Target=\"./S.XML\"/>"
               "<Relationship Id=\"c\" Target=\"file:///etc/x.xml\" TargetMode=\"External\"/></Relationships>"},
              {QStringLiteral("s.xml"),
               "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c></row></sheetData></worksheet>"},
              {QStringLiteral("xl/worksheets/sheet9.xml"), gridCorner}}),
         4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        const auto claims = packageClaims(file);
        ASSERT_TRUE(claims);
        EXPECT_EQ(claims->area, c.area);
        EXPECT_EQ(claims->tableNesting, c.nesting);
        // The 4 only separates these cases and is not the real limit; dimension.xlsx passes above
        // with an area of 9.
        EXPECT_EQ(overConversionBounds(file).has_value(), c.area > 4 || c.nesting > 0);
    }
}

} // namespace
} // namespace orvel
