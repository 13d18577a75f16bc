/*
 * Draws each icon as a path on a 24-unit grid, then scales and centres that grid in the rectangle
 * the caller gives.
 */
#include "screens/pdf/page_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

QPainterPath glyph(PageIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case PageIcon::turnRight:
        // An open circle running clockwise, its arrow head at the top right.
        p.arcMoveTo(QRectF(4, 5, 15, 15), 100);
        // Qt counts these angles counter-clockwise from three o'clock: 290 degrees on from 100
        // ends at 390, which is 30, leaving a 70-degree gap for the arrow head.
        p.arcTo(QRectF(4, 5, 15, 15), 100, 290);
        p.moveTo(14, 3.5); p.lineTo(18.5, 6.5); p.lineTo(14, 10);
        break;
    case PageIcon::remove:
        p.moveTo(4, 6.5); p.lineTo(20, 6.5);
        p.moveTo(9, 6.5); p.lineTo(9, 4); p.lineTo(15, 4); p.lineTo(15, 6.5);
        p.moveTo(6, 6.5); p.lineTo(7, 20); p.lineTo(17, 20); p.lineTo(18, 6.5);
        p.moveTo(10, 10); p.lineTo(10, 16.5); p.moveTo(14, 10); p.lineTo(14, 16.5);
        break;
    case PageIcon::more:
        for (int i = 0; i < 3; ++i) {
            p.addEllipse(QPointF(12, 6 + i * 6), 1.1, 1.1);
        }
        break;
    case PageIcon::brokenImage:
        p.moveTo(3, 4); p.lineTo(21, 4); p.lineTo(21, 11); p.lineTo(17, 14); p.lineTo(13, 11); p.lineTo(9, 14);
        p.lineTo(3, 10); p.closeSubpath();
        p.moveTo(3, 14.5); p.lineTo(3, 20); p.lineTo(21, 20); p.lineTo(21, 15); p.lineTo(17, 18); p.lineTo(13, 15);
        p.lineTo(9, 18); p.closeSubpath();
        break;
    case PageIcon::check:
        p.moveTo(5, 12.5); p.lineTo(10, 17.5); p.lineTo(19.5, 7);
        break;
    }
    return p;
}

} // namespace

void paintPageIcon(QPainter& painter, PageIcon icon, const QRectF& rect, const QColor& color)
{
    if (rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side decides, so icons are not stretched. The pen scales too: in a 20-unit
    // square a width of 2.0 comes out near 1.67.
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    painter.translate(rect.center());
    painter.scale(scale, scale);
    // Puts grid point (12, 12) on the rectangle's centre.
    painter.translate(-12, -12);
    QPen pen(color, icon == PageIcon::more ? 2.4 : 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Only the dots are filled; a brush would also fill open outlines such as the check mark.
    painter.setBrush(icon == PageIcon::more ? QBrush(color) : Qt::NoBrush);
    painter.drawPath(glyph(icon));
    painter.restore();
}

} // namespace orvel
