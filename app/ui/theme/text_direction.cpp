#include "ui/theme/text_direction.h"

#include <QPainter>
#include <QWidget>

namespace orvel {

QString inPaintedDirection(const QPainter& painter, const QString& line)
{
    const QPaintDevice* device = painter.device();
    const Qt::LayoutDirection direction = device && device->devType() == QInternal::Widget
        ? static_cast<const QWidget*>(device)->layoutDirection()
        : painter.layoutDirection();
    if (direction != Qt::RightToLeft || line.startsWith(QChar(0x200F))) {
        return line;
    }
    for (const QChar c : line) {
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) {
            return QChar(0x200F) + line;
        }
    }
    return line;
}

} // namespace orvel
