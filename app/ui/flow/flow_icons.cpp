/*
 * Paints a kit icon into a transparent pixmap and wraps it as a QIcon; the short form takes the
 * direction from the application's layout.
 */
#include "ui/flow/flow_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace orvel {

QIcon flowIcon(KitIcon icon, const QColor& color, int size)
{
    return flowIcon(icon, color, size, QGuiApplication::layoutDirection() == Qt::RightToLeft);
}

QIcon flowIcon(KitIcon icon, const QColor& color, int size, bool rightToLeft)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap counts device pixels: size 18 at ratio 1.5 gives 27, still painted in units of
    // 18.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(painter, icon, QRectF(0, 0, size, size), color, rightToLeft);
    return QIcon(pixmap);
}

} // namespace orvel
