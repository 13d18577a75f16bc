#pragma once
// PanZoom: the view of a picture fitted and centred in an area, zoomed from
// the fit up to maxZoom times and panned, never past its edges. The input of
// a zoomable picture: Ctrl+wheel, Ctrl+plus/minus and a double click zoom,
// Ctrl+0 fits again; the wheel (Shift for sideways), the arrows and a drag
// pan. The owner hands over the area (which may change between calls) and
// repaints when a call reports a change. Plain value, main thread.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QKeyEvent;
class QWheelEvent;

namespace orvel {

class PanZoom {
public:
    explicit PanZoom(double maxZoom) : _maxZoom(maxZoom) {}

    // Shows a picture of size afresh: fitted and centred; an empty size shows none.
    void reset(QSizeF size);
    double zoom() const { return _zoom; }
    double maxZoom() const { return _maxZoom; }
    // The picture's box in area as drawn; empty without a picture.
    QRectF pictureRect(const QRectF& area) const;

    // The point of the picture under around (the middle of area when none) stays there.
    void zoomBy(const QRectF& area, double factor, std::optional<QPointF> around = std::nullopt);
    void panBy(const QRectF& area, QPointF delta);
    // Keeps the picture's edges at or past the area's after the area changed.
    void clamp(const QRectF& area);

    // Each gives whether the view changed or the input was taken.
    bool key(const QRectF& area, const QKeyEvent& event);
    void wheel(const QRectF& area, const QWheelEvent& event);
    void press(QPointF at);
    bool move(const QRectF& area, QPointF at);
    void release() { _dragging = false; }
    void doubleClick(const QRectF& area, QPointF at);

private:
    double fitScale(const QRectF& area) const;

    double _maxZoom;
    QSizeF _size;
    double _zoom = 1;
    // The picture point at the middle of the area, in the picture's pixels.
    QPointF _center;
    QPointF _dragFrom;
    bool _dragging = false;
};

} // namespace orvel
