/*
 * Holds the light and dark colour tables and the arithmetic on them. Each table is built on the
 * first call of its accessor and handed out by reference from then on. Interpolation goes field by
 * field through the ORVEL_COLOR_FIELDS list, so a field added to that list is declared, blended
 * and compared without further code, but still needs a value in both tables.
 */
#include "ui/theme/orvel_colors.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// The top byte is alpha and has to be given: 0x111111 without the leading FF would be fully
// transparent, since fromRgba keeps alpha.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

OrvelColors makeLight()
{
    // A default QColor is invalid, so a field missing from this table would reach the views
    // without a colour.
    OrvelColors c;
    c.background = argb(0xFFEFEBE2);
    c.surface = argb(0xFFFFFDF8);
    c.surfaceMuted = argb(0xFFDCD9D2);
    c.hairline = argb(0xFFD2CFC8);
    c.divider = argb(0xFFD2CFC8);
    c.rule = argb(0xFFC9C6BE);
    c.stroke = argb(0xFF111111);
    c.shadow = argb(0xFF111111);
    c.onHighlight = argb(0xFF111111);
    c.ink = argb(0xFF111111);
    c.inkSoft = argb(0xFF3C3A36);
    c.inkMuted = argb(0xFF5A5853);
    c.accent = argb(0xFFFF5B1A);
    c.onAccent = argb(0xFF111111);
    c.accentInk = argb(0xFFB23C0A);
    c.highlight = argb(0xFFD4FF3A);
    c.match = argb(0xFFFF5B1A);
    c.success = argb(0xFF1F6B45);
    c.warning = argb(0xFFB23C0A);
    c.danger = argb(0xFFB3261E);
    c.inverse = argb(0xFF141414);
    c.inverseLine = argb(0xFF2A2A2A);
    c.onInverse = argb(0xFFE8E6E1);
    c.inactive = argb(0xFF9C988F);
    c.solid = argb(0xFF111111);
    c.onSolid = argb(0xFFFFFFFF);
    c.well = argb(0xFFD9D6CF);
    c.paper = argb(0xFFFFFFFF);
    c.paperInk = argb(0xFF111111);
    c.paperInkMuted = argb(0xFF5A5853);
    c.paperLine = argb(0xFFD8D5CE);
    c.info = argb(0xFF2F55E8);
    c.infoInk = argb(0xFF2F55E8);
    c.typeRed = argb(0xFFD23B30);
    c.typeBlue = argb(0xFF2F5BD7);
    c.typeGreen = argb(0xFF15935B);
    c.typeOrange = argb(0xFFC9640A);
    c.typeViolet = argb(0xFF6B45C9);
    c.typeTeal = argb(0xFF1E8C9B);
    return c;
}

OrvelColors makeDark()
{
    OrvelColors c;
    c.background = argb(0xFF141414);
    c.surface = argb(0xFF1E1E1C);
    c.surfaceMuted = argb(0xFF2A2926);
    c.hairline = argb(0xFF2E2D2A);
    c.divider = argb(0xFF2E2D2A);
    c.rule = argb(0xFF0B0B0A);
    c.stroke = argb(0xFF3A3934);
    c.shadow = argb(0xFF000000);
    c.onHighlight = argb(0xFF0B0B0A);
    c.ink = argb(0xFFF2F1EC);
    c.inkSoft = argb(0xFFD8D5CE);
    c.inkMuted = argb(0xFFA9A59C);
    c.accent = argb(0xFFFF5B1A);
    c.onAccent = argb(0xFF111111);
    c.accentInk = argb(0xFFFF5B1A);
    c.highlight = argb(0xFFD4FF3A);
    c.match = argb(0xFFFF5B1A);
    c.success = argb(0xFF8FD6A8);
    c.warning = argb(0xFFFF5B1A);
    c.danger = argb(0xFFFF8A80);
    c.inverse = argb(0xFF0A0A0A);
    c.inverseLine = argb(0xFF2E2D2A);
    c.onInverse = argb(0xFFE8E6E1);
    c.inactive = argb(0xFF9C988F);
    c.solid = argb(0xFFF2F1EC);
    c.onSolid = argb(0xFF141414);
    c.well = argb(0xFF0E0E0D);
    // The paper group stays light in the dark set as well, with the same dark paperInk as in the
    // light table.
    c.paper = argb(0xFFF2F1EC);
    c.paperInk = argb(0xFF111111);
    c.paperInkMuted = argb(0xFF5A5853);
    c.paperLine = argb(0xFFD8D5CE);
    c.info = argb(0xFF2F55E8);
    c.infoInk = argb(0xFF8EA5FF);
    c.typeRed = argb(0xFFFF5A4E);
    c.typeBlue = argb(0xFF5B8CFF);
    c.typeGreen = argb(0xFF3DD68C);
    c.typeOrange = argb(0xFFFF9A3D);
    c.typeViolet = argb(0xFFB497FF);
    c.typeTeal = argb(0xFF3CC8D8);
    return c;
}

} // namespace

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    auto mix = [t](int x, int y) {
        // Rounds to the nearest step, so 0 to 255 at t = 0.5 gives 128. The clamp keeps a
        // component in range when t runs past 0 or 1.
        return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255);
    };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

const OrvelColors& OrvelColors::light()
{
    // A function-local static is built once, even with concurrent first calls, and the returned
    // reference stays valid while the program runs.
    static const OrvelColors colors = makeLight();
    return colors;
}

const OrvelColors& OrvelColors::dark()
{
    static const OrvelColors colors = makeDark();
    return colors;
}

PersonColor OrvelColors::person(int index) const
{
    // The % of C++ keeps the sign of the dividend, hence the second step: -4 gives -1, then 2,
    // then 2, while 5 gives 2 directly.
    const int r = ((index % 3) + 3) % 3;
    switch (r) {
    case 0:
        return {info, QColor(0xFF, 0xFF, 0xFF), infoInk};
    case 1:
        return {accent, onAccent, accentInk};
    default:
        return {solid, onSolid, ink};
    }
}

OrvelColors OrvelColors::lerp(const OrvelColors* other, double t) const
{
    if (!other) {
        return *this;
    }
    OrvelColors result;
#define ORVEL_LERP_COLOR(name) result.name = lerpColor(name, other->name, t);
    ORVEL_COLOR_FIELDS(ORVEL_LERP_COLOR)
#undef ORVEL_LERP_COLOR
    return result;
}

QColor OrvelColors::typeColorAt(int position) const
{
    switch (position) {
    case 0:
        return typeRed;
    case 1:
        return typeBlue;
    case 2:
        return typeGreen;
    case 3:
        return typeOrange;
    case 4:
        return typeTeal;
    // Takes position 5 and also anything out of range, so a bad position still yields a valid
    // colour.
    default:
        return typeViolet;
    }
}

} // namespace orvel
