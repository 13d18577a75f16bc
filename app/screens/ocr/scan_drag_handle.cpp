/*
 * Lets a card be dragged, or stepped with the arrow keys, to another place in its list. A press
 * records where the card is held, moves beyond a threshold call follow(), which shifts the card
 * and the marker line, and a timer scrolls the list while the pointer stays near an edge. The
 * release goes to endDrag(), which calls _onMove from the event loop, since that call can delete
 * this handle. The pointer is stored in global coordinates and mapped at each use, so it stays
 * right while the list scrolls beneath it.
 */
#include "screens/ocr/scan_drag_handle.h"

#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/theme_scope.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace orvel {

namespace {

// A press becomes a drag once the pointer has moved this far.
constexpr int dragStart = 6;
// Pixels per timer tick: at one tick in 30 ms this comes to about 600 pixels a second.
constexpr int scrollStep = 18;

} // namespace

ScanDragHandle::ScanDragHandle(int index, std::function<QList<QWidget*>()> cards,
                               std::function<void(int, int, bool)> onMove, QWidget* parent)
    : QWidget(parent), _index(index), _cards(std::move(cards)), _onMove(std::move(onMove)), _scroll(new QTimer(this))
{
    setFixedSize(size, size);
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _scroll->setInterval(30);
    connect(_scroll, &QTimer::timeout, this, [this] {
        QScrollArea* area = list();
        if (!area || !_dragging) {
            _scroll->stop();
            return;
        }
        const QPoint at = area->viewport()->mapFromGlobal(_pointer);
        QScrollBar* bar = area->verticalScrollBar();
        if (at.y() < scrollZone) {
            bar->setValue(bar->value() - scrollStep);
        } else if (at.y() > area->viewport()->height() - scrollZone) {
            bar->setValue(bar->value() + scrollStep);
        } else {
            // Away from the edges the timer rests; mouseMoveEvent() starts it again when the
            // pointer comes back.
            _scroll->stop();
        }
        // The column may have scrolled under a resting pointer, with no mouse event to report it,
        // so the card is placed again.
        follow();
    });
}

int ScanDragHandle::landingIndex(const QList<std::pair<int, int>>& others, int y)
{
    int index = 0;
    for (const auto& [top, bottom] : others) {
        // Extents 0 to 100, 110 to 210 and 220 to 320 have their middles at 50, 160 and 270. A y
        // of 200 is past two of them and gives 2. The result runs from 0 to the number of other
        // cards, which is also the card's final place once it has been taken out of the list.
        if ((top + bottom) / 2 < y) {
            ++index;
        }
    }
    return index;
}

// Asks for the cards anew at each call. The result is null when the index is out of range or the
// list holds a null there.
QWidget* ScanDragHandle::card() const
{
    const QList<QWidget*> cards = _cards();
    return _index >= 0 && _index < cards.size() ? cards.at(_index) : nullptr;
}

QScrollArea* ScanDragHandle::list() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

int ScanDragHandle::landing() const
{
    const QList<QWidget*> cards = _cards();
    QWidget* own = card();
    if (!own || !own->parentWidget()) {
        // Without a card to measure, the answer is its present place, which endDrag() takes as no
        // move.
        return _index;
    }
    // The pointer decides, not the middle of the dragged card. The y is in the parent's
    // coordinates, like the geometries below, so the cards must share one parent.
    const int y = own->parentWidget()->mapFromGlobal(_pointer).y();
    QList<std::pair<int, int>> others;
    for (int i = 0; i < cards.size(); ++i) {
        if (i != _index && cards.at(i)) {
            others.append({cards.at(i)->geometry().top(), cards.at(i)->geometry().bottom()});
        }
    }
    return landingIndex(others, y);
}

void ScanDragHandle::follow()
{
    QWidget* own = card();
    if (!own || !own->parentWidget()) {
        return;
    }
    QWidget* column = own->parentWidget();
    own->raise();
    // Moves the card past its layout, keeping it held where it was pressed: with a _grab of 30,
    // its top stays 30 pixels above the pointer.
    own->move(own->x(), column->mapFromGlobal(_pointer).y() - _grab);

    // The line over the gap the card lands in.
    const QList<QWidget*> cards = _cards();
    QList<QWidget*> others;
    for (int i = 0; i < cards.size(); ++i) {
        if (i != _index && cards.at(i)) {
            others.append(cards.at(i));
        }
    }
    if (others.isEmpty()) {
        return;
    }
    const int to = landing();
    // The index counts the other cards only. With three of them, 0 to 2 put the line above that
    // card, and 3 puts it below the last.
    const int y = to < others.size() ? others.at(to)->geometry().top() - 6 : others.last()->geometry().bottom() + 4;
    if (!_marker) {
        // A child of the column, so the line scrolls along with the cards; it is reused until the
        // drag ends.
        _marker = new QWidget(column);
        _marker->setObjectName(QStringLiteral("scanDropLine"));
        _marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        _marker->setAutoFillBackground(true);
        QPalette palette = _marker->palette();
        palette.setColor(QPalette::Window, OrvelThemeContext::colors(this).accent);
        _marker->setPalette(palette);
    }
    _marker->setGeometry(own->x(), y, own->width(), 3);
    _marker->show();
    _marker->raise();
    // Raised once more so that the dragged card covers the line.
    own->raise();
}

