/*
 * Turns left-button drags into strokes in a list the caller owns, and paints that list over a
 * fixed set. Press appends a stroke, move extends the last one and release runs the callback, with
 * _drawing linking the three. The list must outlive the canvas, which keeps a bare pointer to it.
 */
#include "ui/kit/ink_canvas.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/theme_scope.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orvel {

InkCanvas::InkCanvas(QList<InkStroke>* strokes, std::function<InkStroke()> factory,
                     std::function<void()> onStrokeFinished, QList<InkStroke> fixed, QWidget* parent)
    : QWidget(parent), _strokes(strokes), _factory(std::move(factory)), _onFinished(std::move(onStrokeFinished)),
      _fixed(std::move(fixed))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
}

QPointF InkCanvas::fractionOf(QPointF position) const
{
    // At least 1, so an unsized canvas never divides by zero. On a width of 200, x = 250 gives
    // 1.25, clamped to 1.0.
    const double w = std::max(1, width()), h = std::max(1, height());
    return {std::clamp(position.x() / w, 0.0, 1.0), std::clamp(position.y() / h, 0.0, 1.0)};
}

QList<InkStroke> InkCanvas::shownStrokes(const QList<InkStroke>& strokes) const
{
    if (!OrvelThemeContext::isDark(this)) {
        return strokes;
    }
    // Black or dark ink would vanish into a dark theme: it shows in the
    // theme's ink colour, keeping its opacity. The strokes themselves (and so
    // every export) keep the colour they were drawn with.
    const QColor ink = kit::colorsFor(this).ink;
    QList<InkStroke> shown = strokes;
    for (InkStroke& stroke : shown) {
        const QColor color = QColor::fromRgba(stroke.color);
        if (!stroke.highlighter && color.lightnessF() < darkInkLightness) {
            QColor light = ink;
            light.setAlpha(color.alpha());
            stroke.color = light.rgba();
        }
    }
    return shown;
}

void InkCanvas::paintEvent(QPaintEvent*)
{
    // The layer: strokes composite among themselves first.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels: 100 x 50 at a ratio of 2 makes a 200 x 100 image, still painted in
    // logical coordinates.
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the layer is drawn.
        QPainter lp(&layer);
        paintStrokes(lp, size(), shownStrokes(_fixed));
        paintStrokes(lp, size(), shownStrokes(*_strokes));
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), layer);
}

void InkCanvas::mousePressEvent(QMouseEvent* event)
{
    if (_drawing || event->button() != Qt::LeftButton) {
        return;
    }
    _drawing = true;
    InkStroke stroke = _factory ? _factory() : InkStroke{};
    // Replaces whatever points the factory supplied.
    stroke.points = {fractionOf(event->position())};
    _strokes->append(stroke);
    update();
}

void InkCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // The owner may empty the list during a drag, and last() needs an element.
    if (_drawing && !_strokes->isEmpty()) {
        _strokes->last().points.append(fractionOf(event->position()));
        update();
    }
}

void InkCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (_drawing && event->button() == Qt::LeftButton) {
        // Cleared first, so the callback sees isDrawing() as false.
        _drawing = false;
        if (_onFinished) {
            _onFinished();
        }
    }
}

} // namespace orvel
