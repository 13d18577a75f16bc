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
    if (direction != Qt::RightToLeft || line.startsWith(QChar(0x200F)) || line.startsWith(QChar(0x2066))) {
        return line;
    }
    bool latin = false;
    for (const QChar c : line) {
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) {
            return QChar(0x200F) + line;
        }
        latin = latin || c.direction() == QChar::DirL;
    }
    // A right-to-left line would carry the signs at the ends of a line of
    // Latin letters to the other side ("tmp/home/" for "/tmp/home"): it is
    // isolated left to right as a whole.
    return latin ? QChar(0x2066) + line + QChar(0x2069) : line;
}

} // namespace orvel
