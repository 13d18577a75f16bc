#pragma once
// Kit line icons as QIcons for the flow's push buttons.
#include "ui/kit/kit_icon.h"

#include <QColor>
#include <QIcon>

namespace orvel {

QIcon flowIcon(KitIcon icon, const QColor& color, int size = 18);

} // namespace orvel
