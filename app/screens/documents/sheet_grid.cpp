/*
 * Draws a sheet as a scrolling grid with headers and frozen rows and columns, and reports cell
 * taps and row long presses through two callbacks. prepare turns the sheet and the zoom into
 * column edges, merged areas, fonts and scroll ranges; painting and hit testing both work from
 * these, in coordinates counted from the start side and mirrored for right to left. Shaped texts
 * are kept between paints and hold only for the fonts, widths and sheet they were made with, so a
 * change of sheet or zoom has to go through prepare.
 */
#include "screens/documents/sheet_grid.h"

#include "services/office/text_document.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/theme_scope.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// The largest share of the viewport that the header and the frozen rows, or columns, may cover
// together and still stay pinned.
constexpr double pinnedShare = 0.6;
constexpr int longPressMs = 500;
// About two screens of cells at the smallest zoom on a large display.
constexpr int shapedTextsKept = 4000;

// Keys of the shaped header texts, below every cell key (those are >= 0).
qint64 columnHeaderKey(int column)
{
    // Column 0 gets -1 and column 2 gets -3.
    return -1 - qint64(column);
}

qint64 rowHeaderKey(qint64 row)
{
    // Starts 32768 below the first column key, so row 0 gets -32769 and columns up to index 32767
    // cannot meet a row's key in the shared cache.
    return -1 - qint64(1) * 16384 * 2 - row;
}

