/*
 * Lays a text document out in a centred column and gives each table too wide for it a sideways
 * scroll of its own. Changes of text or size lead to findWideTables, which measures the top-level
 * tables, keeps the wide ones in _wide and pairs each with a bar. A table's shift is not stored:
 * it is read from its bar whenever something is painted, clicked or revealed. Painting draws the
 * document once plainly and then each wide table again, shifted, while mouse events get the same
 * shift the other way. Document x is viewport x plus that shift.
 */
#include "screens/viewers/flow_column_view.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

constexpr int barGap = 3; // between a table's bottom line and its bar
constexpr int wheelStep = 60; // pixels per wheel notch

// Mouse positions over a wide table are moved by its shift, so selecting
// there picks the text drawn under the pointer.
template <typename Handler>
void withShift(QMouseEvent* event, double shift, Handler handle)
{
    // Outside the wide tables the event goes on untouched, so no copy is made.
    if (shift == 0) {
        handle(event);
        return;
    }
    // The local position alone moves; the scene and global positions still tell where the pointer
    // really is. With a shift of 200, a press at x 100 reaches the text at document x 300.
    QMouseEvent moved(event->type(), event->position() + QPointF(shift, 0), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                      event->pointingDevice());
    handle(&moved);
    // The handler answers on the copy, so its verdict has to be carried back or Qt would go by the
    // original's.
    event->setAccepted(moved.isAccepted());
}

} // namespace

