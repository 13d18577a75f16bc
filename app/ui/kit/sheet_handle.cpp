/*
 * Fixes only the strip's height and centres the 32 by 4 bar at each paint; at width 320 it spans x
 * 144 to 176.
 */
#include "ui/kit/sheet_handle.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>

namespace orvel {

SheetHandle::SheetHandle(int height, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(height);
}

void SheetHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::roles(this).quiet);
    p.drawRoundedRect(QRectF(width() / 2.0 - 16, 4, 32, 4), 2, 2);
}

} // namespace orvel