// One line at width: the layout keeps what it shaped, so its glyph runs
// come without shaping the text again.
void layOutOneLine(QTextLayout& layout, const QTextOption& option, double width)
{
    layout.setCacheEnabled(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

// Takes the place of a null sheet, so the callers read an empty one without a check at each use;
// static because they hold a reference to it.
const SheetData& noSheet()
{
    static const SheetData empty;
    return empty;
}

// Turns an sRGB channel of 0 to 255 into linear light, as the weighted sum in textColorOnFill
// needs: 255 gives 1, 128 about 0.216.
double channelLuminance(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

SheetGrid::SheetGrid(std::shared_ptr<const SheetData> sheet, double zoom, std::optional<SheetCellRef> selected,
                     CellTap onCellTap, RowLongPress onRowLongPress, QWidget* parent)
    : QAbstractScrollArea(parent)
    , _sheet(std::move(sheet))
    , _scale(zoom)
    , _selected(selected)
    , _onCellTap(std::move(onCellTap))
    , _onRowLongPress(std::move(onRowLongPress))
{
    setObjectName(QStringLiteral("SheetGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt no longer clears the viewport before a paint, so paintEvent has to fill all of it itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    _shaped.setMaxCost(shapedTextsKept);
    _longPress.setSingleShot(true);
    _longPress.setInterval(longPressMs);
    // Fires only for a press that began on a row header and has not moved. The row is copied and
    // the press forgotten before the callback runs, and no member is touched after it.
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (_pressRowHeader && _onRowLongPress && !_pressMoved) {
            const qint64 row = *_pressRowHeader;
            _pressRowHeader.reset();
            _onRowLongPress(row, viewport()->mapToGlobal(_pressAt));
        }
    });
    prepare();
    if (_sheet && _sheet->rightToLeft) {
        setLayoutDirection(Qt::RightToLeft);
    }
}

SheetGrid::~SheetGrid() = default;

// Runs and offsets grow in step: index i of one belongs to index i of the other. The runs are
// placed from the layout's own origin, so drawing adds the offset and the layout itself need not
// be kept.
void SheetGrid::keepRuns(ShapedText& shaped, const QTextLayout& layout, QPointF offset)
{
    for (const QGlyphRun& run : layout.glyphRuns()) {
        shaped.runs << run;
        shaped.offsets << offset;
    }
}

// Sizes are rounded to whole pixels and held at 1 or more, since a QFont takes no pixel size of
// zero. A zoom of 1.25 gives 16 for cells (from 16.25) and 15 for headers.
void SheetGrid::prepareFonts()
{
    _cellFont = kit::fontOf(kit::bodyStyle(this));
    _cellFont.setPixelSize(std::max(1, int(std::lround(13 * _scale))));
    _boldFont = _cellFont;
    _boldFont.setWeight(QFont::Bold);
    _headerFont = _cellFont;
    _headerFont.setPixelSize(std::max(1, int(std::lround(12 * _scale))));
    _headerFont.setWeight(QFont::DemiBold);
    // The kept glyph runs carry the old fonts. prepare also counts on this line to drop texts
    // shaped for the old widths or the old sheet.
    _shaped.clear();
}

// Returns the cell's glyph runs, shaping them on first use. The key alone decides a hit: another
// text, width or direction under the same key goes unnoticed until the cache is cleared. The cache
// owns the result and may delete it at a later insert, so the caller draws it at once and does not
// store the pointer.
SheetGrid::ShapedText* SheetGrid::shapedCell(qint64 key, const SheetCell& cell, double innerWidth, bool numeric,
                                             bool gridRtl)
{
    if (ShapedText* kept = _shaped.object(key)) {
        return kept;
    }
    bool textRtl = gridRtl;
    if (!numeric) {
        if (const std::optional<TextDirection> own = directionOfText(cell.text)) {
            textRtl = *own == TextDirection::rightToLeft;
        }
    }
    // Numbers go to the end side of the grid, which is the right when it runs left to right. Text
    // goes to the start side of its own direction, or of the grid's when it shows none.
    const bool right = numeric ? !gridRtl : textRtl;
    const QFont& font = cell.bold ? _boldFont : _cellFont;
    // Without AlignAbsolute Qt would swap left and right for a right to left text, and the side
    // chosen above would be turned round.
    QTextOption option(Qt::AlignAbsolute | (right ? Qt::AlignRight : Qt::AlignLeft));
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(textRtl ? Qt::RightToLeft : Qt::LeftToRight);
    QStringList lines = cell.text.split(u'\n');
    if (lines.size() > 2) {
        lines = lines.mid(0, 2);
    }
    const double lineHeight = 13 * _scale * 1.2;
    // Offsets are measured from the vertical middle of the cell. At zoom 1 a line is 15.6 high: a
    // single line starts at -7.8, two lines start at -15.6 and 0.
    const double top = -lineHeight * double(lines.size()) / 2.0;
    const double width = std::max(0.0, innerWidth);
    auto shaped = std::make_unique<ShapedText>();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTextLayout layout(lines.at(i), font);
        layOutOneLine(layout, option, width);
        // The small allowance keeps a text that just fits from being shortened over a rounding
        // difference.
        if (layout.lineCount() > 0 && layout.lineAt(0).naturalTextWidth() > width + 0.01) {
            layout.setText(QFontMetricsF(font).elidedText(lines.at(i), Qt::ElideRight, width));
            layOutOneLine(layout, option, width);
        }
        const double height = layout.lineCount() > 0 ? layout.lineAt(0).height() : lineHeight;
        keepRuns(*shaped, layout, QPointF(0, top + double(i) * lineHeight + (lineHeight - height) / 2));
    }
    ShapedText* kept = shaped.release();
    _shaped.insert(key, kept);
    return kept;
}

// Works like shapedCell on the same cache, but the offsets count from the top of the box instead
// of its middle, so the caller adds them to the top left corner.
SheetGrid::ShapedText* SheetGrid::shapedHeader(qint64 key, const QString& text, const QSizeF& box)
{
    if (ShapedText* kept = _shaped.object(key)) {
        return kept;
    }
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    QTextLayout layout(text, _headerFont);
    layOutOneLine(layout, option, box.width());
    const double height = layout.lineCount() > 0 ? layout.lineAt(0).height() : box.height();
    auto shaped = std::make_unique<ShapedText>();
    keepRuns(*shaped, layout, QPointF(0, (box.height() - height) / 2));
    ShapedText* kept = shaped.release();
    _shaped.insert(key, kept);
    return kept;
}

// Sheets are compared by pointer: the same pointer at the same zoom is taken as no change,
// whatever it points to.
void SheetGrid::setSheet(std::shared_ptr<const SheetData> sheet, double zoom)
{
    if (sheet == _sheet && zoom == _scale) {
        return;
    }
    // The scroll positions grow with the zoom: from 1 to 1.5 an offset of 200 becomes 300.
    const double ratio = _scale > 0 ? zoom / _scale : 1.0;
    // Read before prepare sets the new ranges, because a scroll bar pulls its value into a new
    // range and the old position would be lost.
    const int oldX = horizontalScrollBar()->value();
    const int oldY = verticalScrollBar()->value();
    _sheet = std::move(sheet);
    _scale = zoom;
    prepare();
    setLayoutDirection(_sheet && _sheet->rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // The ranges are the new ones already: the same part stays in view.
    for (const auto& [bar, old] : {std::pair{horizontalScrollBar(), oldX}, std::pair{verticalScrollBar(), oldY}}) {
        bar->setValue(std::clamp(int(std::lround(old * ratio)), bar->minimum(), bar->maximum()));
    }
    viewport()->update();
}

void SheetGrid::setSelected(std::optional<SheetCellRef> selected)
{
    if (selected != _selected) {
        _selected = selected;
        viewport()->update();
    }
}

// Derives everything that depends on the sheet and the zoom, and has to run after either changes.
// The order matters: the merged areas are cut with the frozen counts, and the scroll ranges need
// the finished column edges.
void SheetGrid::prepare()
{
    const SheetData& sheet = _sheet ? *_sheet : noSheet();
    prepareFonts();
    // A small or empty sheet still shows a grid of at least 24 rows and 8 columns, so a cell on
    // screen need not exist in the sheet.
    _rows = std::max<qint64>(sheet.rowCount, 24);
    _columns = std::max(sheet.columnCount, 8);
    _frozenRows = int(std::min<qint64>(sheet.frozenRows, _rows));
    _frozenColumns = std::min(sheet.frozenColumns, _columns);
    _widths.clear();
    _widths.reserve(_columns);
    _lefts.clear();
    _lefts.reserve(_columns + 1);
    double left = 0;
    for (int c = 0; c < _columns; ++c) {
        const double w = sheet.widthOf(c);
        // At zoom 1 a width of 10 is drawn as 80, a width of 1 is raised from 17 to 28 and a width
        // of 100 is cut from 710 to 420. A width of zero or less hides the column and skips the
        // lower limit.
        const double drawn = w > 0 ? std::clamp(w * 7 + 10, 28.0, 420.0) * _scale : 0.0;
        _widths << drawn;
        _lefts << left;
        left += drawn;
    }
    // One entry more than there are columns: the right edge of column c is the left of c + 1, and
    // the last entry is the total width.
    _lefts << left;
    _mergeAt.clear();
    for (const MergedRange& range : sheet.merges) {
        MergedRange area = range;
        // An area that starts in the frozen rows ends with them, as its two parts would scroll
        // differently. With 2 frozen rows, a merge over rows 1 to 4 keeps row 1 only, and rows 2
        // to 4 become single cells. Columns are cut the same way below.
        if (area.firstRow < _frozenRows) {
            area.lastRow = std::min<qint64>(area.lastRow, _frozenRows - 1);
        }
        if (area.firstColumn < _frozenColumns) {
            area.lastColumn = std::min(area.lastColumn, _frozenColumns - 1);
        }
        area.lastRow = std::min<qint64>(area.lastRow, _rows - 1);
        area.lastColumn = std::min(area.lastColumn, _columns - 1);
        for (qint64 r = area.firstRow; r <= area.lastRow; ++r) {
            for (int c = area.firstColumn; c <= area.lastColumn; ++c) {
                // Each cell of the area leads to the whole area, so a lookup works from any of
                // them. Where two merges overlap, the later one holds the shared cells.
                _mergeAt.insert(cellKey(r, c), area);
            }
        }
    }
    updateRanges();
}

std::optional<MergedRange> SheetGrid::mergeAt(qint64 row, int column) const
{
    const auto it = _mergeAt.constFind(cellKey(row, column));
    return it == _mergeAt.constEnd() ? std::nullopt : std::optional<MergedRange>(*it);
}

// Gives all the frozen rows or none: if they would take too much room, they scroll with the rest.
// With rows 20 high in a viewport of 500 the limit is 300, so 10 frozen rows (220 with the header)
// stay pinned and 20 (420) do not.
int SheetGrid::pinnedRows() const
{
    const double h = rowHeight();
    return (_frozenRows + 1) * h <= pinnedShare * viewport()->height() ? _frozenRows : 0;
}

// Follows the same rule as pinnedRows, with the frozen columns' summed widths. The answer can
// change with each resize, so it is worked out on demand.
int SheetGrid::pinnedColumns() const
{
    return headerWidth() + _lefts.at(_frozenColumns) <= pinnedShare * viewport()->width() ? _frozenColumns : 0;
}

void SheetGrid::updateRanges()
{
    const double width = headerWidth() + _lefts.last();
    const double height = rowHeight() * double(_rows + 1);
    const QSize room = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(width - room.width()))));
    horizontalScrollBar()->setPageStep(room.width());
    horizontalScrollBar()->setSingleStep(int(std::max(8.0, 40 * _scale)));
    // The height is capped before the conversion because the scroll bar takes an int, which a
    // sheet with very many rows would overflow.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(std::min(height, 2.0e9) - room.height()))));
    verticalScrollBar()->setPageStep(room.height());
    verticalScrollBar()->setSingleStep(int(std::max(8.0, rowHeight())));
}

void SheetGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
}

void SheetGrid::scrollContentsBy(int, int)
{
    // Repaints the whole viewport instead of shifting its pixels, since the headers and the pinned
    // cells must stay where they are.
    viewport()->update();
}

void SheetGrid::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange) {
        // The column widths come from the sheet and the zoom, not from the font, so prepare need
        // not run again here.
        prepareFonts();
        viewport()->update();
    }
}

// Turns a distance from the start side into a left edge in the viewport. In a right to left
// viewport 400 wide, a box 80 wide that starts at 50 has its left edge at 270.
double SheetGrid::physicalX(double startX, double width) const
{
    return layoutDirection() == Qt::RightToLeft ? viewport()->width() - startX - width : startX;
}

// Picks white or nearly black text by the fill's relative luminance; the switch lies at about
// 0.337. Pure red (0.213) gets white text, pure green (0.715) dark text.
QColor SheetGrid::textColorOnFill(quint32 fill)
{
    const QColor c = QColor::fromRgb(fill & 0xFFFFFF);
    const double l = 0.2126 * channelLuminance(c.red()) + 0.7152 * channelLuminance(c.green()) +
                     0.0722 * channelLuminance(c.blue());
    const bool dark = (l + 0.05) * (l + 0.05) <= 0.15;
    return dark ? QColor(Qt::white) : QColor::fromRgbF(0, 0, 0, 0.87);
}

