/*
 * Paints the round button face back to front: the shadow, the bordered circle over it, then a
 * chevron or a cross. The painter's state is saved and restored around it all, so the caller's
 * transform and pen survive.
 */
#include "ui/theme/circle_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

void CircleIcon::paint(QPainter& painter, QPointF origin, bool rightToLeft) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF circle(origin, QSizeF(diameter, diameter));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.shadow);
    painter.drawEllipse(circle.translated(shadowOffset, shadowOffset));
    // The 2-pixel border lies inside the 40-pixel circle.
    painter.setBrush(colors.surface);
    painter.setPen(QPen(colors.stroke, 2));
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));

    // Rounded glyphs drawn as strokes on a 24-unit grid scaled to 22 pixels.
    const double scale = iconSize / 24.0;
    const QPointF iconOrigin = circle.center() - QPointF(iconSize / 2, iconSize / 2);
    painter.translate(iconOrigin);
    painter.scale(scale, scale);
    if (glyph == Glyph::back && rightToLeft) {
        // Together these map x to 24 - x, so the chevron's tip moves from 8.5 to 15.5 and stays
        // within the grid.
        painter.translate(24, 0);
        painter.scale(-1, 1);
    }
    // The scale applies to the pen too: 2.2 units come out about 2 pixels wide.
    QPen pen(colors.ink, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (glyph == Glyph::back) {
        path.moveTo(15, 5.5);
        path.lineTo(8.5, 12);
        path.lineTo(15, 18.5);
    } else {
        path.moveTo(6.5, 6.5);
        path.lineTo(17.5, 17.5);
        path.moveTo(17.5, 6.5);
        path.lineTo(6.5, 17.5);
    }
    painter.drawPath(path);
    painter.restore();
}

} // namespace orvel
