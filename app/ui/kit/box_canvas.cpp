/*
 * Lets the user draw and remove boxes over an image. Mouse handlers sort a gesture into a drag or
 * a tap, and the gesture steps edit the caller's list, which is not owned and must outlive the
 * canvas. Boxes are stored as fractions, so they follow a resize, and a child overlay turns them
 * back into pixels when painting.
 */
#include "ui/kit/box_canvas.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvel {

CanvasBox CanvasBox::between(QPointF a, QPointF b)
{
    // Corners may come in any order: (0.6, 0.5) and (0.2, 0.3) give x 0.2, y 0.3, width 0.4,
    // height 0.2.
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y())};
}

// The boxes are painted on a child above the image.
class BoxCanvas::Overlay : public QWidget {
public:
    explicit Overlay(BoxCanvas* canvas) : QWidget(canvas), _canvas(canvas)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QList<CanvasBox> all = *_canvas->_boxes;
        // The box still being dragged is not in the list yet, so it is added to this copy and
        // painted on top.
        if (_canvas->_dragged) {
            all.append(*_canvas->_dragged);
        }
        for (const CanvasBox& b : all) {
            const QRectF r(QPointF(b.x * width(), b.y * height()),
                           QPointF((b.x + b.width) * width(), (b.y + b.height) * height()));
            p.fillRect(r, _canvas->_fill);
            p.setPen(QPen(_canvas->_outline, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    }

private:
    BoxCanvas* _canvas;
};

BoxCanvas::BoxCanvas(QList<CanvasBox>* boxes, std::function<void()> onChanged, QWidget* image, QColor fill,
                     QColor outline, QWidget* parent)
    : QWidget(parent), _boxes(boxes), _onChanged(std::move(onChanged)), _image(image), _fill(fill), _outline(outline)
{
    if (_image) {
        _image->setParent(this);
        // The image must let the mouse through, or the canvas would miss presses over it.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _overlay = new Overlay(this);
    setCursor(Qt::CrossCursor);
}

QPointF BoxCanvas::fractionOf(QPointF position) const
{
    // At least 1, so an empty canvas does not divide by zero. On a 400 by 200 canvas, (100, 50)
    // gives (0.25, 0.25) and (450, -10) gives (1, 0).
    const double w = std::max(1, width()), h = std::max(1, height());
    return {std::clamp(position.x() / w, 0.0, 1.0), std::clamp(position.y() / h, 0.0, 1.0)};
}

void BoxCanvas::setColours(QColor fill, QColor outline)
{
    _fill = fill;
    _outline = outline;
    _overlay->update();
}

void BoxCanvas::boxesChanged()
{
    // Only repaints; onChanged is not called for a change the caller made.
    _overlay->update();
}

void BoxCanvas::dragStart(QPointF position)
{
    _start = fractionOf(position);
    _dragged = CanvasBox::between(*_start, *_start);
    _overlay->update();
}

void BoxCanvas::dragUpdate(QPointF position)
{
    if (_start) {
        _dragged = CanvasBox::between(*_start, fractionOf(position));
        _overlay->update();
    }
}

void BoxCanvas::dragEnd()
{
    const std::optional<CanvasBox> box = _dragged;
    // Cleared before onChanged runs, so code called from it finds no drag in progress.
    _start.reset();
    _dragged.reset();
    // A hair under 1 % counts as the 1 % it was meant to be: fractions of
    // pixel positions are not exact.
    if (box && box->width >= minimumFraction - 1e-9 && box->height >= minimumFraction - 1e-9) {
        _boxes->append(*box);
        if (_onChanged) {
            _onChanged();
        }
    }
    _overlay->update();
}

void BoxCanvas::tap(QPointF position)
{
    const QPointF at = fractionOf(position);
    // Backwards, because later boxes are painted over earlier ones.
    for (qsizetype i = _boxes->size() - 1; i >= 0; --i) {
        if ((*_boxes)[i].contains(at)) {
            _boxes->removeAt(i);
            if (_onChanged) {
                _onChanged();
            }
            _overlay->update();
            return;
        }
    }
}

void BoxCanvas::paintEvent(QPaintEvent*) {}

void BoxCanvas::resizeEvent(QResizeEvent*)
{
    if (_image) {
        _image->setGeometry(rect());
    }
    _overlay->setGeometry(rect());
    // Keeps the boxes above the image, its sibling.
    _overlay->raise();
}

void BoxCanvas::mousePressEvent(QMouseEvent* event)
{
    _pressAt = event->position();
    _moved = false;
}

void BoxCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Under 4 pixels of travel, across plus down, the gesture stays a tap, so a shaky click still
    // removes a box.
    if (!_moved && (event->position() - _pressAt).manhattanLength() >= 4) {
        _moved = true;
        // Starts from the press point, not the current one, so the corner sits where the user
        // pressed.
        dragStart(_pressAt);
    }
    if (_moved) {
        dragUpdate(event->position());
    }
}

void BoxCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (_moved) {
        dragEnd();
    } else {
        tap(event->position());
    }
    _moved = false;
}

} // namespace orvel
