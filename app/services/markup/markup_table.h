#pragma once
// Table layout: where a table's rows and borders lie follows from laying its
// cell texts out in the reference space of the text boxes (1000 units = the
// page width); a row is as high as its stored minimum or its tallest cell.
// Also the mapping of page points to cells and inner borders, and border
// drags turned into new column fractions and row heights. Nothing is cached:
// every call lays the table out again (at most 10 x 20 cells).
#include "services/markup/markup_objects.h"
#include "services/markup/markup_text.h"

#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace orvel {

// An inner border: between columns (column true) or rows index and index + 1.
struct TableBorderRef {
    bool column = false;
    int index = 0;
    bool operator==(const TableBorderRef&) const = default;
};
size_t qHash(const TableBorderRef& ref, size_t seed = 0);

struct TableCellRef {
    int row = 0;
    int column = 0;
    bool operator==(const TableCellRef&) const = default;
};

// A laid-out table in reference units; owns its cell painters.
class TableLayout {
public:
    static double padOf(const TableMarkup& table);
    // The row's style: bold for a header row when the table asks for it.
    static MarkupTextStyle cellStyle(const TableMarkup& table, int row);
    static TableLayout of(const TableMarkup& table);

    QList<double> columnEdges; // columns + 1, from 0
    QList<double> rowEdges;    // rows + 1, from 0
    const MarkupTextPainter& cell(int row, int column) const { return *_cells.at(row).at(column); }
    void dispose() { _cells.clear(); }

private:
    std::vector<std::vector<std::unique_ptr<MarkupTextPainter>>> _cells;
};

namespace TableMarkupLayout {
double refHeight(const TableMarkup& table);
QList<double> rowEdges(const TableMarkup& table);
// The same object when its height already matches the content.
std::shared_ptr<const TableMarkup> fitted(const TableMarkup& table, double aspect);
QList<double> rowEdgesOnPage(const TableMarkup& table, double aspect);
QList<double> columnEdgesOnPage(const TableMarkup& table);
std::optional<TableCellRef> cellAt(const TableMarkup& table, QPointF point, double aspect);
// tolerance in page-width fractions; a column border wins a tie.
std::optional<TableBorderRef> borderAt(const TableMarkup& table, QPointF point, double aspect, double tolerance);
} // namespace TableMarkupLayout

// Row i's stored height after dragging its lower border to page height y.
std::shared_ptr<const TableMarkup> dragRowBorder(const TableMarkup& table, int i, double y, double aspect);
// Columns i and i + 1 share their width anew after dragging the border
// between them to page width x.
std::shared_ptr<const TableMarkup> dragColumnBorder(const TableMarkup& table, int i, double x);

} // namespace orvel
