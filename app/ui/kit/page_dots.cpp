/*
 * Draws a row of page dots and animates the step from one current dot to another. setCurrent keeps
 * the old and the new index and restarts a 0 to 1 animation, whose value blends the widths in
 * rectsAt and the colours in the painting. Hit tests use the finished layout, not the moving one.
 * A tap only reports its index; the current dot changes when setCurrent is called.
 */
#include "ui/kit/page_dots.h"

#include "ui/kit/kit_paint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace orvel {

// A count of 0 or less leaves the index at 0 and no rectangles to paint or hit.
PageDots::PageDots(int count, int current, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), _count(std::max(0, count)), _current(std::clamp(current, 0, std::max(0, count - 1))),
      _previous(_current), _onTap(std::move(onTap)), _change(new QVariantAnimation(this))
{
    _change->setStartValue(0.0);
    _change->setEndValue(1.0);
    _change->setDuration(changeMs);
    _change->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_change, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PageDots::setCurrent(int index)
{
    index = std::clamp(index, 0, std::max(0, _count - 1));
    if (index == _current) {
        return;
    }
    _previous = _current;
    _current = index;
    _change->stop();
    _change->start();
}

QSize PageDots::sizeHint() const
{
    if (_count == 0) {
        return {0, dot + 2 * topPad};
    }
    // Five dots take 4 * 12 + 22 + 6 = 76 by 30. One dot is always counted as wide, so the size
    // does not depend on which is current.
    return {(_count - 1) * (dot + 2 * sidePad) + wideDot + 2 * sidePad, dot + 2 * topPad};
}

QList<QRectF> PageDots::rectsAt(double t) const
{
    QList<QRectF> rects;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = sidePad;
    for (int i = 0; i < _count; ++i) {
        const double from = i == _previous ? wideDot : dot;
        const double to = i == _current ? wideDot : dot;
        // At t = 0.5 the old and the new current dot are both 14 wide; one grows as the other
        // shrinks, so the row keeps its total width.
        const double w = from + (to - from) * t;
        QRectF r(x, topPad, w, dot);
        if (rtl) {
            // Mirrored within the widget, which puts index 0 at the right.
            r.moveLeft(width() - r.right());
        }
        rects << r;
        x += w + 2 * sidePad;
    }
    return rects;
}

QRectF PageDots::dotRect(int index) const
{
    const auto rects = rectsAt(1.0);
    return index >= 0 && index < rects.size() ? rects[index] : QRectF();
}

int PageDots::indexAt(QPointF point) const
{
    const auto rects = rectsAt(1.0);
    for (int i = 0; i < rects.size(); ++i) {
        // The side padding covers half the gap on each side, so neighbouring areas meet; a point
        // on the shared edge goes to the lower index.
        if (rects[i].adjusted(-sidePad, -topPad, sidePad, topPad).contains(point)) {
            return i;
        }
    }
    return -1;
}

void PageDots::mouseReleaseEvent(QMouseEvent* event)
{
    const int i = indexAt(event->position());
    if (i >= 0 && _onTap && event->button() == Qt::LeftButton) {
        _onTap(i);
    }
}

void PageDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const kit::Roles r = kit::roles(this);
    const bool running = _change->state() == QAbstractAnimation::Running;
    // At rest t is 1, which gives _previous no share in width or colour.
    const double t = running ? _change->currentValue().toDouble() : 1.0;
    const auto rects = rectsAt(t);
    auto mix = [](QColor a, QColor b, double k) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * k, a.greenF() + (b.greenF() - a.greenF()) * k,
                                a.blueF() + (b.blueF() - a.blueF()) * k, a.alphaF() + (b.alphaF() - a.alphaF()) * k);
    };
    for (int i = 0; i < rects.size(); ++i) {
        const double from = i == _previous ? 1 : 0;
        const double to = i == _current ? 1 : 0;
        p.setBrush(mix(r.mutedDot, r.body, from + (to - from) * t));
        p.drawRoundedRect(rects[i], 3, 3);
    }
}

} // namespace orvel
