#pragma once
// The desktop theme the application shows: the application theme re-dressed
// with the desktop palette (neutral greys, 1-pixel borders, small radii,
// compact density), carrying the palette and a colour set derived from it.
#include "ui/theme/orvel_theme.h"

namespace orvel {

OrvelTheme buildDesktopTheme(Brightness brightness);

// The colour set the desktop theme derives from a palette and the base set of
// the same brightness.
OrvelColors desktopColors(const DesktopPalette& palette, const OrvelColors& base, bool dark);

} // namespace orvel