// Returns nothing for the header and for the space below the last row. With rows 20 high, 2 of
// them pinned and a scroll of 100, y = 50 is in the pinned part and gives row 1, while y = 70
// gives (50 + 100) / 20, row 7.
std::optional<qint64> SheetGrid::rowAtY(double y) const
{
    const double h = rowHeight();
    if (y < h) {
        return std::nullopt;
    }
    const int pinned = pinnedRows();
    qint64 row = 0;
    if (y < h + pinned * h) {
        row = qint64((y - h) / h);
    } else {
        row = qint64(std::floor((y - h + verticalScrollBar()->value()) / h));
    }
    return row >= 0 && row < _rows ? std::optional<qint64>(row) : std::nullopt;
}

// Expects x counted from the start side, so the callers mirror it first for a right to left grid.
std::optional<int> SheetGrid::columnAtX(double x) const
{
    const double hw = headerWidth();
    if (x < hw) {
        return std::nullopt;
    }
    const int pinned = pinnedColumns();
    double at = x - hw;
    // The pinned columns do not scroll, so the scroll offset counts only beyond them.
    if (at >= _lefts.at(pinned)) {
        at += horizontalScrollBar()->value();
    }
    // Finds the last column whose left edge is not past the point. With edges 0, 50, 50 and 100,
    // where column 1 is hidden, a point at 50 gives column 2. A point beyond the total width gives
    // _columns, which is refused below.
    const auto it = std::upper_bound(_lefts.cbegin(), _lefts.cend(), at);
    const int column = int(it - _lefts.cbegin()) - 1;
    if (column < 0 || column >= _columns) {
        return std::nullopt;
    }
    // A hidden column has no width to tap.
    int shown = column;
    while (shown > 0 && _widths.at(shown) <= 0) {
        --shown;
    }
    return shown;
}

