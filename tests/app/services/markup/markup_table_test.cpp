#include "services/markup/markup_table.h"

#include "ui/app_assets.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

class MarkupTableTest : public ::testing::Test {
protected:
    void SetUp() override { loadAppFonts(); }
};

// A table of rows x columns at (0.1, 0.2), 0.5 wide, with stored row heights h.
std::shared_ptr<const TableMarkup> table(int rows, int columns, double h = 0.04, QList<double> widths = {})
{
    auto blank = TableMarkup::blank(columns, false, "t", 0, MarkupRect{0.1, 0.2, 0.6, 0.5}, rows);
    TableMarkup::Changes changes;
    changes.rowHeights = QList<double>(rows, h);
    if (!widths.isEmpty()) {
        changes.colWidths = widths;
    }
    return blank->copyWith(changes);
}

} // namespace

TEST_F(MarkupTableTest, RowsGrowToTheirTallestCell)
{
    const auto t = table(3, 2, 0.001, {0.25, 0.75});
    const double pad = TableLayout::padOf(*t);
    EXPECT_DOUBLE_EQ(pad, 0.02 * 1000 * 0.25);
    TableLayout laid = TableLayout::of(*t);
    EXPECT_EQ(laid.columnEdges, QList<double>({0, 125, 500}));
    // Empty cells still hold one line of a space.
    const double line = MarkupTextPainter(" ", t->style, 125 - 2 * pad).height() + 2 * pad;
    ASSERT_EQ(laid.rowEdges.size(), 4);
    EXPECT_NEAR(laid.rowEdges[1], line, 1e-9);
    laid.dispose();

    // A stored height above the content wins; a long text in the narrow
    // column makes its row taller than the others.
    EXPECT_NEAR(TableMarkupLayout::rowEdges(*table(2, 2, 0.08))[1], 80, 1e-9);
    const auto filled = t->withCell(1, 0, "a long text that cannot fit on one line of a narrow column");
    const QList<double> edges = TableMarkupLayout::rowEdges(*filled);
    EXPECT_GT(edges[2] - edges[1], 2 * line);
    EXPECT_NEAR(edges[3] - edges[2], line, 1e-9);
    EXPECT_NEAR(TableMarkupLayout::refHeight(*filled), edges[3], 1e-9);

    // The header row is bold only when the table asks for it.
    TableMarkup::Changes header;
    header.header = true;
    const auto withHeader = t->copyWith(header);
    EXPECT_TRUE(TableLayout::cellStyle(*withHeader, 0).bold);
    EXPECT_FALSE(TableLayout::cellStyle(*withHeader, 1).bold);
    EXPECT_FALSE(TableLayout::cellStyle(*t, 0).bold);

    // Fitting matches the rect to the content, and twice is the same object.
    const auto fitted = TableMarkupLayout::fitted(*filled, 0.75);
    EXPECT_NEAR(fitted->rect.height(), edges[3] * 0.75 / 1000, 1e-12);
    EXPECT_EQ(TableMarkupLayout::fitted(*fitted, 0.75), fitted);
    const QList<double> onPage = TableMarkupLayout::rowEdgesOnPage(*filled, 0.75);
    EXPECT_NEAR(onPage[1], 0.2 + edges[1] * 0.75 / 1000, 1e-12);
    EXPECT_EQ(TableMarkupLayout::columnEdgesOnPage(*filled), QList<double>({0.1, 0.1 + 0.25 * 0.5, 0.6}));
}

TEST_F(MarkupTableTest, CellsAndBordersUnderAPoint)
{
    // Binary-exact edges: columns at 0.25, 0.5, 0.75; rows of 125 units at
    // 0.25, 0.375, 0.5 on a page of aspect 1; the rect reaches down to 0.75.
    auto exact = [](int rows, int columns) {
        TableMarkup::Changes changes;
        changes.rowHeights = QList<double>(rows, 0.125);
        return TableMarkup::blank(columns, false, "t", 0, MarkupRect{0.25, 0.25, 0.75, 0.75}, rows)->copyWith(changes);
    };
    const auto t = exact(2, 2);
    const struct {
        QPointF at;
        std::optional<TableCellRef> cell;
    } cells[] = {
        {{0.3, 0.3}, TableCellRef{0, 0}}, {{0.6, 0.45}, TableCellRef{1, 1}},
        {{0.3, 0.6}, TableCellRef{1, 0}}, // below the content, inside the rect: the last row
        {{0.75, 0.3}, std::nullopt},       {{0.3, 0.75}, std::nullopt}, {{0.2, 0.3}, std::nullopt},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(TableMarkupLayout::cellAt(*t, c.at, 1), c.cell) << c.at.x() << "," << c.at.y();
    }

    const double tolerance = 0.015625;
    const struct {
        QPointF at;
        std::optional<TableBorderRef> border;
    } borders[] = {
        {{0.5078125, 0.3}, TableBorderRef{true, 0}},
        {{0.3, 0.3828125}, TableBorderRef{false, 0}},
        {{0.5078125, 0.3828125}, TableBorderRef{true, 0}},  // a tie goes to the column
        {{0.5078125, 0.37890625}, TableBorderRef{false, 0}}, // the row strictly nearer
        {{0.25, 0.3}, std::nullopt},                          // outer borders never
        {{0.3, 0.5}, std::nullopt},
        {{0.53, 0.3}, std::nullopt}, // beyond the tolerance
    };
    for (const auto& c : borders) {
        EXPECT_EQ(TableMarkupLayout::borderAt(*t, c.at, 1, tolerance), c.border) << c.at.x() << "," << c.at.y();
    }
    const auto oneColumn = TableMarkupLayout::borderAt(*exact(3, 1), {0.5, 0.375}, 1, 0.05);
    ASSERT_TRUE(oneColumn);
    EXPECT_FALSE(oneColumn->column);
    EXPECT_FALSE(TableMarkupLayout::borderAt(*exact(1, 3), {0.3, 0.375}, 1, 0.05));
}

TEST_F(MarkupTableTest, BorderDragsKeepTheirMinimums)
{
    const auto t = table(2, 3, 0.1, {0.2, 0.3, 0.5});
    const auto left = dragColumnBorder(*t, 1, 0.0);
    EXPECT_NEAR(left->colWidths[1], 0.04, 1e-12);
    EXPECT_NEAR(left->colWidths[2], 0.76, 1e-12);
    EXPECT_NEAR(left->colWidths[0], 0.2, 1e-12);
    const auto right = dragColumnBorder(*t, 0, 0.1 + 0.5 * 0.3);
    EXPECT_NEAR(right->colWidths[0], 0.3, 1e-12);
    EXPECT_NEAR(right->colWidths[1], 0.2, 1e-12);
    EXPECT_EQ(dragColumnBorder(*t, 2, 0.5), t);
    EXPECT_EQ(dragColumnBorder(*t, -1, 0.5), t);

    EXPECT_NEAR(dragRowBorder(*t, 1, 0.0, 0.75)->rowHeights[1], 0.02, 1e-12);
    // Row 1 starts 100 units down: at 0.2 + 0.075 on a page of aspect 0.75.
    EXPECT_NEAR(dragRowBorder(*t, 1, 0.275 + 0.15, 0.75)->rowHeights[1], 0.2, 1e-9);
    EXPECT_EQ(dragRowBorder(*t, 2, 0.5, 0.75), t);
}
