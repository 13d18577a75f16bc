#pragma once
// The meaning of a chart block's table of strings: ChartData.of reads it
// into series, labels and numbers and marks the cells that hold no
// acceptable number; paintChart draws a bar, line or pie chart of a block
// into a rectangle of any canvas (the page layout and the data dialog's
// preview use the same code); parseChartPaste and pasteIntoGrid turn text
// pasted from a spreadsheet or a CSV file into table cells. Pure functions;
// the painting runs on the main thread (fonts).
#include "services/create/create_document.h"
#include "services/pdf_writers/pdf_image_writer.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QPainter;

namespace orvel {

struct ChartData {
    QStringList series;                          // one per column 1..
    QStringList labels;                          // one per data row
    QList<QList<std::optional<double>>> values;  // per data row, per series
    QSet<std::pair<int, int>> badCells;          // (row, column) of the table

    static ChartData of(const ChartBlock& chart);
};

// The three palettes of eight opaque colours; an index outside 0..2 is
// clamped.
const QList<QRgb>& chartPalette(int index);

// Paints inside (0, 0) - size in the painter's current coordinates; the
// painter's state is saved and restored. With runs, every text painted is
// also recorded there in the painter's base coordinates (for the text
// layer of an exported page).
void paintChart(QPainter* painter, QSizeF size, const ChartBlock& chart, QList<PdfTextRun>* runs = nullptr);

// Rows of cells from pasted text (tab-separated when any line has a tab,
// else comma-separated, with quotes); empty when no line holds anything.
CreateGrid parseChartPaste(const QString& text);
// The table with the paste written from (row, column); at (0, 0) a paste of
// at least 2 x 2 cells replaces the whole table.
CreateGrid pasteIntoGrid(const CreateGrid& cells, const CreateGrid& paste, int column, int row);

// Exposed for the tests: the axis step and the tick labels.
double chartNiceStep(double range);
QString chartTickLabel(double value);

} // namespace orvel
