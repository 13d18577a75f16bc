#include "screens/passport/passport_glyphs.h"

#include "ui/kit/kit_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace orvel {

void paintPassportGlyph(QPainter& p, PassportGlyph glyph, const QRectF& rect, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, scaled into rect.
    const double s = std::min(rect.width(), rect.height()) / 24.0;
    p.translate(rect.center().x() - 12 * s, rect.center().y() - 12 * s);
    p.scale(s, s);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case PassportGlyph::camera: {
        QPainterPath body;
        body.moveTo(3, 8);
        body.lineTo(7, 8);
        body.lineTo(9, 5);
        body.lineTo(15, 5);
        body.lineTo(17, 8);
        body.lineTo(21, 8);
        body.lineTo(21, 19);
        body.lineTo(3, 19);
        body.closeSubpath();
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 13), 3.5, 3.5);
        break;
    }
    case PassportGlyph::sun:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                       QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
        }
        break;
    case PassportGlyph::portrait:
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        p.drawEllipse(QPointF(12, 10), 3, 3);
        p.drawArc(QRectF(7, 14, 10, 8), 0, 180 * 16);
        break;
    case PassportGlyph::level:
        p.drawRoundedRect(QRectF(2, 8, 20, 8), 3, 3);
        p.drawEllipse(QPointF(12, 12), 2, 2);
        p.drawLine(QPointF(8, 9), QPointF(8, 15));
        p.drawLine(QPointF(16, 9), QPointF(16, 15));
        break;
    case PassportGlyph::face:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 10), 0.8, 0.8);
        p.drawEllipse(QPointF(15, 10), 0.8, 0.8);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(9, 15.5), QPointF(15, 15.5));
        break;
    case PassportGlyph::library:
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
        p.drawPolyline(QPolygonF({QPointF(9, 15), QPointF(13, 10), QPointF(16, 13), QPointF(19, 10)}));
        break;
    case PassportGlyph::swap:
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
        break;
    case PassportGlyph::back:
        p.drawLine(QPointF(20, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case PassportGlyph::autoFix:
        p.drawLine(QPointF(4, 20), QPointF(15, 9));
        p.drawLine(QPointF(14, 6), QPointF(18, 10));
        for (const QPointF& c : {QPointF(18, 4), QPointF(21, 14), QPointF(9, 4)}) {
            p.drawLine(c - QPointF(1.5, 0), c + QPointF(1.5, 0));
            p.drawLine(c - QPointF(0, 1.5), c + QPointF(0, 1.5));
        }
        break;
    case PassportGlyph::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.5), 0.6, 0.6);
        break;
    }
    p.restore();
}

QIcon passportIcon(PassportGlyph glyph, const QColor& color, int size, bool mirrored)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        if (mirrored) {
            p.translate(size, 0);
            p.scale(-1, 1);
        }
        paintPassportGlyph(p, glyph, QRectF(0, 0, size, size), color);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

PassportGlyphView::PassportGlyphView(PassportGlyph glyph, QColor color, int size, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PassportGlyphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPassportGlyph(p, _glyph, rect(), _color);
}

} // namespace orvel