FlowColumnView::FlowColumnView(int maxWidth, QWidget* parent) : QTextEdit(parent), _maxWidth(maxWidth)
{
    setObjectName(QStringLiteral("FlowColumn"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(16);
    // A wide table widens the document; the column still never scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* sideways = horizontalScrollBar();
    // Hiding the bar does not stop the view from scrolling through it, so its range is pinned to
    // 0. Setting the range emits this signal again, now with a maximum of 0, which ends the
    // recursion.
    connect(sideways, &QScrollBar::rangeChanged, this, [sideways](int, int maximum) {
        if (maximum != 0) {
            sideways->setRange(0, 0);
        }
    });
    // The bars are children of the viewport, placed in its coordinates, so they must be set anew
    // whenever the text scrolls.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeBars(); });
    // One refill can send many change signals. The flag folds them into one search on a later turn
    // of the event loop, and it is cleared before the search so that a change during it can queue
    // another.
    const auto queueFind = [this] {
        if (_findQueued) {
            return;
        }
        _findQueued = true;
        QTimer::singleShot(0, this, [this] {
            _findQueued = false;
            findWideTables();
        });
    };
    // Both connections belong to the present document and its layout; a view given another
    // document would no longer hear of changes.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, queueFind);
    connect(document(), &QTextDocument::contentsChanged, this, queueFind);
}

// Reads _wide and not _bars, which may also hold hidden spare bars.
QList<QScrollBar*> FlowColumnView::tableScrollBars() const
{
    QList<QScrollBar*> bars;
    for (const WideTable& table : _wide) {
        bars << table.bar;
    }
    return bars;
}

std::pair<double, double> FlowColumnView::columnSpan() const
{
    const double margin = document()->documentMargin();
    // For a text width of 820 and a margin of 16 this gives 16 to 804. The max keeps the right
    // from falling left of the left while the text width is unset (-1) or very small.
    return {margin, std::max(margin, document()->textWidth() - margin)};
}

std::pair<double, double> FlowColumnView::shiftRange(const WideTable& table) const
{
    const auto [left, right] = columnSpan();
    // With a column of 16 to 804, a table from 16 to 1016 gives 0 to 212: at 212 its right edge
    // meets the column's.
    return {std::min(table.box.left(), left) - left, std::max(table.box.right(), right) - right};
}

double FlowColumnView::shiftOf(const WideTable& table) const
{
    // The bar counts from 0, so its value is added to the least shift.
    return shiftRange(table).first + table.bar->value();
}

QRect FlowColumnView::bandOf(const WideTable& table) const
{
    const int top = int(std::floor(table.box.top())) - verticalScrollBar()->value();
    // Spans the whole viewport width, margins included, because the plain drawing of a wide table
    // runs past the column and must be covered there too.
    return QRect(0, top, viewport()->width(), int(std::ceil(table.box.height())));
}

// The pointer goes into _wide, so it holds only until findWideTables replaces that list.
const FlowColumnView::WideTable* FlowColumnView::tableAt(const QPointF& point) const
{
    const auto [left, right] = columnSpan();
    for (const WideTable& table : _wide) {
        const QRect band = bandOf(table);
        if (point.y() >= band.top() && point.y() < band.top() + band.height() && point.x() >= left
            && point.x() < right) {
            return &table;
        }
    }
    return nullptr;
}

double FlowColumnView::shiftAt(const QPointF& point) const
{
    const WideTable* table = tableAt(point);
    return table ? shiftOf(*table) : 0.0;
}

// Must run after every change of text or width, as boxes and shifts are worked out from the layout
// of that moment. Only children of the root frame are looked at, so a table nested in a cell gets
// no bar.
void FlowColumnView::findWideTables()
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const auto [left, right] = columnSpan();
    QList<WideTable> wide;
    // The layout reports a table's box at its first cell's text, inset by
    // the cell's border and padding (alike on the top and the left side), and
    // with its margins in its height. A table in the root frame stands at the
    // column's left whatever its direction (that only orders its cells).
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        if (!qobject_cast<QTextTable*>(frame)) {
            continue;
        }
        const QRectF reported = layout->frameBoundingRect(frame);
        const QTextFrameFormat format = frame->frameFormat();
        // For a column at 16 and a reported corner of 25, 209 the inset is 9, so without a top
        // margin the table's top is 200. With a bottom margin of 16, a reported height of 316
        // becomes 300.
        const double inset = reported.left() - left;
        const QRectF box(left, reported.top() - inset + format.topMargin(), reported.width(),
                         reported.height() - format.topMargin() - format.bottomMargin());
        // Half a pixel of slack keeps a table that overruns by a rounding difference from getting
        // a bar.
        if (box.right() > right + 0.5) {
            wide.append({frame, box, nullptr});
        }
    }
    // Bars are made on demand and owned by the viewport; they are reused by index, not deleted
    // when fewer are needed.
    while (_bars.size() < wide.size()) {
        auto* bar = new QScrollBar(Qt::Horizontal, viewport());
        bar->setObjectName(QStringLiteral("FlowTableScroll"));
        bar->setSingleStep(20);
        // The shift is read from the bar at paint time, so a repaint is all that a move of the bar
        // needs.
        connect(bar, &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
        _bars << bar;
    }
    for (int i = 0; i < wide.size(); ++i) {
        WideTable& table = wide[i];
        table.bar = _bars[i];
        // The table is laid out from the left in any direction, so its bar starts there too.
        table.bar->setLayoutDirection(Qt::LeftToRight);
        const auto [least, most] = shiftRange(table);
        // Rounded up so that the last fraction of a pixel can be reached. The bar keeps its old
        // value if it still fits the new range, so a new layout does not send the table back to
        // its start.
        table.bar->setRange(0, int(std::ceil(most - least)));
        table.bar->setPageStep(int(right - left));
    }
    for (qsizetype i = wide.size(); i < _bars.size(); ++i) {
        _bars[i]->hide();
    }
    // placeBars reads _wide, so the list has to be in place first.
    _wide = wide;
    placeBars();
    viewport()->update();
}

void FlowColumnView::placeBars()
{
    const auto [left, right] = columnSpan();
    for (const WideTable& table : _wide) {
        const double bottom = table.box.bottom();
        const int height = table.bar->sizeHint().height();
        table.bar->setGeometry(int(left), int(std::lround(bottom)) + barGap - verticalScrollBar()->value(),
                               int(right - left), height);
        table.bar->show();
    }
}

// Tables whose frame is gone are passed over. The first table that holds the position settles the
// matter.
void FlowColumnView::revealSideways(int position)
{
    for (const WideTable& table : _wide) {
        if (!table.frame || position < table.frame->firstPosition() || position > table.frame->lastPosition()) {
            continue;
        }
        QTextCursor at(document());
        at.setPosition(position);
        const double x = cursorRect(at).x(); // the document's x: the column itself is never shifted
        const auto [left, right] = columnSpan();
        const double shift = shiftOf(table);
        // A position at least 24 pixels inside both edges is left alone, so stepping between
        // visible hits does not move the table.
        if (x >= left + shift + 24 && x <= right + shift - 24) {
            return;
        }
        const auto [least, most] = shiftRange(table);
        // Aims a third of the way into the column. For a column of 16 to 804 and an x of 900 the
        // shift is about 621, which draws the position at 279; the clamp stops at the table's
        // ends.
        const double wanted = std::clamp(x - left - (right - left) / 3, least, most);
        table.bar->setValue(int(std::lround(wanted - least)));
        return;
    }
}

// The margins first: the text is laid out for the viewport's new width.
void FlowColumnView::resizeEvent(QResizeEvent* event)
{
    // A view 1000 wide with a column of 820 gets 90 on each side; a narrower one gets none.
    const int side = std::max(0, width() - _maxWidth) / 2;
    // Setting margins resizes the viewport, which can bring this handler in again, so equal
    // margins are not set twice.
    if (viewportMargins().left() != side) {
        setViewportMargins(side, 0, side, 0);
    }
    QTextEdit::resizeEvent(event);
    findWideTables();
}

// The document as the text view draws it, then each wide table again over
// its band, shifted by its own scroll and clipped to the column.
void FlowColumnView::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (_wide.isEmpty()) {
        return;
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The layout knows nothing of the view's marks and selection, so both are handed over again.
    // The selection comes last and so lies over the search marks.
    for (const ExtraSelection& extra : extraSelections()) {
        context.selections.append({extra.cursor, extra.format});
    }
    if (textCursor().hasSelection()) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = textCursor();
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        QStyleOption option;
        option.initFrom(this);
        if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this)) {
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        }
        context.selections.append(selection);
    }
    const auto [left, right] = columnSpan();
    const int top = verticalScrollBar()->value();
    QPainter painter(viewport());
    for (const WideTable& table : _wide) {
        const QRect band = bandOf(table) & event->rect();
        if (band.isEmpty()) {
            continue;
        }
        const double shift = shiftOf(table);
        painter.save();
        // Wipes the unshifted table the first pass drew, in the margins as well as in the column.
        painter.fillRect(band, viewport()->palette().brush(viewport()->backgroundRole()));
        const QRectF shown = QRectF(band) & QRectF(left, band.top(), right - left, band.height());
        // The clip is set before the translation, in viewport coordinates, while context.clip is
        // the same area in document coordinates.
        painter.setClipRect(shown);
        painter.translate(-shift, -top);
        context.clip = shown.translated(shift, top);
        document()->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

// The four mouse handlers look the shift up for each event by where the pointer is then, so a drag
// that leaves the table goes on with plain positions.
void FlowColumnView::mousePressEvent(QMouseEvent* event)
{
    withShift(event, shiftAt(event->position()), [this](QMouseEvent* e) { QTextEdit::mousePressEvent(e); });
}

void FlowColumnView::mouseMoveEvent(QMouseEvent* event)
{
    withShift(event, shiftAt(event->position()), [this](QMouseEvent* e) { QTextEdit::mouseMoveEvent(e); });
}

void FlowColumnView::mouseReleaseEvent(QMouseEvent* event)
{
    withShift(event, shiftAt(event->position()), [this](QMouseEvent* e) { QTextEdit::mouseReleaseEvent(e); });
}

void FlowColumnView::mouseDoubleClickEvent(QMouseEvent* event)
{
    withShift(event, shiftAt(event->position()), [this](QMouseEvent* e) { QTextEdit::mouseDoubleClickEvent(e); });
}

void FlowColumnView::wheelEvent(QWheelEvent* event)
{
    const WideTable* table = tableAt(event->position());
    const QPoint delta = event->angleDelta();
    if (table && (delta.x() != 0 || event->modifiers().testFlag(Qt::ShiftModifier))) {
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        // A notch is 120 units, so it moves the table 60 pixels; a positive delta goes back
        // towards the start. The event is accepted even at the end of the range, so the column
        // does not scroll instead.
        table->bar->setValue(table->bar->value() - steps * wheelStep / 120);
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}

} // namespace orvel
