#pragma once
// The desktop frame's text face: "MarkupInter" at a size in logical pixels,
// with a proportional fallback for scripts the family has no glyphs for.
#include "ui/kit/kit_paint.h"
#include "ui/theme/font_families.h"

#include <QFont>

namespace orvel {

inline QFont chromeFont(double size, bool bold, const QString& text)
{
    TextStyle style;
    style.family = fontFamilies::markupInter;
    style.size = size;
    style.weight = bold ? 700 : 500;
    return kit::fontOf(style, text);
}

} // namespace orvel
