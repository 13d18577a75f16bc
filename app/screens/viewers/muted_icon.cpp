/*
 * Fills its fixed square with the icon and looks the colour up at each paint, not once at
 * construction.
 */
#include "screens/viewers/muted_icon.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>

namespace orvel {

MutedIcon::MutedIcon(KitIcon icon, int size, QWidget* parent) : QWidget(parent), _icon(icon)
{
    setFixedSize(size, size);
}

void MutedIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintKitIcon(p, _icon, rect(), kit::roles(this).quiet);
}

} // namespace orvel
