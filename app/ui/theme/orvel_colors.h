#pragma once
// The 39 named colours every view paints with, in a light, a dark and (built by
// the desktop theme) a desktop variant. An immutable value: built once per theme
// and only read afterwards.
#include <QColor>

namespace orvel {

// The three colours that mark one person of a signing request.
struct PersonColor {
    QColor fill;
    QColor onFill;
    QColor line;
    bool operator==(const PersonColor&) const = default;
};

// X(field) for every colour field in declared order; used for lerp, equality
// and the tests' walks over all fields.
#define ORVEL_COLOR_FIELDS(X)                                                                      \
    X(background) X(surface) X(surfaceMuted) X(hairline) X(divider) X(rule) X(stroke) X(shadow)    \
    X(onHighlight) X(ink) X(inkSoft) X(inkMuted) X(accent) X(onAccent) X(accentInk) X(highlight)   \
    X(match) X(success) X(warning) X(danger) X(inverse) X(inverseLine) X(onInverse) X(inactive)    \
    X(solid) X(onSolid) X(well) X(paper) X(paperInk) X(paperInkMuted) X(paperLine) X(info)         \
    X(infoInk) X(typeRed) X(typeBlue) X(typeGreen) X(typeOrange) X(typeViolet) X(typeTeal)

struct OrvelColors {
#define ORVEL_DECLARE_COLOR(name) QColor name;
    ORVEL_COLOR_FIELDS(ORVEL_DECLARE_COLOR)
#undef ORVEL_DECLARE_COLOR

    static const OrvelColors& light();
    static const OrvelColors& dark();

    // Colours of the person at `index` of a list; index is taken modulo 3
    // (non-negative remainder), so -1 gives the third palette.
    PersonColor person(int index) const;

    // The set between this one (t = 0) and `other` (t = 1), each field
    // interpolated component by component; this set itself when other is null.
    OrvelColors lerp(const OrvelColors* other, double t) const;

    // The file-type colour of the bucket at `position` in FileTypeBucket's
    // declared order (pdf, word, excel, powerpoint, image, text). The fifth
    // bucket takes typeTeal and the sixth typeViolet.
    QColor typeColorAt(int position) const;

    bool operator==(const OrvelColors&) const = default;
};

// Linear interpolation of two colours over alpha, red, green and blue.
QColor lerpColor(const QColor& a, const QColor& b, double t);

} // namespace orvel
