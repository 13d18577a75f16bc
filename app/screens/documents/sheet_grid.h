#pragma once
// SheetGrid: one sheet as a grid of cells under a header row of column
// letters and beside a header column of row numbers, both always pinned;
// the sheet's frozen rows and columns stay pinned too while they take at
// most 0.6 of the room. It draws merged areas as one cell, fills with a
// readable text colour, bold text and a right-to-left sheet mirrored, at a
// zoom factor (1.0 is natural size). Only the cells in view are painted:
// rows have one height and columns fixed widths, computed once per sheet
// and zoom, and a cell costs one lookup of its value and one of its merge.
//
// This is also the sheet editor's grid; its contract: setSheet with the
// same object and an equal zoom recomputes nothing; anything else prepares
// the grid again and scales each scroll offset by
// new zoom / old zoom, clamped to the new range, so a zoom step keeps the
// same part in view and an edited sheet keeps its place. Rows and columns
// given and reported are zero-based sheet indexes. Main thread only.
#include "services/office/spreadsheet_document.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QTimer>

class QTextLayout;

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvel {

using SheetCellRef = std::pair<qint64, int>; // row, column

class SheetGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CellTap = std::function<void(qint64 row, int column)>;
    using RowLongPress = std::function<void(qint64 row, QPoint globalPosition)>;

    SheetGrid(std::shared_ptr<const SheetData> sheet, double zoom, std::optional<SheetCellRef> selected,
              CellTap onCellTap, RowLongPress onRowLongPress = {}, QWidget* parent = nullptr);
    ~SheetGrid() override;

    const std::shared_ptr<const SheetData>& sheet() const { return _sheet; }
    double zoom() const { return _scale; }
    const std::optional<SheetCellRef>& selected() const { return _selected; }
    void setSheet(std::shared_ptr<const SheetData> sheet, double zoom);
    void setSelected(std::optional<SheetCellRef> selected);

    // Prepared facts, for the editor and the tests.
    qint64 drawnRows() const { return _rows; }
    int drawnColumns() const { return _columns; }
    const QList<double>& columnWidths() const { return _widths; }
    double rowHeight() const { return 30 * _scale; }
    double headerWidth() const { return 46 * _scale; }
    // The merged area covering a cell, after clipping; none outside any.
    std::optional<MergedRange> mergeAt(qint64 row, int column) const;
    // Sheet rows and columns pinned at the present size.
    int pinnedRows() const;
    int pinnedColumns() const;
    // The cell under a viewport point; none over the headers or past the sheet.
    std::optional<SheetCellRef> cellAtPoint(QPoint point) const;
    // The cell's rectangle in viewport coordinates (its merged area's when covered).
    QRectF cellRect(qint64 row, int column) const;
    // Cells painted by the last paint (for checks that only what shows is drawn).
    int paintedCells() const { return _painted; }
    // The cell text colour for a fill (ARGB; alpha ignored): white on a dark fill, else near-black.
    static QColor textColorOnFill(quint32 fill);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A right-click on a row's header or cells opens what a held press on
    // its header opens.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A cell's or header's text shaped once for the present widths, zoom
    // and fonts: its glyph runs and where each goes from the cell's inner box.
    // Only the runs are kept: a whole text layout per cell is many times the
    // memory, and fresh memory is what made a frame slow.
    struct ShapedText {
        QList<QGlyphRun> runs;
        QList<QPointF> offsets;
    };
    ShapedText* shapedCell(qint64 key, const SheetCell& cell, double innerWidth, bool numeric, bool gridRtl);
    ShapedText* shapedHeader(qint64 key, const QString& text, const QSizeF& box);
    static void keepRuns(ShapedText& shaped, const QTextLayout& layout, QPointF offset);
    void prepareFonts();
    void prepare();
    void updateRanges();
    double columnLeft(int column) const { return _lefts.at(column); }
    // x of a content position (measured from the start side) in the viewport.
    double physicalX(double startX, double width) const;
    void paintRegion(QPainter& p, qint64 firstRow, qint64 endRow, int firstColumn, int endColumn, double dx,
                     double dy, const QRectF& clip);
    std::optional<qint64> rowAtY(double y) const;
    std::optional<int> columnAtX(double x) const;

    std::shared_ptr<const SheetData> _sheet;
    double _scale = 1.0;
    std::optional<SheetCellRef> _selected;
    CellTap _onCellTap;
    RowLongPress _onRowLongPress;

    QList<double> _widths;
    QList<double> _lefts; // _columns + 1 prefix sums of _widths
    QHash<qint64, MergedRange> _mergeAt;
    qint64 _rows = 24;
    int _columns = 8;
    int _frozenRows = 0;
    int _frozenColumns = 0;
    int _painted = 0;
    // Shaping is most of a frame: kept for the cells last shown, dropped
    // whenever the widths, zoom or fonts change.
    QCache<qint64, ShapedText> _shaped;
    QFont _cellFont;
    QFont _boldFont;
    QFont _headerFont;

    QPoint _pressAt;
    bool _pressMoved = false;
    std::optional<qint64> _pressRowHeader;
    QTimer _longPress;
};

} // namespace orvel
