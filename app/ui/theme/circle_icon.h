#pragma once
// The face of the back and close buttons: a 40 by 40 circle in surface with a
// 2-pixel stroke border, a hard shadow offset (2, 2) and the icon at 22 in ink.
// It keeps the colour set that was current when its theme was built.
#include "ui/theme/orvel_colors.h"

#include <QPointF>
#include <QSizeF>

class QPainter;

namespace orvel {

struct CircleIcon {
    enum class Glyph { back, close };

    static constexpr double diameter = 40;
    static constexpr double iconSize = 22;
    static constexpr double shadowOffset = 2;

    Glyph glyph = Glyph::back;
    OrvelColors colors;

    // Paints with the circle's top-left corner at `origin`. The shadow extends
    // shadowOffset beyond the circle to the right and bottom. The back chevron
    // points to the start of the line, so it is mirrored for right to left.
    void paint(QPainter& painter, QPointF origin, bool rightToLeft = false) const;

    bool operator==(const CircleIcon&) const = default;
};

} // namespace orvel
