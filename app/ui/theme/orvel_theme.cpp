/*
 * Builds the application theme for one brightness and interpolates between whole themes.
 * buildTheme picks the light or dark colour set and derives the scheme, the type scale and the two
 * icons from it. The type scale starts as the Material one and is then partly overwritten, so the
 * order of the steps there matters. OrvelTheme::lerp starts from a copy of the nearer theme and
 * replaces the parts that can be blended, calling the lerp of each.
 */
#include "ui/theme/orvel_theme.h"

#include "ui/theme/font_families.h"

namespace orvel {

namespace {

// lineHeight is a multiple of the size, not a pixel height: 64.0 / 57 at size 57 makes a line of
// 64. The colour is left unset for applicationTypeScale to fill.
TextStyle style(double size, double letterSpacing, double lineHeight, int weight)
{
    TextStyle s;
    s.family = fontFamilies::bricolage;
    s.size = size;
    s.letterSpacing = letterSpacing;
    s.lineHeight = lineHeight;
    s.weight = weight;
    return s;
}

// The Material 3 type scale (2021), the base the themes start from.
TextTheme material3TypeScale()
{
    TextTheme t;
    t.displayLarge = style(57, -0.25, 64.0 / 57, 400);
    t.displayMedium = style(45, 0, 52.0 / 45, 400);
    t.displaySmall = style(36, 0, 44.0 / 36, 400);
    t.headlineLarge = style(32, 0, 40.0 / 32, 400);
    t.headlineMedium = style(28, 0, 36.0 / 28, 400);
    t.headlineSmall = style(24, 0, 32.0 / 24, 400);
    t.titleLarge = style(22, 0, 28.0 / 22, 400);
    t.titleMedium = style(16, 0.15, 24.0 / 16, 500);
    t.titleSmall = style(14, 0.1, 20.0 / 14, 500);
    t.bodyLarge = style(16, 0.5, 24.0 / 16, 400);
    t.bodyMedium = style(14, 0.25, 20.0 / 14, 400);
    t.bodySmall = style(12, 0.4, 16.0 / 12, 400);
    t.labelLarge = style(14, 0.1, 20.0 / 14, 500);
    t.labelMedium = style(12, 0.5, 16.0 / 12, 500);
    t.labelSmall = style(11, 0.5, 16.0 / 11, 500);
    return t;
}

TextTheme applicationTypeScale(const OrvelColors& c)
{
    // Ink goes on the whole scale first; the muted colours further down would be lost if this ran
    // after them.
    TextTheme t = material3TypeScale();
#define ORVEL_INK(name) t.name.color = c.ink;
    ORVEL_TEXT_STYLES(ORVEL_INK)
#undef ORVEL_INK
    auto replace = [](TextStyle& s, double size, std::optional<double> spacing,
                      std::optional<double> lineHeight, std::optional<int> weight) {
        // Only the size is mandatory; an empty optional leaves the Material value. titleLarge
        // keeps its line height of 28 / 22, so at size 20 its line is about 25.5 high.
        s.size = size;
        if (spacing) {
            s.letterSpacing = *spacing;
        }
        if (lineHeight) {
            s.lineHeight = *lineHeight;
        }
        if (weight) {
            s.weight = *weight;
        }
    };
    // Two empties are needed because the weight is an optional int and the other values are
    // optional doubles.
    const std::optional<double> keep;
    const std::optional<int> keepWeight;
    replace(t.displayLarge, 64, -2.6, 0.95, 800);
    replace(t.headlineLarge, 46, -1.8, 0.95, 800);
    replace(t.headlineMedium, 32, -1.1, 1.0, 800);
    replace(t.headlineSmall, 24, -0.6, 1.05, 800);
    replace(t.titleLarge, 20, -0.4, keep, 800);
    replace(t.titleMedium, 16.5, -0.2, keep, 700);
    replace(t.titleSmall, 15, -0.1, keep, 700);
    replace(t.bodyLarge, 16, keep, 1.4, keepWeight);
    replace(t.bodyMedium, 14.5, keep, 1.4, keepWeight);
    t.bodyMedium.color = c.inkMuted;
    replace(t.bodySmall, 13, keep, 1.35, keepWeight);
    t.bodySmall.color = c.inkMuted;
    replace(t.labelLarge, 16, -0.2, keep, 800);
    replace(t.labelMedium, 13, keep, keep, 700);
    replace(t.labelSmall, 11, 0.6, keep, 500);
    t.labelSmall.family = fontFamilies::jetBrainsMono;
    return t;
}

ColorScheme applicationScheme(Brightness brightness, const OrvelColors& c)
{
    const bool dark = brightness == Brightness::dark;
    ColorScheme s;
    s.brightness = brightness;
    s.primary = c.accent;
    s.onPrimary = c.onAccent;
    s.primaryContainer = QColor::fromRgba(dark ? 0xFF3A2014 : 0xFFFFDCCB);
    s.onPrimaryContainer = QColor::fromRgba(dark ? 0xFFFFC2A6 : 0xFF5C1B00);
    s.secondary = c.solid;
    s.onSecondary = c.onSolid;
    s.secondaryContainer = c.surfaceMuted;
    s.onSecondaryContainer = c.ink;
    s.surface = c.surface;
    s.onSurface = c.ink;
    s.onSurfaceVariant = c.inkMuted;
    // The lowest container is the page background, while the low one equals the surface itself;
    // the desktop theme sets both anew.
    s.surfaceContainerLowest = c.background;
    s.surfaceContainerLow = c.surface;
    s.surfaceContainer = c.surfaceMuted;
    s.surfaceContainerHigh = c.surfaceMuted;
    s.surfaceContainerHighest = c.hairline;
    s.outline = c.hairline;
    s.outlineVariant = c.hairline;
    s.error = c.danger;
    s.onError = QColor::fromRgba(dark ? 0xFF111111 : 0xFFFFFFFF);
    return s;
}

} // namespace

ColorScheme ColorScheme::lerp(const ColorScheme& other, double t) const
{
    ColorScheme s;
    // Brightness cannot be blended, so it flips at the midpoint: 0.49 still gives this scheme's,
    // 0.5 already the other's.
    s.brightness = t < 0.5 ? brightness : other.brightness;
#define ORVEL_LERP_ROLE(name) s.name = lerpColor(name, other.name, t);
    ORVEL_SCHEME_ROLES(ORVEL_LERP_ROLE)
#undef ORVEL_LERP_ROLE
    return s;
}

OrvelTheme OrvelTheme::lerp(const OrvelTheme& other, double t) const
{
    // Copying the nearer theme settles the values that are not blended below, such as the font
    // family and the icons.
    OrvelTheme result = t < 0.5 ? *this : other;
    result.scheme = scheme.lerp(other.scheme, t);
    // Taken from the blended scheme so that this field and isDark(), which reads the scheme,
    // agree.
    result.brightness = result.scheme.brightness;
    result.text = text.lerp(other.text, t);
    // When this theme has no set, the result keeps whatever the copied theme carries.
    if (colors) {
        result.colors = colors->lerp(other.colors ? &*other.colors : nullptr, t);
    }
    if (desk) {
        result.desk = desk->lerp(other.desk ? &*other.desk : nullptr, t);
    }
    result.baseColors = baseColors.lerp(&other.baseColors, t);
    return result;
}

OrvelTheme buildTheme(Brightness brightness)
{
    const OrvelColors& c = brightness == Brightness::dark ? OrvelColors::dark() : OrvelColors::light();
    OrvelTheme theme;
    theme.brightness = brightness;
    theme.scheme = applicationScheme(brightness, c);
    theme.fontFamily = fontFamilies::bricolage;
    theme.text = applicationTypeScale(c);
    theme.colors = c;
    // The same set is stored twice on purpose: the desktop theme later replaces colors, while
    // baseColors keeps the application's values.
    theme.baseColors = c;
    theme.backIcon = CircleIcon{CircleIcon::Glyph::back, c};
    theme.closeIcon = CircleIcon{CircleIcon::Glyph::close, c};
    return theme;
}

} // namespace orvel
