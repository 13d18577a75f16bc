/*
 * Builds the desktop theme by taking the finished application theme of the same brightness and
 * overwriting what the desktop palette decides: scheme roles, font family, the family and colour
 * of the text styles, and the colour set. Text sizes and weights, baseColors and the icons stay as
 * buildTheme returned them.
 */
#include "ui/theme/desktop_theme.h"

#include "ui/theme/font_families.h"

namespace orvel {

OrvelColors desktopColors(const DesktopPalette& p, const OrvelColors& base, bool dark)
{
    // Starting from a copy keeps the fields not assigned below, such as highlight, warning and
    // danger, at their application values.
    OrvelColors c = base;
    c.background = p.base;
    c.surface = p.panel;
    c.surfaceMuted = p.hover;
    c.hairline = c.divider = c.rule = c.stroke = c.onHighlight = p.border;
    // Alpha 0 makes the shadow invisible instead of merely black.
    c.shadow = QColor(0, 0, 0, 0);
    c.ink = c.inkSoft = p.text;
    c.inkMuted = p.muted;
    c.accent = c.match = p.accent;
    c.onAccent = QColor(0xFF, 0xFF, 0xFF);
    c.accentInk = QColor::fromRgba(dark ? 0xFFFF8A57 : 0xFFB23C0A);
    c.success = p.success;
    c.solid = p.text;
    c.onSolid = p.base;
    c.well = p.sunken;
    return c;
}

OrvelTheme buildDesktopTheme(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    const DesktopPalette& p = dark ? DesktopPalette::darkPalette() : DesktopPalette::light();
    OrvelTheme theme = buildTheme(brightness);
    const OrvelColors colors = desktopColors(p, theme.baseColors, dark);

    ColorScheme& s = theme.scheme;
    s.primary = p.accent;
    s.onPrimary = QColor(0xFF, 0xFF, 0xFF);
    s.surface = p.base;
    s.onSurface = p.text;
    s.onSurfaceVariant = p.muted;
    s.surfaceContainerLowest = p.panel;
    s.surfaceContainerLow = p.base;
    s.surfaceContainer = s.surfaceContainerHigh = p.hover;
    s.surfaceContainerHighest = s.outline = s.outlineVariant = p.border;
    s.secondary = p.text;
    s.onSecondary = p.base;

    theme.fontFamily = fontFamilies::markupInter;
#define ORVEL_DESK_STYLE(name)                                                                     \
    theme.text.name.family = fontFamilies::markupInter;                                            \
    theme.text.name.color = p.text;
    // Runs over the whole type scale, so the muted body colours and the monospaced labelSmall of
    // the application scale are replaced too.
    ORVEL_TEXT_STYLES(ORVEL_DESK_STYLE)
#undef ORVEL_DESK_STYLE

    theme.colors = colors;
    theme.desk = p;
    // backIcon and closeIcon keep the base set, as buildTheme made them.
    return theme;
}

} // namespace orvel