std::optional<SheetCellRef> SheetGrid::cellAtPoint(QPoint point) const
{
    const double x = layoutDirection() == Qt::RightToLeft ? viewport()->width() - point.x() : point.x();
    const std::optional<qint64> row = rowAtY(point.y());
    const std::optional<int> column = columnAtX(x);
    if (!row || !column) {
        return std::nullopt;
    }
    // This is the cell under the point itself, even inside a merged area; mouseReleaseEvent goes
    // on to the area's first cell.
    return SheetCellRef{*row, *column};
}

// Returns the box in viewport coordinates, for the whole merged area if the cell is in one. It may
// lie outside the view or under the pinned part. The column must be below _columns, as the edges
// are read without a check.
QRectF SheetGrid::cellRect(qint64 row, int column) const
{
    MergedRange area{row, column, row, column};
    if (const std::optional<MergedRange> merged = mergeAt(row, column)) {
        area = *merged;
    }
    const double h = rowHeight();
    const double dy = area.firstRow < pinnedRows() ? 0 : -verticalScrollBar()->value();
    const double dx = area.firstColumn < pinnedColumns() ? 0 : -horizontalScrollBar()->value();
    const double startX = headerWidth() + _lefts.at(area.firstColumn) + dx;
    const double width = _lefts.at(area.lastColumn + 1) - _lefts.at(area.firstColumn);
    return QRectF(physicalX(startX, width), h + area.firstRow * h + dy, width,
                  double(area.lastRow - area.firstRow + 1) * h);
}

