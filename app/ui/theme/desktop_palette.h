#pragma once
// The desktop chrome's ten colours and its dark flag. Immutable like
// OrvelColors; the desktop theme carries it beside its colour set.
#include <QColor>

namespace orvel {

#define ORVEL_DESK_FIELDS(X)                                                                       \
    X(sunken) X(base) X(panel) X(chrome) X(border) X(text) X(muted) X(accent) X(hover) X(success)

struct DesktopPalette {
    bool dark = false;
#define ORVEL_DECLARE_DESK(name) QColor name;
    ORVEL_DESK_FIELDS(ORVEL_DECLARE_DESK)
#undef ORVEL_DECLARE_DESK

    static const DesktopPalette& light();
    static const DesktopPalette& darkPalette();

    // accent at alpha 0.14: the account badge and selected rows of desktop lists.
    QColor accentWash() const;

    // Colours interpolated at t; the dark flag flips to other's at t >= 0.5.
    // This palette itself when other is null.
    DesktopPalette lerp(const DesktopPalette* other, double t) const;

    bool operator==(const DesktopPalette&) const = default;
};

} // namespace orvel