void ScanDragHandle::endDrag(bool drop)
{
    _scroll->stop();
    const bool wasDragging = std::exchange(_dragging, false);
    _pressed = false;
    setCursor(Qt::OpenHandCursor);
    if (_marker) {
        _marker->deleteLater();
    }
    // A press that never became a drag ends here without a move.
    if (!wasDragging) {
        return;
    }
    const int to = landing();
    if (drop && to != _index) {
        // The move rebuilds the list, this handle with it.
        QPointer<ScanDragHandle> self(this);
        QTimer::singleShot(0, this, [self, to] {
            if (self) {
                // A copy: the move deletes this handle with its card.
                const std::function<void(int, int, bool)> move = self->_onMove;
                move(self->_index, to, false);
            }
        });
        return;
    }
    // Back in its place.
    if (QWidget* own = card(); own && own->parentWidget() && own->parentWidget()->layout()) {
        // The card was moved by hand, so the layout does not know it is out of place; only after
        // invalidate() does activate() set the positions again.
        own->parentWidget()->layout()->invalidate();
        own->parentWidget()->layout()->activate();
    }
}

void ScanDragHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        p.setPen(QPen(OrvelThemeContext::colors(this).accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
    // An icon of 24 pixels at 12 sits in the middle of the 48 pixel handle, so these numbers must
    // change together with size.
    paintKitIcon(p, KitIcon::dragHandle, QRectF(12, 12, 24, 24), kit::roles(this).quiet);
}

void ScanDragHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    _pressed = true;
    _pressAt = event->globalPosition().toPoint();
    _pointer = _pressAt;
    QWidget* own = card();
    _grab = own && own->parentWidget() ? own->parentWidget()->mapFromGlobal(_pressAt).y() - own->y() : 0;
    setCursor(Qt::ClosedHandCursor);
}

void ScanDragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed) {
        return;
    }
    _pointer = event->globalPosition().toPoint();
    // The distance is the sum of both axes: 3 across and 2 down make 5, still a press, and one
    // more pixel starts the drag. Once it has started, coming back near the press does not stop
    // it.
    if (!_dragging && (_pointer - _pressAt).manhattanLength() < dragStart) {
        return;
    }
    _dragging = true;
    follow();
    if (QScrollArea* area = list()) {
        const int y = area->viewport()->mapFromGlobal(_pointer).y();
        if ((y < scrollZone || y > area->viewport()->height() - scrollZone) && !_scroll->isActive()) {
            _scroll->start();
        }
    }
}

void ScanDragHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        return;
    }
    _pointer = event->globalPosition().toPoint();
    endDrag(true);
}

void ScanDragHandle::keyPressEvent(QKeyEvent* event)
{
    // This also clears _pressed, so further mouse moves are ignored even while the button is still
    // held.
    if (event->key() == Qt::Key_Escape && _dragging) {
        endDrag(false);
        return;
    }
    const int by = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    const int count = int(_cards().size());
    // At either end of the list the key goes to the base class, which leaves it to the parent
    // widget.
    if (by == 0 || _index + by < 0 || _index + by >= count) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int from = _index;
    QPointer<ScanDragHandle> self(this);
    // Put off until this event is over, because the move rebuilds the list and deletes the handle
    // handling the key.
    QTimer::singleShot(0, this, [self, from, by] {
        if (self) {
            const std::function<void(int, int, bool)> move = self->_onMove;
            move(from, from + by, true);
        }
    });
}

void ScanDragHandle::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Other reasons, such as another window becoming active, do not count, so a reorder by
    // keyboard can go on after a switch of windows.
    if (isVisible()
        && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
            || reason == Qt::ShortcutFocusReason)) {
        emit focusLeft();
    }
}

} // namespace orvel
