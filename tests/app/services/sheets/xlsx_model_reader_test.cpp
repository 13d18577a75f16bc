// The workbook reader on hand-written markup: what the streamed worksheet and
// shared strings give the model (references, line ends, runs, markup kept as
// written, shared attribute lists) and the malformed parts it refuses.
#include "services/sheets/xlsx_model_reader.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_package.h"

#include "workbook_fixture.h"

namespace orvel {
namespace {

// Feeds hand-written rows to the reader and checks the maps of rows and cells it fills. sheetOf
// wraps the rows in these two constants and calls readSheetRows; the last test goes through
// readXlsx on a whole package, so shared strings and byte decoding take part as well. Map keys
// count from zero while the markup counts from one, so a row numbered 2 is found at key 1. Long
// readings of the same rows are compared by turning each sheet into text with describe.
const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const QByteArray tail = "</sheetData></worksheet>";

// The joined bytes are a temporary that ends with the call, so the returned sheet must own its
// strings. What readSheetRows throws passes through, which the tests of refused input rely on.
XSheet sheetOf(const QByteArray& rows)
{
    XSheet sheet;
    readSheetRows(sheet, QByteArrayView(head + rows + tail));
    return sheet;
}

QList<std::pair<QString, QString>> attrs(std::initializer_list<std::pair<const char*, const char*>> items)
{
    QList<std::pair<QString, QString>> list;
    for (const auto& [name, value] : items) {
        list.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    return list;
}

TEST(XlsxModelReader, WorksheetMarkupReadsAsWritten)
{
    const QByteArray inlineXml = "<is><r><t>one </t></r><r><t xml:space=\"preserve\">two</t></r><rPh><t>skipped</t></rPh></is>";
    XSheet sheet = sheetOf("<row r=\"2\" spans=\"1:4\" ht=\"20\" customHeight=\"1\">"
                           "<c r=\"A2\" s=\"3\" t=\"str\"><f>IF(A1&lt;2,\"a&amp;b\",\"\")</f><v>a&amp;b</v></c>"
                           "<c r=\"B2\" t=\"inlineStr\">" + inlineXml + "</c>"
                           "<c r=\"C2\" s=\"3\"><v>1</v><extLst><ext uri=\"x\"/></extLst></c>"
                           "<c note=\"a&#9;b\tc\r\nd\"><v><![CDATA[<4>]]></v><!-- ignored --></c>"
                           "</row>\r\n"
                           "<row><c><f t=\"shared\" ref=\"A3:A4\" si=\"0\">B3\r\n+1</f><v>x&#13;\r\ny</v></c></row>");
    ASSERT_EQ(sheet.rows.size(), 2u);
    const XRow& row = sheet.rows.at(1);
    // The row number and spans are not among the attributes: the number is the map key, and what
    // remains is in written order.
    EXPECT_EQ(row.attrs.items(), attrs({{"ht", "20"}, {"customHeight", "1"}}));
    ASSERT_EQ(row.cells.size(), 4u);

    const XCell& a2 = row.cells.at(0);
    EXPECT_EQ(a2.attrs.items(), attrs({{"s", "3"}, {"t", "str"}}));
    EXPECT_EQ(a2.formula, "IF(A1<2,\"a&b\",\"\")");
    ASSERT_TRUE(a2.formulaAttrs);
    EXPECT_TRUE(a2.formulaAttrs->isEmpty());
    EXPECT_EQ(a2.value, "a&b");

    const XCell& b2 = row.cells.at(1);
    // The runs are joined and the phonetic text is passed over, while inlineXml keeps the whole
    // element, the passed-over part included.
    EXPECT_EQ(b2.inlineText, "one two");
    EXPECT_EQ(b2.inlineXml, QString::fromUtf8(inlineXml));
    EXPECT_FALSE(b2.value);

    const XCell& c2 = row.cells.at(2);
    EXPECT_EQ(c2.value, "1");
    EXPECT_EQ(c2.extraXml, "<extLst><ext uri=\"x\"/></extLst>");

    // No reference: the column after the last; white space in attribute
    // values becomes spaces, references stay as they decode.
    const XCell& d2 = row.cells.at(3);
    EXPECT_EQ(d2.col, 3);
    // The tab given as a reference stays a tab, the literal tab becomes a space, and the literal
    // CR LF becomes one space, not two.
    EXPECT_EQ(d2.attrs.items(), attrs({{"note", "a\tb c d"}}));
    EXPECT_EQ(d2.value, "<4>");

    // The second row has no number and its cell no reference, so they take the next free place:
    // row 3 after row 2, and column A.
    const XCell& a3 = sheet.rows.at(2).cells.at(0);
    EXPECT_EQ(a3.formula, "B3\n+1");
    EXPECT_EQ(a3.formulaAttrs->items(), attrs({{"t", "shared"}, {"ref", "A3:A4"}, {"si", "0"}}));
    // The CR given as a reference survives; the literal CR LF behind it is folded to one line
    // feed, so x, CR, LF, y remain.
    EXPECT_EQ(a3.value, "x\r\ny");
}

TEST(XlsxModelReader, RepeatedAttributeListsAreSharedUntilChanged)
{
    XSheet sheet = sheetOf("<row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>2</v></c></row>"
                           "<row r=\"1\"><c r=\"C1\" s=\"2\" t=\"n\"><v>3</v></c></row>");
    // A repeated row replaces the earlier one, as the last word on it.
    ASSERT_EQ(sheet.rows.size(), 1u);
    // Replaced, not merged: A1 and B1 are gone and C1 alone is left.
    ASSERT_EQ(sheet.rows.at(0).cells.size(), 1u);
    sheet = sheetOf("<row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>2</v></c><c r=\"C1\" s=\"2\"><v>3</v></c></row>");
    auto& cells = sheet.rows.at(0).cells;
    // All three cells start with the same list, s=2. Changing one and emptying another must leave
    // the third as it was, so a write has to part a cell from whatever it shares.
    cells.at(0).attrs.set(QStringLiteral("s"), QStringLiteral("5"));
    cells.at(1).attrs.remove(QStringLiteral("s"));
    EXPECT_EQ(cells.at(0).attrs.items(), attrs({{"s", "5"}}));
    EXPECT_TRUE(cells.at(1).attrs.isEmpty());
    EXPECT_EQ(cells.at(2).attrs.items(), attrs({{"s", "2"}}));
    // The copy must be independent in both directions: setting its text and formula leaves the
    // source alone, and once it is assigned back, resetting the copy leaves the assigned cell
    // alone.
    XCell copy = cells.at(2);
    copy.inlineText = QStringLiteral("copied");
    copy.formula = QStringLiteral("A1");
    EXPECT_FALSE(cells.at(2).inlineText);
    EXPECT_FALSE(cells.at(2).formula);
    cells.at(2) = copy;
    copy.inlineText.reset();
    EXPECT_EQ(cells.at(2).inlineText, "copied");
}

// Everything the model holds of a sheet's rows, as text to compare.
QString describe(const XSheet& sheet)
{
    QString text;
    const auto list = [&](const XAttrs& attrs) {
        for (const auto& [name, value] : attrs.items()) {
            text += name + QLatin1Char('=') + value + QLatin1Char(' ');
        }
    };
    // An empty string gives a pair of brackets and an absent one a dash, so the two differ in the
    // comparison.
    const auto optional = [&](const auto& value) { text += value ? QLatin1Char('[') + *value + QLatin1Char(']') : QStringLiteral("-"); };
    for (const auto& [index, row] : sheet.rows) {
        text += QStringLiteral("\nrow %1 ").arg(index);
        list(row.attrs);
        for (const auto& [col, cell] : row.cells) {
            // Writes the map key and the cell's own column, which are stored separately, so a
            // mismatch between them shows.
            text += QStringLiteral("\n c%1/%2 ").arg(col).arg(cell.col);
            list(cell.attrs);
            optional(cell.formula);
            if (cell.formulaAttrs) {
                list(*cell.formulaAttrs);
            }
            optional(cell.value);
            optional(cell.inlineText);
            optional(cell.inlineXml);
            optional(cell.extraXml);
        }
    }
    return text;
}

TEST(XlsxModelReader, LargeSheetsReadInPiecesAsInOrder)
{
    // Over 4 MiB of rows with every kind of content; a comment up front
    // makes the reader take the whole element in order.
    QByteArray rows;
    for (int r = 1; rows.size() < 5 * 1024 * 1024; ++r) {
        const QByteArray n = QByteArray::number(r);
        // The third cell has no reference and takes column C after B; column D is skipped, so E
        // must come from its reference.
        rows += "<row r=\"" + n + "\" spans=\"1:4\">"
                "<c r=\"A" + n + "\" s=\"" + QByteArray::number(r % 3) + "\"><v>" + n + "</v></c>"
                "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>t" + n + "</t></is></c>"
                "<c><f t=\"shared\" si=\"" + QByteArray::number(r % 5) + "\">A" + n + "*2</f><v>1</v></c>"
                "<c r=\"E" + n + "\"><v>&amp;" + n + "</v><extLst/></c></row>\n";
        if (r % 1000 == 0) {
            // After row 1000 this is row 1001, which the next pass of the loop, if there is one,
            // numbers itself and so replaces.
            rows += "<row><c><v>unnumbered</v></c></row>"; // placed after the row before it
        }
        if (r % 1500 == 0) {
            rows += "<row r=\"7\"><c r=\"Z7\"><v>" + n + "</v></c></row>"; // replaces row 7
        }
    }
    const XSheet pieces = sheetOf(rows);
    const XSheet inOrder = sheetOf("<!-- in order -->" + rows);
    EXPECT_GT(pieces.rows.size(), 20000u);
    // Z is column 25 from zero. It comes first because the later row 7 left none of the cells the
    // earlier one had.
    EXPECT_EQ(pieces.rows.at(6).cells.begin()->first, 25);
    EXPECT_EQ(describe(pieces), describe(inOrder));

    // A piece that starts with an unnumbered row, a malformed piece and a
    // sheet over the cell limit read as in order.
    QByteArray unnumbered = rows;
    // Replaces every match, so no row keeps its number and each place follows from the rows before
    // it, even where an earlier piece held them.
    unnumbered.replace("<row r=\"", "<row q=\"");
    EXPECT_EQ(describe(sheetOf(unnumbered)), describe(sheetOf("<?pi?>" + unnumbered)));
    QByteArray broken = rows;
    broken.replace(broken.size() / 2, 0, "<c>");
    EXPECT_THROW(sheetOf(broken), DocEditException);
    QByteArray many;
    // 60000 rows of four cells make 240000 cells in well-formed markup, so it is their count that
    // gets refused.
    for (int r = 1; r <= 60000; ++r) {
        many += "<row r=\"" + QByteArray::number(r) + "\"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>4</v></c></row>";
    }
    try {
        sheetOf(many);
        ADD_FAILURE() << "read more cells than a sheet may hold";
    } catch (const DocEditException& error) {
        EXPECT_EQ(error.code(), DocEditCode::tooLarge);
    }
}

TEST(XlsxModelReader, MalformedWorksheetsAreCorrupt)
{
    // The tail follows each body, so a row left open meets the end tag of the sheet data, and the
    // unclosed character data swallows the tail.
    const char* const cases[] = {
        "<row><c r=\"A1\"><v>1</c></row>",        // end tag of another element
        "<row><c r=\"A1\"><v>1</v></c>",          // row left open
        "<row><c r=A1><v>1</v></c></row>",        // attribute not quoted
        "<row><c r=\"A<1\"/></row>",              // '<' in an attribute value
        "<row><c><v><![CDATA[1</v></c></row>",    // character data not closed
        "<!DOCTYPE x [<!ENTITY e \"e\">]><row/>", // declarations are not read
    };
    for (const char* body : cases) {
        XSheet sheet;
        try {
            readSheetRows(sheet, QByteArrayView(head + body + tail));
            ADD_FAILURE() << "read " << body;
        } catch (const DocEditException& error) {
            EXPECT_EQ(error.code(), DocEditCode::corrupt) << body;
        }
    }
}

class XlsxModelReaderParts : public testing::WorkbookTest {
protected:
    QByteArray patched(const QList<std::pair<QString, QByteArray>>& parts)
    {
        const EditPackage package = openEditZip(readAll(path("features.xlsx")));
        ZipReplacements replacements;
        for (const auto& [part, bytes] : parts) {
            replacements.append({part, bytes});
        }
        return encodeZip(package, replacements);
    }
};

TEST_F(XlsxModelReaderParts, SharedStringsAndLegacyBytes)
{
    const QByteArray shared = "\xEF\xBB\xBF<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              "<si><t>plain</t></si><extra><si><t>not an item</t></si></extra>"
                              "<si><r><rPr><b/></rPr><t>rich </t></r><r><t>text</t></r><rPh sb=\"0\" eb=\"1\"><t>ふ</t></rPh></si>"
                              "<si><t>a&amp;b&#10;\r\nc</t></si><si/></sst>";
    // A worksheet that is not UTF-8 is read with its bad bytes replaced.
    const XlsxModel model = readXlsx(patched({{"xl/sharedStrings.xml", shared},
                                              {"xl/worksheets/sheet1.xml", head + "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>caf\xE9</v></c></row>" + tail}}));
    // Cells refer to shared strings by position, so the empty item must count and the nested one
    // must not. In the third, the referenced line feed and the literal CR LF give one line feed
    // each.
    EXPECT_EQ(model.sharedStrings, QStringList({"plain", "rich text", "a&b\n\nc", ""}));
    // The lone byte E9 is no complete UTF-8 sequence and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(model.sheets[0].rows.at(0).cells.at(0).value, QString::fromUtf8("caf\xEF\xBF\xBD"));

    try {
        readXlsx(patched({{"xl/sharedStrings.xml", "<sst><si><t>open</si></sst>"}}));
        ADD_FAILURE() << "read malformed shared strings";
    } catch (const DocEditException& error) {
        EXPECT_EQ(error.code(), DocEditCode::corrupt);
    }
}

} // namespace
} // namespace orvel