// Paints one of the four parts of the grid. The end row and end column are not included; dx and dy
// are the scroll offsets, zero along a pinned direction. The clip keeps cells that are only partly
// in view off the headers and the pinned cells.
void SheetGrid::paintRegion(QPainter& p, qint64 firstRow, qint64 endRow, int firstColumn, int endColumn, double dx,
                            double dy, const QRectF& clip)
{
    if (firstRow >= endRow || firstColumn >= endColumn || clip.isEmpty()) {
        return;
    }
    const OrvelColors& colors = kit::colorsFor(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double h = rowHeight();
    const double hw = headerWidth();
    const double inset = 6 * _scale;
    const SheetData& sheet = _sheet ? *_sheet : noSheet();
    const QPen gridPen(colors.divider, 0.5);
    const QPen accentPen(colors.accent, 2);
    // The grid lines go in one call after the cells, the selection's frame
    // over them; the pen changes only when a cell's text colour does.
    std::vector<QLineF> gridLines;
    gridLines.reserve(size_t(std::max<qint64>(0, endRow - firstRow)) * size_t(endColumn - firstColumn) * 2);
    std::optional<QRectF> selectedBox;
    // Empty at first, because the pen left by earlier drawing is not known here; the first text
    // then sets its own.
    std::optional<QColor> inkInPen;
    p.save();
    p.setClipRect(clip);
    for (qint64 r = firstRow; r < endRow; ++r) {
        for (int c = firstColumn; c < endColumn; ++c) {
            if (_widths.at(c) <= 0) {
                continue;
            }
            MergedRange area{r, c, r, c};
            const auto merged = _mergeAt.constFind(cellKey(r, c));
            if (merged != _mergeAt.constEnd()) {
                area = *merged;
                // Drawn once, at its first cell in this region.
                if (r != std::max(area.firstRow, firstRow) || c != std::max(area.firstColumn, firstColumn)) {
                    continue;
                }
            }
            ++_painted;
            // The box starts at the area's first cell even if that has scrolled out. A merge over
            // rows 3 to 9 met at row 6 is still placed from row 3, so its text does not move
            // within it, and the clip cuts off the rest.
            const double startX = hw + _lefts.at(area.firstColumn) + dx;
            const double width = _lefts.at(area.lastColumn + 1) - _lefts.at(area.firstColumn);
            const QRectF box(physicalX(startX, width), h + area.firstRow * h + dy, width,
                             double(area.lastRow - area.firstRow + 1) * h);
            const qint64 key = cellKey(area.firstRow, area.firstColumn);
            const auto stored = sheet.cells.constFind(key);
            const SheetCell* cell = stored == sheet.cells.constEnd() ? nullptr : &*stored;
            // The viewport is filled with the surface colour already.
            QColor ink = colors.ink;
            if (cell && cell->fill) {
                p.fillRect(box, QColor::fromRgb(*cell->fill & 0xFFFFFF));
                ink = textColorOnFill(*cell->fill);
            }
            // Only the first cell of a merged area can match, so a selection naming another cell
            // of the area shows no frame.
            const bool selected = _selected && *_selected == SheetCellRef{area.firstRow, area.firstColumn};
            if (cell && !cell->text.isEmpty()) {
                const QRectF inner = box.adjusted(inset, 0, -inset, 0);
                if (inkInPen != ink) {
                    p.setPen(ink);
                    inkInPen = ink;
                }
                if (area.lastRow > area.firstRow) {
                    // A tall merged area wraps its text: rare enough to lay out each time.
                    bool textRtl = rtl;
                    if (!cell->numeric) {
                        if (const std::optional<TextDirection> own = directionOfText(cell->text)) {
                            textRtl = *own == TextDirection::rightToLeft;
                        }
                    }
                    const bool right = cell->numeric ? !rtl : textRtl;
                    QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (right ? Qt::AlignRight : Qt::AlignLeft));
                    option.setWrapMode(QTextOption::WordWrap);
                    option.setTextDirection(textRtl ? Qt::RightToLeft : Qt::LeftToRight);
                    p.setFont(cell->bold ? _boldFont : _cellFont);
                    p.drawText(inner, cell->text, option);
                } else {
                    // A merge within a single row comes here too, shaped to the merged width under
                    // the key of its first cell.
                    const ShapedText* shaped = shapedCell(key, *cell, inner.width(), cell->numeric, rtl);
                    const QPointF origin(inner.left(), inner.center().y());
                    for (qsizetype i = 0; i < shaped->runs.size(); ++i) {
                        p.drawGlyphRun(origin + shaped->offsets.at(i), shaped->runs.at(i));
                    }
                }
            } else if (cell && cell->pending) {
                // A value on its way: a faint mark, never an old value.
                p.setPen(colors.inkSoft);
                inkInPen = colors.inkSoft;
                p.setFont(_cellFont);
                p.drawText(box.adjusted(inset, 0, -inset, 0), Qt::AlignCenter, QStringLiteral("\u2026"));
            }
            if (selected) {
                selectedBox = box;
            } else {
                gridLines.emplace_back(QPointF(box.right(), box.top()), box.bottomRight());
                gridLines.emplace_back(QPointF(box.left(), box.bottom()), box.bottomRight());
            }
        }
    }
    // Drawn after all the cells of the region, so that no fill covers a neighbour's line.
    p.setPen(gridPen);
    p.drawLines(gridLines.data(), int(gridLines.size()));
    if (selectedBox) {
        p.setPen(accentPen);
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and reaches 1 to each side, so moving the frame in by 1 keeps it
        // inside the cell.
        p.drawRect(selectedBox->adjusted(1, 1, -1, -1));
    }
    p.restore();
}

