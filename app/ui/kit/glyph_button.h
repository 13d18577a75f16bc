#pragma once
// Small text-styled push buttons for a screen's compact page and edit
// actions, named by their tooltip: one shows a text glyph, the other a kit
// icon in the colour the button's text would have (dimmed while disabled,
// mirrored in right-to-left layouts where the icon is bound to a direction).
#include "ui/kit/kit_icon.h"

#include <QSize>
#include <QString>

class QPushButton;

namespace orvel::kit {

QPushButton* glyphButton(const QString& glyph, const QString& tip, const QString& name, QSize least);
QPushButton* iconButton(KitIcon icon, const QString& tip, const QString& name, QSize least);

} // namespace orvel::kit
