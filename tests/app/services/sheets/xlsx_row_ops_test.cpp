// Row moves on a workbook model built in place: the checks that refuse
// them, shared formula expansion, arrays, tables and clearing.
#include "services/sheets/xlsx_row_ops.h"

#include "services/office/doc_edit_exception.h"
#include "services/sheets/formula_refs.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Builds sheets cell by cell, without markup or a package, and runs the row operations on them.
// checkRowOp answers whether a row may be inserted or deleted, while shiftRows moves the rows and
// rewrites formulas, array references and table ranges across the model, without asking for that
// check. Shared formulas have to be expanded before a move, since their followers hold no text to
// rewrite. Rows and columns count from zero, formulas from one, and a cell's col is set by hand to
// match its map key.
XCell formulaCell(int col, const QString& formula, std::initializer_list<std::pair<const char*, const char*>> attrs = {})
{
    XCell cell;
    cell.col = col;
    cell.formula = formula;
    cell.formulaAttrs = XAttrs();
    for (const auto& [name, value] : attrs) {
        cell.formulaAttrs->append(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    return cell;
}

XCell valueCell(int col, const QString& value, const char* style = nullptr)
{
    XCell cell;
    cell.col = col;
    cell.value = value;
    if (style) {
        cell.attrs.append(QStringLiteral("s"), QString::fromLatin1(style));
    }
    return cell;
}

std::optional<QString> refusal(const XSheet& sheet, int row, bool insert)
{
    try {
        checkRowOp(sheet, row, insert);
    } catch (const DocEditException& error) {
        return error.detail();
    }
    return std::nullopt;
}

TEST(XlsxRowOps, ChecksRefuseWhatWouldBreak)
{
    XSheet array;
    array.rows[1].cells[1] = formulaCell(1, "A2:A5*2", {{"t", "array"}, {"ref", "B2:B5"}});
    array.rows[7].cells[0] = formulaCell(0, "1", {{"t", "array"}, {"ref", "A8"}});
    // The array covers rows 1 to 4 from zero. Inserting at 1 pushes it down whole, inserting at 2
    // would split it, deleting 4 would take its last row, and row 5 lies below it.
    EXPECT_EQ(refusal(array, 1, true), std::nullopt);
    EXPECT_EQ(refusal(array, 2, true), "array formula");
    EXPECT_EQ(refusal(array, 4, false), "array formula");
    EXPECT_EQ(refusal(array, 5, false), std::nullopt);
    EXPECT_EQ(refusal(array, 7, false), std::nullopt); // a one-cell array goes with its row
    EXPECT_EQ(refusal(array, -1, true), "row out of range");

    XSheet table;
    table.tables = {{0, 9, 1}, {20, 21, 1}};
    EXPECT_EQ(refusal(table, 0, false), "table header or last row");
    EXPECT_EQ(refusal(table, 4, false), std::nullopt);
    EXPECT_EQ(refusal(table, 21, false), "table header or last row");
    EXPECT_EQ(refusal(table, 0, true), std::nullopt);

    XSheet locked;
    locked.rowLock = QStringLiteral("unsupported");
    EXPECT_EQ(refusal(locked, 3, true), "rows cannot be changed on this sheet");

    XSheet dataTable;
    dataTable.rows[50].cells[3] = formulaCell(3, "", {{"t", "dataTable"}, {"ref", "D51:D60"}});
    // Unlike an array, a data table refuses even an insertion far above it that would move it
    // whole.
    EXPECT_EQ(refusal(dataTable, 0, true), "data table");

    XSheet full;
    full.rows[sheetGrid::rows - 1].cells[0] = valueCell(0, "1");
    // An insertion would push the occupied last row off the grid; a deletion moves it up and is
    // allowed.
    EXPECT_EQ(refusal(full, 0, true), "sheet is full");
    EXPECT_EQ(refusal(full, 0, false), std::nullopt);
}

TEST(XlsxRowOps, RowsMoveWithTheirReferences)
{
    XlsxModel model;
    XSheet data;
    data.name = QStringLiteral("Data");
    data.rows[0].cells[2] = formulaCell(2, "A1*2", {{"t", "shared"}, {"ref", "C1:C3"}, {"si", "0"}});
    data.rows[1].cells[2] = formulaCell(2, "", {{"t", "shared"}, {"si", "0"}});
    data.rows[2].cells[2] = formulaCell(2, "", {{"t", "shared"}, {"si", "0"}});
    data.rows[3].cells[1] = formulaCell(1, "SUM(A1:A3)", {{"t", "array"}, {"ref", "B4"}});
    data.tables = {{0, 3, 1}};
    XSheet other;
    other.name = QStringLiteral("Other");
    other.rows[0].cells[0] = formulaCell(0, "Data!A1+A1");
    model.sheets = {data, other};

    expandSharedFormulas(model);
    shiftRows(model, 0, 0, true);
    const XSheet& moved = model.sheets[0];
    EXPECT_FALSE(moved.rows.contains(0));
    // C2 took A2*2 from the expansion, then moved to C3 and became A3*2; its shared attributes are
    // gone.
    EXPECT_EQ(moved.rows.at(2).cells.at(2).formula, "A3*2");
    EXPECT_EQ(moved.rows.at(3).cells.at(2).formula, "A4*2");
    EXPECT_EQ(moved.rows.at(3).cells.at(2).formulaAttrs->items().size(), 0);
    EXPECT_EQ(moved.rows.at(4).cells.at(1).formula, "SUM(A2:A4)");
    EXPECT_EQ(moved.rows.at(4).cells.at(1).formulaAttrs->value("ref"), "B5");
    EXPECT_EQ(moved.tables.first(), (XTableRange{1, 4, 1}));
    // Data!A1 follows the inserted row, but the plain A1 belongs to Other, where no row moved.
    EXPECT_EQ(model.sheets[1].rows.at(0).cells.at(0).formula, "Data!A2+A1");
    EXPECT_TRUE(model.sheets[1].changed);

    // Deleting row 3 moves the next one up, so A4*2 becomes A3*2, and the sum over A2:A4 shrinks
    // to A2:A3.
    shiftRows(model, 0, 2, false);
    EXPECT_EQ(model.sheets[0].rows.at(2).cells.at(2).formula, "A3*2");
    EXPECT_EQ(model.sheets[0].rows.at(3).cells.at(1).formula, "SUM(A2:A3)");
    shiftRows(model, 0, 1, false); // A2, which Other!A1 points at
    EXPECT_EQ(model.sheets[1].rows.at(0).cells.at(0).formula, "Data!#REF!+A1");
    // The range went from rows 1 to 4, to 1 to 3, to 1 to 2. The first deletion lay inside it; the
    // second took its first row, and the row below moved up into that place.
    EXPECT_EQ(model.sheets[0].tables.first(), (XTableRange{1, 2, 1}));
}

TEST(XlsxRowOps, MovesNameTheReferencesTheyCannotFollow)
{
    XlsxModel model;
    XSheet data;
    data.name = QStringLiteral("Data");
    data.rows[0].cells[0] = formulaCell(0, "SUM(Table1[Amount])+A1");
    data.rows[2].cells[1] = formulaCell(1, "Indirect (\"A\"&B1)");
    // Brackets and the function name inside string literals are plain text and must not be
    // reported.
    data.rows[2].cells[2] = formulaCell(2, "A1+\"[x]\"&\"INDIRECT\"");
    XSheet other;
    other.name = QStringLiteral("Other");
    other.rows[4].cells[3] = formulaCell(3, "'[2]Book'!A1+Data!A1");
    other.rows[5].cells[3] = formulaCell(3, "Data!A1:A3");
    model.sheets = {data, other};

    QStringList unfollowed;
    shiftRows(model, 0, 1, true, &unfollowed);
    // Named where the cells are after the move; the rest still moved.
    EXPECT_EQ(unfollowed, (QStringList{"Data!A1", "Data!B4", "Other!D5"}));
    EXPECT_EQ(model.sheets[0].rows.at(0).cells.at(0).formula, "SUM(Table1[Amount])+A1");
    EXPECT_EQ(model.sheets[0].rows.at(3).cells.at(2).formula, "A1+\"[x]\"&\"INDIRECT\"");
    EXPECT_EQ(model.sheets[1].rows.at(5).cells.at(3).formula, "Data!A1:A4");
}

TEST(XlsxRowOps, ClearingKeepsStylesAndRowAttributes)
{
    XSheet sheet;
    sheet.rows[0].cells[0] = valueCell(0, "1");
    sheet.rows[0].cells[1] = valueCell(1, "2", "3");
    sheet.rows[0].cells[2] = formulaCell(2, "A1");
    sheet.rows[1].cells[0] = valueCell(0, "1");
    sheet.rows[1].attrs.append(QStringLiteral("ht"), QStringLiteral("30"));
    sheet.rows[2].cells[0] = valueCell(0, "1");
    EXPECT_TRUE(clearRowContent(sheet, 0));
    // B1 alone stays, for its style. The call returns whether it cleared something, so repeating
    // it gives false, as does a row that is not there.
    EXPECT_EQ(sheet.rows.at(0).cells.size(), 1u);
    EXPECT_EQ(sheet.rows.at(0).cells.at(1).attrs.value("s"), "3");
    EXPECT_FALSE(clearRowContent(sheet, 0));
    EXPECT_FALSE(clearRowContent(sheet, 9));
    EXPECT_TRUE(clearRowContent(sheet, 1));
    // Row 1 stays for its height; row 2 has neither styles nor attributes to keep, so it is
    // removed.
    EXPECT_TRUE(sheet.rows.contains(1));
    EXPECT_TRUE(clearRowContent(sheet, 2));
    EXPECT_FALSE(sheet.rows.contains(2));
}

} // namespace
} // namespace orvel
