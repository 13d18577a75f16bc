#pragma once
// The Qt dress of a theme: the palette, a small style sheet for the standard
// controls the themes re-dress (radii, borders, density, no ink splashes) and
// the default font. Custom-painted views read the theme's colours instead.
#include "ui/theme/orvel_theme.h"

#include <QFont>
#include <QPalette>
#include <QString>

namespace orvel {

QPalette qtPalette(const OrvelTheme& theme);
QString qtStyleSheet(const OrvelTheme& theme);
// The type scale's body style (bodyMedium), the text style of plain widgets.
QFont qtDefaultFont(const OrvelTheme& theme);

// Sets palette, style sheet and font on the application. The style sheet is
// only re-set when it changed, as re-polishing every widget is the slow part.
void applyThemeToApplication(const OrvelTheme& theme);

// Qt style sheets take colours as rgba(); this writes one.
QString cssColor(const QColor& color);

} // namespace orvel
