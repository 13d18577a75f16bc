#pragma once
// Kit line icons as QIcons for the flow's push buttons.
#include "ui/kit/kit_icon.h"

#include <QColor>
#include <QIcon>

namespace orvel {

QIcon flowIcon(KitIcon icon, const QColor& color, int size = 18);
// The icon as it is drawn in a line of the given direction: an arrow points
// the way the line reads.
QIcon flowIcon(KitIcon icon, const QColor& color, int size, bool rightToLeft);

} // namespace orvel
