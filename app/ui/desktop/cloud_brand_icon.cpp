/*
 * Paints a cloud glyph in a colour picked from the provider id, either live in a widget or once
 * into a pixmap. Both paths share brandColor() and the same kit icon, so the two forms match.
 */
#include "ui/desktop/cloud_brand_icon.h"

#include "ui/kit/kit_icon.h"

#include <QPainter>

namespace orvel {

namespace {

QColor brandColor(const QString& providerId)
{
    if (providerId == QLatin1String("google_drive")) {
        return QColor(0x1F, 0xA4, 0x63);
    }
    if (providerId == QLatin1String("onedrive")) {
        return QColor(0x09, 0x78, 0xD4);
    }
    if (providerId == QLatin1String("dropbox")) {
        return QColor(0x00, 0x61, 0xFE);
    }
    return QColor(0x5B, 0x5B, 0xD6);
}

} // namespace

CloudBrandIcon::CloudBrandIcon(QString providerId, int size, QWidget* parent)
    : QWidget(parent), _providerId(std::move(providerId))
{
    setFixedSize(size, size);
}

QPixmap CloudBrandIcon::pixmap(const QString& providerId, int size, qreal devicePixelRatio)
{
    // The buffer is sized in device pixels, 40 by 40 for size 20 at ratio 2; with the ratio set on
    // it, the painting below keeps to logical units.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined content, so it is cleared before the glyph goes on.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(p, KitIcon::cloud, QRectF(0, 0, size, size), brandColor(providerId));
    return image;
}

void CloudBrandIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(p, KitIcon::cloud, QRectF(rect()), brandColor(_providerId));
}

} // namespace orvel
