/*
 * Keeps the view of a picture within an area as a zoom factor, on top of the scale that fits the
 * picture, and the picture point shown at the area's centre. Keys, wheel, drags and double clicks
 * come down to zoomBy or panBy, which change this state and end in clamp; pictureRect turns it
 * into the rectangle to draw. The area is passed in and not stored, so drawing and input must use
 * the same one. While the size is empty, zooming and panning do nothing.
 */
#include "ui/kit/pan_zoom.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

constexpr double panStep = 60;
constexpr double zoomStep = 1.25;

} // namespace

void PanZoom::reset(QSizeF size)
{
    _size = size;
    _zoom = 1;
    _center = QPointF(size.width() / 2, size.height() / 2);
    _dragging = false;
}

double PanZoom::fitScale(const QRectF& area) const
{
    if (_size.isEmpty()) {
        return 1;
    }
    // A 1000 by 500 picture in a 500 by 500 area gives min(0.5, 1) = 0.5.
    return std::min(area.width() / _size.width(), area.height() / _size.height());
}

QRectF PanZoom::pictureRect(const QRectF& area) const
{
    if (_size.isEmpty()) {
        return {};
    }
    const double scale = fitScale(area) * _zoom;
    return {area.center() - _center * scale, _size * scale};
}

void PanZoom::clamp(const QRectF& area)
{
    if (_size.isEmpty()) {
        return;
    }
    const double scale = fitScale(area) * _zoom;
    const double halfW = area.width() / (2 * scale);
    const double halfH = area.height() / (2 * scale);
    const double w = _size.width();
    const double h = _size.height();
    // A picture narrower than the view is centred; otherwise the centre stays half a view from
    // each edge, so no blank strip shows. At scale 1, a picture 1000 wide in an area 400 wide
    // keeps x between 200 and 800.
    _center.setX(halfW * 2 >= w ? w / 2 : std::clamp(_center.x(), halfW, w - halfW));
    _center.setY(halfH * 2 >= h ? h / 2 : std::clamp(_center.y(), halfH, h - halfH));
}

void PanZoom::zoomBy(const QRectF& area, double factor, std::optional<QPointF> around)
{
    if (_size.isEmpty()) {
        return;
    }
    const double before = fitScale(area) * _zoom;
    const QPointF anchor = around.value_or(area.center());
    // The picture point under the anchor at the old scale. It is put back under the anchor at the
    // new scale, so it stays in place unless clamp moves it.
    const QPointF point = _center + (anchor - area.center()) / before;
    _zoom = std::clamp(_zoom * factor, 1.0, _maxZoom);
    const double after = fitScale(area) * _zoom;
    _center = point - (anchor - area.center()) / after;
    clamp(area);
}

void PanZoom::panBy(const QRectF& area, QPointF delta)
{
    if (_size.isEmpty()) {
        return;
    }
    // Dividing by the scale turns screen distance into picture units; the sign is negative because
    // moving the picture right brings its left part to the centre.
    _center -= delta / (fitScale(area) * _zoom);
    clamp(area);
}

bool PanZoom::key(const QRectF& area, const QKeyEvent& event)
{
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl) {
            zoomBy(area, zoomStep);
            return true;
        }
        return false;
    case Qt::Key_Minus:
        if (ctrl) {
            zoomBy(area, 1 / zoomStep);
            return true;
        }
        return false;
    case Qt::Key_0:
        if (ctrl) {
            // The factor undoes the present zoom and so returns to 1, the fitted size.
            zoomBy(area, 1 / _zoom);
            return true;
        }
        return false;
    case Qt::Key_Left:
        panBy(area, {panStep, 0});
        return true;
    case Qt::Key_Right:
        panBy(area, {-panStep, 0});
        return true;
    case Qt::Key_Up:
        panBy(area, {0, panStep});
        return true;
    case Qt::Key_Down:
        panBy(area, {0, -panStep});
        return true;
    default:
        return false;
    }
}

void PanZoom::wheel(const QRectF& area, const QWheelEvent& event)
{
    const QPoint delta = event.angleDelta();
    if (event.modifiers() & Qt::ControlModifier) {
        // A step of 120 zooms by 1.25 and one of -120 by 0.8, around the pointer.
        zoomBy(area, std::pow(zoomStep, delta.y() / 120.0), event.position());
    } else if (event.modifiers() & Qt::ShiftModifier) {
        panBy(area, {delta.y() / 120.0 * panStep, 0});
    } else {
        panBy(area, QPointF(delta.x(), delta.y()) / 120.0 * panStep);
    }
}

void PanZoom::press(QPointF at)
{
    _dragging = true;
    _dragFrom = at;
}

bool PanZoom::move(const QRectF& area, QPointF at)
{
    if (!_dragging) {
        return false;
    }
    panBy(area, at - _dragFrom);
    // Moved along each time, so the next move pans only by the new distance.
    _dragFrom = at;
    return true;
}

void PanZoom::doubleClick(const QRectF& area, QPointF at)
{
    if (area.contains(at)) {
        zoomBy(area, _zoom > 1 ? 1 / _zoom : 2.5, at);
    }
}

} // namespace orvel
