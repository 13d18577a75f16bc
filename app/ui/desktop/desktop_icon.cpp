/*
 * Draws the frame's line icons as vector strokes. A glyph is built as one path on a 24-unit grid,
 * and the painter is then moved and scaled so that the path fits the caller's rectangle, which
 * keeps one set of coordinates good for any size.
 */
#include "ui/desktop/desktop_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

QPainterPath glyph(DesktopIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case DesktopIcon::home:
        p.moveTo(3, 11); p.lineTo(12, 3.5); p.lineTo(21, 11);
        p.moveTo(5.5, 9.5); p.lineTo(5.5, 20); p.lineTo(18.5, 20); p.lineTo(18.5, 9.5);
        p.moveTo(10, 20); p.lineTo(10, 14); p.lineTo(14, 14); p.lineTo(14, 20);
        break;
    case DesktopIcon::folder:
        p.moveTo(3, 6); p.lineTo(9, 6); p.lineTo(11, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        break;
    case DesktopIcon::grid:
        for (double x : {4.0, 13.5}) {
            for (double y : {4.0, 13.5}) {
                p.addRoundedRect(QRectF(x, y, 6.5, 6.5), 1.5, 1.5);
            }
        }
        break;
    case DesktopIcon::checklist:
        for (double y : {6.0, 12.0, 18.0}) {
            p.moveTo(3.5, y); p.lineTo(5, y + 1.5); p.lineTo(7.5, y - 1.5);
            p.moveTo(11, y); p.lineTo(20.5, y);
        }
        break;
    case DesktopIcon::shieldCheck:
        p.moveTo(12, 3); p.lineTo(19.5, 6); p.lineTo(19.5, 11.5);
        p.cubicTo(19.5, 16, 16.5, 19.5, 12, 21); p.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
        p.lineTo(4.5, 6); p.closeSubpath();
        p.moveTo(8.5, 12); p.lineTo(11, 14.5); p.lineTo(15.5, 9.5);
        break;
    case DesktopIcon::sliders:
        // The rows lie at y 6, 12 and 18, with the middle knob at 15 and the others at 9. The line
        // breaks off 2 units either side of the knob, its radius, because the circle isn't filled
        // and would show a line running through it.
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + 6 * i;
            const double knob = i == 1 ? 15 : 9;
            p.moveTo(3.5, y); p.lineTo(knob - 2, y);
            p.moveTo(knob + 2, y); p.lineTo(20.5, y);
            p.addEllipse(QPointF(knob, y), 2, 2);
        }
        break;
    }
    return p;
}

} // namespace

void paintDesktopIcon(QPainter& painter, DesktopIcon icon, const QRectF& rect, const QColor& color)
{
    if (rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, and grid point (12, 12) lands on the rectangle's centre. A
    // 30 by 20 rectangle gives 20 / 24, so the pen of 1.8 units draws about 1.5 wide.
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    painter.translate(rect.center());
    painter.scale(scale, scale);
    painter.translate(-12, -12);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph(icon));
    painter.restore();
}

} // namespace orvel
