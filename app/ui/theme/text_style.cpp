/*
 * Turns styles measured in logical pixels into Qt fonts and blends them for theme transitions. The
 * colour and line height do not go into the QFont, so code that paints text has to apply them
 * itself.
 */
#include "ui/theme/text_style.h"

#include "ui/theme/orvel_colors.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvel {

double pointSizeForPixels(double pixels)
{
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = screen->logicalDotsPerInchY();
    }
    // At 96 dpi 16 pixels become 12 points; at 192 dpi they become 6.
    return pixels * 72.0 / dpi;
}

QFont TextStyle::font() const
{
    QFont f(family);
    f.setPointSizeF(pointSizeForPixels(size));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    if (letterSpacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return f;
}

TextStyle TextStyle::withColor(const QColor& c) const
{
    TextStyle s = *this;
    s.color = c;
    return s;
}

TextStyle TextStyle::withFamily(const QString& f) const
{
    TextStyle s = *this;
    s.family = f;
    return s;
}

TextStyle TextStyle::withSize(double value) const
{
    TextStyle s = *this;
    s.size = value;
    return s;
}

TextStyle TextStyle::lerp(const TextStyle& other, double t) const
{
    // Italic switches at the halfway point too. The numbers below are blended: sizes 14 and 22 at
    // t = 0.25 give 16.
    TextStyle s = t < 0.5 ? *this : other;
    s.size = size + (other.size - size) * t;
    s.letterSpacing = letterSpacing + (other.letterSpacing - letterSpacing) * t;
    s.lineHeight = lineHeight + (other.lineHeight - lineHeight) * t;
    s.color = lerpColor(color, other.color, t);
    return s;
}

TextTheme TextTheme::lerp(const TextTheme& other, double t) const
{
    TextTheme result;
// A style added to ORVEL_TEXT_STYLES is blended here without further change.
#define ORVEL_LERP_STYLE(name) result.name = name.lerp(other.name, t);
    ORVEL_TEXT_STYLES(ORVEL_LERP_STYLE)
#undef ORVEL_LERP_STYLE
    return result;
}

} // namespace orvel