void SheetGrid::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const OrvelColors& colors = kit::colorsFor(this);
    const double vw = viewport()->width();
    const double vh = viewport()->height();
    p.fillRect(viewport()->rect(), colors.surface);
    // Counts the boxes drawn over all four regions of this one paint.
    _painted = 0;
    if (_widths.isEmpty()) {
        return;
    }
    const double h = rowHeight();
    const double hw = headerWidth();
    const double sx = horizontalScrollBar()->value();
    const double sy = verticalScrollBar()->value();
    const int pr = pinnedRows();
    const int pc = pinnedColumns();
    p.setFont(_cellFont);

    // Rows and columns of the scrolled part in view.
    const qint64 rowFrom = std::max<qint64>(pr, pr + qint64(std::floor(sy / h)) - 1);
    // The row range has a spare row at each end, which the clip cuts off. With rows 20 high, 2
    // pinned, a scroll of 100 and a viewport of 420, row 7 is the first below the pinned ones; the
    // range runs from 6 up to, not including, 26.
    const qint64 rowTo = std::min<qint64>(_rows, qint64(std::ceil((vh - h + sy) / h)) + 1);
    const double columnSpanStart = _lefts.at(pc) + sx;
    // The first column is the one that holds the edge next to the pinned part; the end is the
    // first column starting at or past the far edge. With edges 0, 80, 160, 240 and 320, nothing
    // pinned, a scroll of 100, a header 40 wide and a viewport of 240, columns 1 to 3 are drawn.
    const int columnFrom = std::max<int>(
        pc, int(std::upper_bound(_lefts.cbegin(), _lefts.cend(), columnSpanStart) - _lefts.cbegin()) - 1);
    const int columnTo = std::min<int>(
        _columns, int(std::lower_bound(_lefts.cbegin(), _lefts.cend(), vw - hw + sx) - _lefts.cbegin()));
    const double pinnedHeight = pr * h;
    const double pinnedWidth = _lefts.at(pc);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The same mirroring as physicalX for whole boxes. Some callers pass the full viewport size as
    // the extent; what reaches past the edge is simply not seen.
    const auto physicalRect = [&](double startX, double y, double width, double height) {
        return QRectF(rtl ? vw - startX - width : startX, y, width, height);
    };
    const QRectF scrolled = physicalRect(hw + pinnedWidth, h + pinnedHeight, vw, vh);
    // The scrolled part, the pinned columns, the pinned rows and their shared corner. A pinned
    // direction passes an offset of 0 and has its own clip, so the four do not paint over each
    // other.
    paintRegion(p, rowFrom, rowTo, columnFrom, columnTo, -sx, -sy, scrolled);
    paintRegion(p, rowFrom, rowTo, 0, pc, 0, -sy, physicalRect(hw, h + pinnedHeight, pinnedWidth, vh));
    paintRegion(p, 0, pr, columnFrom, columnTo, -sx, 0, physicalRect(hw + pinnedWidth, h, vw, pinnedHeight));
    paintRegion(p, 0, pr, 0, pc, 0, 0, physicalRect(hw, h, pinnedWidth, pinnedHeight));

    // Headers: letters along the top, numbers along the start side.
    const QColor headerFill = colors.surfaceMuted;
    const QPen headerPen(colors.inkSoft);
    const QPen gridPen(colors.divider, 0.5);
    const auto headerCell = [&](const QRectF& box, qint64 key, const QString* text) {
        p.fillRect(box, headerFill);
        if (text) {
            p.setPen(headerPen);
            const ShapedText* shaped = shapedHeader(key, *text, box.size());
            for (qsizetype i = 0; i < shaped->runs.size(); ++i) {
                p.drawGlyphRun(box.topLeft() + shaped->offsets.at(i), shaped->runs.at(i));
            }
        }
        p.setPen(gridPen);
        p.drawLine(QPointF(box.right(), box.top()), box.bottomRight());
        p.drawLine(QPointF(box.left(), box.bottom()), box.bottomRight());
    };
    // Shaped on first sight only, so a kept header builds no string.
    static const QString keptText;
    const auto columnHeader = [&](int c, const QRectF& box) {
        const qint64 key = columnHeaderKey(c);
        // The key is looked up before the letters are made. Nothing is inserted between this test
        // and the lookup in shapedHeader, so the kept entry is still there and the text passed
        // with it is not read.
        if (_shaped.contains(key)) {
            headerCell(box, key, &keptText);
        } else {
            const QString letters = columnLetters(c);
            headerCell(box, key, &letters);
        }
    };
    const auto rowHeader = [&](qint64 r, const QRectF& box) {
        const qint64 key = rowHeaderKey(r);
        if (_shaped.contains(key)) {
            headerCell(box, key, &keptText);
        } else {
            const QString number = QString::number(r + 1);
            headerCell(box, key, &number);
        }
    };
    p.save();
    // Headers of half scrolled columns would otherwise run over the pinned headers and the corner.
    p.setClipRect(physicalRect(hw + pinnedWidth, 0, vw, h));
    for (int c = columnFrom; c < columnTo; ++c) {
        if (_widths.at(c) > 0) {
            columnHeader(c, physicalRect(hw + _lefts.at(c) - sx, 0, _widths.at(c), h));
        }
    }
    p.restore();
    for (int c = 0; c < pc; ++c) {
        if (_widths.at(c) > 0) {
            columnHeader(c, physicalRect(hw + _lefts.at(c), 0, _widths.at(c), h));
        }
    }
    p.save();
    p.setClipRect(physicalRect(0, h + pinnedHeight, hw, vh));
    for (qint64 r = rowFrom; r < rowTo; ++r) {
        rowHeader(r, physicalRect(0, h + r * h - sy, hw, h));
    }
    p.restore();
    for (qint64 r = 0; r < pr; ++r) {
        rowHeader(r, physicalRect(0, h + r * h, hw, h));
    }
    // The corner has no text, so its key of 0, which lies in the range of the cell keys, is never
    // looked up.
    headerCell(physicalRect(0, 0, hw, h), 0, nullptr);
}

