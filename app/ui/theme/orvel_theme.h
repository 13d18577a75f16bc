#pragma once
// The application theme: brightness, colour scheme, type scale, the colour set
// (and, for the desktop theme, the desktop palette) as extensions, and the
// faces of the back and close buttons. The Qt side (palette, style sheet,
// default font) is derived from it by qt_theme.h. A theme is a plain value;
// themes are interpolated while the theme mode changes.
#include "ui/theme/circle_icon.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/text_style.h"

#include <optional>

namespace orvel {

enum class Brightness { light, dark };

// The Material 3 colour roles the themes set. The seed-derived tonal roles
// (tertiary family, fixed roles, inverse and scrim) have no Qt counterpart
// that reads them and are not kept.
#define ORVEL_SCHEME_ROLES(X)                                                                      \
    X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) X(secondary) X(onSecondary)  \
    X(secondaryContainer) X(onSecondaryContainer) X(surface) X(onSurface) X(onSurfaceVariant)      \
    X(surfaceContainerLowest) X(surfaceContainerLow) X(surfaceContainer) X(surfaceContainerHigh)   \
    X(surfaceContainerHighest) X(outline) X(outlineVariant) X(error) X(onError)

struct ColorScheme {
    Brightness brightness = Brightness::light;
#define ORVEL_DECLARE_ROLE(name) QColor name;
    ORVEL_SCHEME_ROLES(ORVEL_DECLARE_ROLE)
#undef ORVEL_DECLARE_ROLE

    ColorScheme lerp(const ColorScheme& other, double t) const;
    bool operator==(const ColorScheme&) const = default;
};

struct OrvelTheme {
    Brightness brightness = Brightness::light;
    ColorScheme scheme;
    QString fontFamily;
    TextTheme text;
    // Extensions: every theme the system builds carries a colour set; only
    // the desktop theme carries a palette.
    std::optional<OrvelColors> colors;
    std::optional<DesktopPalette> desk;
    // The light or dark set of the same brightness: controls the desktop
    // theme does not re-dress keep these colours.
    OrvelColors baseColors;
    CircleIcon backIcon;
    CircleIcon closeIcon;

    bool isDark() const { return scheme.brightness == Brightness::dark; }

    // The theme between this one and other; extensions interpolate by their
    // own lerp, discrete values switch at t = 0.5.
    OrvelTheme lerp(const OrvelTheme& other, double t) const;

    bool operator==(const OrvelTheme&) const = default;
};

// The application theme for a brightness.
OrvelTheme buildTheme(Brightness brightness);

} // namespace orvel
