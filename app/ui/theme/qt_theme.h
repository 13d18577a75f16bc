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

// While one lives, applyThemeToApplication sets palette and font at once but
// keeps the application's first style sheet until the last one ends. Under
// an application style sheet, each widget added to a parent is polished again
// with everything below it, and the window's frame, built from the inside
// out, was polished once per level (10 ms of the start); built under a hold,
// it is polished once when the hold ends. Main thread only.
class StyleSheetHold {
public:
    StyleSheetHold();
    ~StyleSheetHold();
    StyleSheetHold(const StyleSheetHold&) = delete;
    StyleSheetHold& operator=(const StyleSheetHold&) = delete;
};

// Qt style sheets take colours as rgba(); this writes one.
QString cssColor(const QColor& color);

} // namespace orvel