// Starts a new press and forgets the last one. The long press timer runs only if the press is on a
// row header and a callback for it is set; a tap is decided at the release.
void SheetGrid::mousePressEvent(QMouseEvent* event)
{
    _pressAt = event->position().toPoint();
    _pressMoved = false;
    _pressRowHeader.reset();
    const double x = layoutDirection() == Qt::RightToLeft ? viewport()->width() - _pressAt.x() : _pressAt.x();
    if (x < headerWidth() && _onRowLongPress) {
        _pressRowHeader = rowAtY(_pressAt.y());
        if (_pressRowHeader) {
            _longPress.start();
        }
    }
    event->accept();
}

// A right click anywhere on a row does the same as a long press on its header. A menu asked for by
// keyboard, or a click off the rows, is left to the parent.
void SheetGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<qint64> row =
        _onRowLongPress && event->reason() == QContextMenuEvent::Mouse ? rowAtY(event->pos().y()) : std::nullopt;
    if (!row) {
        event->ignore();
        return;
    }
    // The same click may have started the timer on the row header, and the callback would then run
    // a second time.
    _longPress.stop();
    event->accept();
    _onRowLongPress(*row, event->globalPos());
}

void SheetGrid::mouseMoveEvent(QMouseEvent* event)
{
    // A small shake still counts as a tap: 4 across and 4 down is allowed, 5 and 4 is not. Once
    // set, the flag stays until the next press, so moving back does not bring the tap back.
    if ((event->position().toPoint() - _pressAt).manhattanLength() > 8) {
        _pressMoved = true;
        _longPress.stop();
    }
}

// Reports a tap for the left button if the pointer has not moved away. After a long press on a row
// header nothing more follows, since a point in the header has no column.
void SheetGrid::mouseReleaseEvent(QMouseEvent* event)
{
    _longPress.stop();
    _pressRowHeader.reset();
    if (_pressMoved || event->button() != Qt::LeftButton) {
        return;
    }
    const std::optional<SheetCellRef> cell = cellAtPoint(event->position().toPoint());
    if (!cell || !_onCellTap) {
        return;
    }
    // A tap anywhere in a merged area is reported as its first cell, the one that holds the drawn
    // text and that paintRegion compares with the selection.
    if (const std::optional<MergedRange> area = mergeAt(cell->first, cell->second)) {
        _onCellTap(area->firstRow, area->firstColumn);
    } else {
        _onCellTap(cell->first, cell->second);
    }
}

} // namespace orvel
