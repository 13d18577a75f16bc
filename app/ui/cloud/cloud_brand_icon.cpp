/*
 * Draws a store's mark with painter primitives chosen by provider id, so no image files are
 * needed. One static routine does the drawing for both the live widget and the pixmap; they differ
 * only in the target and in the colour given for an unknown id. The widget takes that colour from
 * the theme at each paint, while a pixmap has a fixed grey.
 */
#include "ui/cloud/cloud_brand_icon.h"

#include "ui/cloud/cloud_marks.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

CloudBrandIcon::CloudBrandIcon(QString providerId, int size, QWidget* parent)
    : QWidget(parent), _providerId(std::move(providerId))
{
    setFixedSize(size, size);
}

void CloudBrandIcon::paint(QPainter& painter, const QString& id, const QRectF& r, const QColor& plain)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = r.width();
    const double h = r.height();
    // Maps fractions of the rectangle to painter coordinates: on a 48-pixel square at the origin,
    // p(0.50, 0.36) is (24, 17.28).
    auto p = [&](double x, double y) { return QPointF(r.left() + x * w, r.top() + y * h); };
    if (id == QLatin1String("google_drive")) {
        painter.setBrush(QColor(0xFF, 0xCD, 0x40));
        painter.drawPolygon(QPolygonF({p(0.34, 0.08), p(0.66, 0.08), p(0.98, 0.62), p(0.82, 0.90), p(0.50, 0.36)}));
        painter.setBrush(QColor(0x0F, 0x9D, 0x58));
        painter.drawPolygon(QPolygonF({p(0.34, 0.08), p(0.50, 0.36), p(0.18, 0.90), p(0.02, 0.62)}));
        // Blue goes last because it covers the yellow band's lower end, below y = 0.62.
        painter.setBrush(QColor(0x42, 0x85, 0xF4));
        painter.drawPolygon(QPolygonF({p(0.18, 0.90), p(0.34, 0.62), p(0.98, 0.62), p(0.82, 0.90)}));
    } else if (id == QLatin1String("dropbox")) {
        painter.setBrush(QColor(0x00, 0x61, 0xFF));
        // Each centre gets a diamond reaching 0.24 sideways and 0.17 up and down, so the rows span
        // 0.11 to 0.45 and 0.45 to 0.79 and meet without a gap.
        for (const QPointF& c : {QPointF(0.26, 0.28), QPointF(0.74, 0.28), QPointF(0.26, 0.62), QPointF(0.74, 0.62)}) {
            painter.drawPolygon(QPolygonF({p(c.x(), c.y() - 0.17), p(c.x() + 0.24, c.y()), p(c.x(), c.y() + 0.17),
                                           p(c.x() - 0.24, c.y())}));
        }
        painter.drawPolygon(QPolygonF({p(0.50, 0.70), p(0.74, 0.86), p(0.50, 0.98), p(0.26, 0.86)}));
    } else if (id == QLatin1String("onedrive") || id == QLatin1String("icloud")) {
        painter.setBrush(id == QLatin1String("onedrive") ? QColor(0x00, 0x78, 0xD4) : QColor(0x36, 0x93, 0xF3));
        painter.drawPath(cloudOutline(r));
    } else {
        paintCloudGlyph(painter, CloudGlyph::outline, r, plain);
    }
    painter.restore();
}

QPixmap CloudBrandIcon::pixmap(const QString& providerId, int size, qreal devicePixelRatio)
{
    QPixmap image(QSize(size, size) * devicePixelRatio);
    // With the ratio set before painting, the painter works in logical units: size 24 at ratio 2
    // has 48 x 48 pixels but is still drawn as 0 to 24.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, so it must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, providerId, QRectF(0, 0, size, size), QColor(0x6B, 0x6B, 0x6B));
    return image;
}

void CloudBrandIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, _providerId, QRectF(rect()), DesktopThemeContext::desk(this).text);
}

} // namespace orvel
