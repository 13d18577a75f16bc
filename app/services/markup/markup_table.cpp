/*
 * Turns a table into edges measured in reference units and converts between those edges, page
 * fractions and pointer positions. TableLayout::of places the column edges first, because the
 * width they leave decides how each cell text wraps and so how high its row gets. The functions in
 * TableMarkupLayout scale the result to the page and look points up in it; aspect is page width
 * over page height, since x counts in page widths and y in page heights. The drag functions leave
 * their argument alone and return a table with new fractions or heights.
 */
#include "services/markup/markup_table.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace orvel {

size_t qHash(const TableBorderRef& ref, size_t seed)
{
    return ::qHashMulti(seed, ref.column, ref.index);
}

// The padding on each side is a quarter of the text size: size 0.02 is 20 units and gives 5.
double TableLayout::padOf(const TableMarkup& table) { return table.style.size * 1000 * 0.25; }

MarkupTextStyle TableLayout::cellStyle(const TableMarkup& table, int row)
{
    if (row == 0 && table.header && table.headerBold) {
        MarkupTextStyle bold = table.style;
        bold.bold = true;
        return bold;
    }
    return table.style;
}

TableLayout TableLayout::of(const TableMarkup& table)
{
    TableLayout out;
    const double pad = padOf(table);
    const double width = table.rect.width() * 1000;
    out.columnEdges.append(0);
    for (const double fraction : table.colWidths) {
        // Edges accumulate: a rect 0.5 wide is 500 units, so fractions 0.4 and 0.6 give edges 0,
        // 200 and 500.
        out.columnEdges.append(out.columnEdges.last() + width * fraction);
    }
    out.rowEdges.append(0);
    for (int i = 0; i < table.rows(); ++i) {
        const MarkupTextStyle style = cellStyle(table, i);
        double h = table.rowHeights.at(i) * 1000;
        std::vector<std::unique_ptr<MarkupTextPainter>> row;
        row.reserve(size_t(table.columns()));
        // value() yields an empty list or string for a missing row or cell, so ragged cell data
        // lays out as blanks.
        const QStringList texts = table.cells.value(i);
        for (int j = 0; j < table.columns(); ++j) {
            // A column narrower than its padding still gets 1 unit, so the text never wraps
            // against a zero or negative width.
            const double inner = std::max(1.0, out.columnEdges.at(j + 1) - out.columnEdges.at(j) - 2 * pad);
            const QString text = texts.value(j);
            // An empty cell still has one line's height.
            row.push_back(std::make_unique<MarkupTextPainter>(text.isEmpty() ? QStringLiteral(" ") : text, style, inner));
            h = std::max(h, row.back()->height() + 2 * pad);
        }
        out._cells.push_back(std::move(row));
        out.rowEdges.append(out.rowEdges.last() + h);
    }
    return out;
}

