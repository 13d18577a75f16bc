/*
 * Builds the light and dark desktop palettes from one table of colour pairs and blends between two
 * palettes. Each is made at the first call of its accessor and then shared by reference.
 */
#include "ui/theme/desktop_palette.h"

#include "ui/theme/orvel_colors.h"

namespace orvel {

namespace {

DesktopPalette makePalette(bool dark)
{
    auto c = [](quint32 v) { return QColor::fromRgba(v); };
    DesktopPalette p;
    p.dark = dark;
    p.sunken = c(dark ? 0xFF151518 : 0xFFE6E6E9);
    p.base = c(dark ? 0xFF212125 : 0xFFF7F7F8);
    p.panel = c(dark ? 0xFF1C1C20 : 0xFFFBFBFC);
    p.chrome = c(dark ? 0xFF26262B : 0xFFF0F0F2);
    p.border = c(dark ? 0xFF35353B : 0xFFD4D4D9);
    p.text = c(dark ? 0xFFECECF0 : 0xFF18181B);
    p.muted = c(dark ? 0xFF9C9CA6 : 0xFF6A6A73);
    p.accent = c(dark ? 0xFFF0662F : 0xFFE4501A);
    p.hover = c(dark ? 0xFF2A2A30 : 0xFFEBEBEE);
    p.success = c(dark ? 0xFF4CC88A : 0xFF2FA66A);
    return p;
}

} // namespace

const DesktopPalette& DesktopPalette::light()
{
    static const DesktopPalette palette = makePalette(false);
    return palette;
}

const DesktopPalette& DesktopPalette::darkPalette()
{
    static const DesktopPalette palette = makePalette(true);
    return palette;
}

QColor DesktopPalette::accentWash() const
{
    QColor wash = accent;
    wash.setAlphaF(0.14f);
    return wash;
}

DesktopPalette DesktopPalette::lerp(const DesktopPalette* other, double t) const
{
    // With nothing to blend towards, the palette is returned unchanged, whatever t is.
    if (!other) {
        return *this;
    }
    DesktopPalette result;
    // A flag cannot be blended, so it switches at the midpoint.
    result.dark = t < 0.5 ? dark : other->dark;
// Applied to each name in ORVEL_DESK_FIELDS; a colour left out of that list would keep its default
// in the result.
#define ORVEL_LERP_DESK(name) result.name = lerpColor(name, other->name, t);
    ORVEL_DESK_FIELDS(ORVEL_LERP_DESK)
#undef ORVEL_LERP_DESK
    return result;
}

} // namespace orvel
