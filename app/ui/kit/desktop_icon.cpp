/*
 * Draws line icons from paths laid out on a 24-unit grid with y pointing down. paintDesktopIcon
 * fits that grid into the middle of the given rectangle, sets a round-ended pen and strokes the
 * path that glyph builds for the icon. The path is built anew on each call and nothing is filled,
 * so a shape that looks solid has to come from the stroke itself.
 */
#include "ui/kit/desktop_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

// Each moveTo starts a separate stroke within one path. The switch has no default, and a value
// without a case gives an empty path, which draws nothing.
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
        // Squares 6.5 wide starting at 4 and 13.5 cover 4 to 10.5 and 13.5 to 20, leaving a gap of
        // 3 and equal margins of 4.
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
        // The two curves mirror each other about x = 12 and meet at the tip (12, 21); shield
        // repeats this outline without the tick, so a change belongs in both.
        p.cubicTo(19.5, 16, 16.5, 19.5, 12, 21); p.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
        p.lineTo(4.5, 6); p.closeSubpath();
        p.moveTo(8.5, 12); p.lineTo(11, 14.5); p.lineTo(15.5, 9.5);
        break;
    case DesktopIcon::sliders:
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + 6 * i;
            // The lines stop 2 short of the knob's centre, its radius, so they do not show through
            // the unfilled ring: the first row runs 3.5 to 7 and 11 to 20.5.
            const double knob = i == 1 ? 15 : 9;
            p.moveTo(3.5, y); p.lineTo(knob - 2, y);
            p.moveTo(knob + 2, y); p.lineTo(20.5, y);
            p.addEllipse(QPointF(knob, y), 2, 2);
        }
        break;
    case DesktopIcon::sun:
        p.addEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            // Points are turned about the origin first and moved to (12, 12) after. For i = 2 the
            // ray's inner end (0, -7) goes to (7, 0), then to (19, 12).
            const QTransform turn = QTransform().translate(12, 12).rotate(45.0 * i);
            p.moveTo(turn.map(QPointF(0, -7))); p.lineTo(turn.map(QPointF(0, -9.5)));
        }
        break;
    case DesktopIcon::moon:
        p.moveTo(19, 14.5); p.cubicTo(14, 16.5, 8, 12, 10.5, 4.5);
        p.cubicTo(5.5, 6, 3.5, 11, 5.5, 15.5); p.cubicTo(8, 20.5, 15.5, 21, 19, 14.5);
        break;
    case DesktopIcon::person:
        p.addEllipse(QPointF(12, 8), 3.8, 3.8);
        p.moveTo(4.5, 20.5); p.cubicTo(5, 15.5, 8, 13.5, 12, 13.5); p.cubicTo(16, 13.5, 19, 15.5, 19.5, 20.5);
        break;
    case DesktopIcon::globe:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.addEllipse(QPointF(12, 12), 3.8, 8.5);
        p.moveTo(3.5, 12); p.lineTo(20.5, 12);
        break;
    case DesktopIcon::shield:
        p.moveTo(12, 3); p.lineTo(19.5, 6); p.lineTo(19.5, 11.5);
        p.cubicTo(19.5, 16, 16.5, 19.5, 12, 21); p.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
        p.lineTo(4.5, 6); p.closeSubpath();
        break;
    case DesktopIcon::wifiOff:
        p.moveTo(2.5, 9.5); p.cubicTo(7.5, 5, 16.5, 5, 21.5, 9.5);
        p.moveTo(5.5, 12.8); p.cubicTo(9, 9.8, 15, 9.8, 18.5, 12.8);
        p.moveTo(8.7, 16); p.cubicTo(10.5, 14.5, 13.5, 14.5, 15.3, 16);
        // A radius of 0.8 is less than half the 1.8 pen, so the stroke covers the centre and the
        // ring reads as a dot.
        p.addEllipse(QPointF(12, 19), 0.8, 0.8);
        p.moveTo(4, 3.5); p.lineTo(20, 20.5);
        break;
    case DesktopIcon::bin:
        p.moveTo(4, 6.5); p.lineTo(20, 6.5);
        p.moveTo(9, 6.5); p.lineTo(9.5, 3.5); p.lineTo(14.5, 3.5); p.lineTo(15, 6.5);
        p.moveTo(6, 6.5); p.lineTo(7, 20.5); p.lineTo(17, 20.5); p.lineTo(18, 6.5);
        p.moveTo(10, 10.5); p.lineTo(10, 16.5); p.moveTo(14, 10.5); p.lineTo(14, 16.5);
        break;
    case DesktopIcon::mail:
        p.addRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.moveTo(3.5, 6.5); p.lineTo(12, 13); p.lineTo(20.5, 6.5);
        break;
    case DesktopIcon::insights:
        p.moveTo(3.5, 20.5); p.lineTo(20.5, 20.5);
        p.moveTo(6.5, 17); p.lineTo(6.5, 12); p.moveTo(11, 17); p.lineTo(11, 7);
        p.moveTo(15.5, 17); p.lineTo(15.5, 10); p.moveTo(20, 17); p.lineTo(20, 4.5);
        break;
    case DesktopIcon::share:
        p.addEllipse(QPointF(17.5, 5.5), 2.5, 2.5);
        p.addEllipse(QPointF(6.5, 12), 2.5, 2.5);
        p.addEllipse(QPointF(17.5, 18.5), 2.5, 2.5);
        p.moveTo(8.8, 10.8); p.lineTo(15.3, 6.8); p.moveTo(8.8, 13.2); p.lineTo(15.3, 17.2);
        break;
    case DesktopIcon::slideshow:
        p.addRoundedRect(QRectF(3, 4.5, 18, 13), 2, 2);
        p.moveTo(10, 8); p.lineTo(15, 11); p.lineTo(10, 14); p.closeSubpath();
        p.moveTo(8, 20.5); p.lineTo(16, 20.5);
        break;
    case DesktopIcon::phone:
        p.addRoundedRect(QRectF(6.5, 2.5, 11, 19), 2.5, 2.5);
        p.moveTo(10.5, 18.5); p.lineTo(13.5, 18.5);
        break;
    case DesktopIcon::laptop:
        p.addRoundedRect(QRectF(5, 5, 14, 10), 1.5, 1.5);
        p.moveTo(2.5, 18.5); p.lineTo(21.5, 18.5); p.lineTo(20, 15.5); p.lineTo(4, 15.5); p.closeSubpath();
        break;
    case DesktopIcon::computer:
        p.addRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.moveTo(12, 16); p.lineTo(12, 20); p.moveTo(8, 20.5); p.lineTo(16, 20.5);
        break;
    case DesktopIcon::newFolder:
        // Same outline as folder; the plus is centred on (12, 13.5), the middle of the folder's
        // body.
        p.moveTo(3, 6); p.lineTo(9, 6); p.lineTo(11, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        p.moveTo(12, 10.5); p.lineTo(12, 16.5); p.moveTo(9, 13.5); p.lineTo(15, 13.5);
        break;
    case DesktopIcon::policy:
        p.moveTo(6, 3); p.lineTo(14.5, 3); p.lineTo(18.5, 7); p.lineTo(18.5, 21); p.lineTo(6, 21); p.closeSubpath();
        p.moveTo(9, 10); p.lineTo(15.5, 10); p.moveTo(9, 13.5); p.lineTo(15.5, 13.5); p.moveTo(9, 17); p.lineTo(13, 17);
        break;
    case DesktopIcon::openInNew:
        p.moveTo(11, 4.5); p.lineTo(4.5, 4.5); p.lineTo(4.5, 19.5); p.lineTo(19.5, 19.5); p.lineTo(19.5, 13);
        p.moveTo(14, 4.5); p.lineTo(19.5, 4.5); p.lineTo(19.5, 10); p.moveTo(19.5, 4.5); p.lineTo(11, 13);
        break;
    case DesktopIcon::cloudCheck:
        p.moveTo(7, 18.5); p.cubicTo(2.5, 18.5, 2.5, 11.5, 7, 11.5); p.cubicTo(7.5, 6, 15.5, 5, 17, 10);
        p.cubicTo(22, 10, 22, 18.5, 17, 18.5); p.closeSubpath();
        p.moveTo(9, 14.5); p.lineTo(11, 16.5); p.lineTo(15, 12.5);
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
    // The shorter side decides, which keeps the icon undistorted: in a 48 by 24 rectangle the
    // scale is 1 and the grid covers x from 12 to 36.
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    // These apply to the points in reverse: the grid's centre (12, 12) goes to the origin, is
    // scaled, then moves to the rectangle's centre.
    painter.translate(rect.center());
    painter.scale(scale, scale);
    painter.translate(-12, -12);
    // The width is in grid units and scales with the icon: 1.8 at 24 pixels, 3.6 at 48.
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph(icon));
    painter.restore();
}

} // namespace orvel