namespace TableMarkupLayout {

QList<double> rowEdges(const TableMarkup& table) { return TableLayout::of(table).rowEdges; }

double refHeight(const TableMarkup& table) { return rowEdges(table).last(); }

std::shared_ptr<const TableMarkup> fitted(const TableMarkup& table, double aspect)
{
    // Units become a page height: 300 units at aspect 0.7 give 0.21.
    return withHeight(table, refHeight(table) * aspect / 1000);
}

QList<double> rowEdgesOnPage(const TableMarkup& table, double aspect)
{
    QList<double> out = rowEdges(table);
    for (double& edge : out) {
        edge = edge * aspect / 1000 + table.rect.top;
    }
    return out;
}

QList<double> columnEdgesOnPage(const TableMarkup& table)
{
    QList<double> out{table.rect.left};
    double sum = 0;
    for (const double fraction : table.colWidths) {
        sum += fraction;
        out.append(table.rect.left + sum * table.rect.width());
    }
    return out;
}

namespace {

// The i with edges[i] <= v < edges[i + 1]; the last slot when none.
int slotOf(const QList<double>& edges, double v)
{
    // With edges 0, 0.2 and 0.5, the value 0.2 falls in slot 1, and so does 0.5, which no
    // half-open slot holds.
    for (int i = 0; i + 1 < edges.size(); ++i) {
        if (edges.at(i) <= v && v < edges.at(i + 1)) {
            return i;
        }
    }
    return int(edges.size()) - 2;
}

} // namespace

std::optional<TableCellRef> cellAt(const TableMarkup& table, QPointF point, double aspect)
{
    // Without rows or columns there is a single edge, and slotOf would answer -1.
    if (!table.rect.contains(point) || table.rows() == 0 || table.columns() == 0) {
        return std::nullopt;
    }
    return TableCellRef{slotOf(rowEdgesOnPage(table, aspect), point.y()), slotOf(columnEdgesOnPage(table), point.x())};
}

std::optional<TableBorderRef> borderAt(const TableMarkup& table, QPointF point, double aspect, double tolerance)
{
    const QList<double> columns = columnEdgesOnPage(table);
    const QList<double> rows = rowEdgesOnPage(table, aspect);
    const MarkupRect& r = table.rect;
    std::optional<TableBorderRef> found;
    double best = tolerance;
    if (point.y() >= r.top - tolerance * aspect && point.y() <= r.bottom + tolerance * aspect) {
        // The outer edges are left out: three columns have four edges, and i runs over 0 and 1 for
        // edges 1 and 2.
        for (int i = 0; i + 2 < columns.size(); ++i) {
            const double d = std::abs(point.x() - columns.at(i + 1));
            if (d <= best) {
                found = TableBorderRef{true, i};
                best = d;
            }
        }
    }
    if (point.x() >= r.left - tolerance && point.x() <= r.right + tolerance) {
        for (int i = 0; i + 2 < rows.size(); ++i) {
            // Dividing by aspect turns the distance into page widths, comparable with the column
            // distances. The strict comparison lets a column at the same distance keep its place.
            const double d = std::abs(point.y() - rows.at(i + 1)) / aspect;
            if (d < best) {
                found = TableBorderRef{false, i};
                best = d;
            }
        }
    }
    return found;
}

} // namespace TableMarkupLayout

std::shared_ptr<const TableMarkup> dragRowBorder(const TableMarkup& table, int i, double y, double aspect)
{
    // The last row is accepted too, as its lower border is the table's bottom. An index out of
    // range returns the same object, which must already be owned by a shared_ptr.
    if (i < 0 || i >= table.rows()) {
        return std::static_pointer_cast<const TableMarkup>(table.shared_from_this());
    }
    const double top = table.rect.top + TableMarkupLayout::rowEdges(table).at(i) * aspect / 1000;
    QList<double> heights = table.rowHeights;
    // With top 0.3, y 0.44 and aspect 0.7 the height becomes 0.2 page widths. Taller cell text
    // still wins when the table is laid out.
    heights[i] = std::max((y - top) / aspect, 0.02);
    TableMarkup::Changes changes;
    changes.rowHeights = heights;
    return table.copyWith(changes);
}

std::shared_ptr<const TableMarkup> dragColumnBorder(const TableMarkup& table, int i, double x)
{
    if (i < 0 || i > table.columns() - 2) {
        return std::static_pointer_cast<const TableMarkup>(table.shared_from_this());
    }
    double before = 0;
    for (int k = 0; k < i; ++k) {
        before += table.colWidths.at(k);
    }
    // Only this sum is shared out anew, so the other columns keep their widths.
    const double pair = table.colWidths.at(i) + table.colWidths.at(i + 1);
    const double width = table.rect.width();
    const double wanted = width > 0 ? (x - table.rect.left) / width - before : table.colWidths.at(i);
    // With rect left 0.1, width 0.8, x 0.5 and 0.2 before the pair, wanted is 0.3; a pair of 0.5
    // then splits into 0.3 and 0.2. The inner max keeps the upper bound from dropping below the
    // lower one, which std::clamp requires.
    const double fraction = std::clamp(wanted, 0.04, std::max(pair - 0.04, 0.04));
    QList<double> widths = table.colWidths;
    widths[i] = fraction;
    widths[i + 1] = pair - fraction;
    TableMarkup::Changes changes;
    changes.colWidths = widths;
    return table.copyWith(changes);
}

} // namespace orvel
