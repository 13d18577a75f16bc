/*
 * Builds text styles and shadow lists from a theme and returns them by value. The forms that take
 * a widget find its theme with ThemeScope::of and hand it to the forms that take a theme, so a
 * result is a snapshot and has to be built again after a theme change. Where no colour is passed,
 * all but deskLabel read colorsOf, which throws for a theme without a colour set.
 */
#include "ui/theme/style_builders.h"

#include "ui/theme/font_families.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

TextStyle monoStyle(const OrvelTheme& theme, MonoStyleOptions options)
{
    TextStyle s;
    s.family = fontFamilies::jetBrainsMono;
    s.size = options.size;
    s.weight = options.weight;
    s.letterSpacing = options.letterSpacing;
    s.lineHeight = 1.3;
    s.color = options.color ? *options.color : colorsOf(theme).inkMuted;
    return s;
}

TextStyle monoStyle(const QWidget* context, MonoStyleOptions options)
{
    return monoStyle(ThemeScope::of(context), options);
}

TextStyle heroStyle(const OrvelTheme& theme, double size, std::optional<QColor> color)
{
    TextStyle s;
    s.family = theme.desk ? fontFamilies::markupInter : fontFamilies::bricolage;
    s.size = size;
    s.weight = 800;
    // Spacing grows with the size to keep the same tightness: size 50 gives -2 pixels.
    s.letterSpacing = -0.04 * size;
    s.lineHeight = 0.95;
    s.color = color ? *color : colorsOf(theme).ink;
    return s;
}

TextStyle heroStyle(const QWidget* context, double size, std::optional<QColor> color)
{
    return heroStyle(ThemeScope::of(context), size, color);
}

QList<BoxShadow> hardShadow(const OrvelTheme& theme, HardShadowOptions options)
{
    BoxShadow shadow;
    shadow.color = options.color ? *options.color : colorsOf(theme).shadow;
    shadow.offset = QPointF(options.offset, options.offset);
    return {shadow};
}

QList<BoxShadow> hardShadow(const QWidget* context, HardShadowOptions options)
{
    return hardShadow(ThemeScope::of(context), options);
}

TextStyle deskLabel(const OrvelTheme& theme, DeskLabelOptions options)
{
    MonoStyleOptions mono;
    mono.size = options.size;
    mono.weight = 600;
    mono.letterSpacing = 0.8;
    // The colour is filled in here, so monoStyle does not reach colorsOf and a theme without
    // colours still gets a label.
    mono.color = options.color ? *options.color : DesktopThemeContext::desk(theme).muted;
    return monoStyle(theme, mono);
}

TextStyle deskLabel(const QWidget* context, DeskLabelOptions options)
{
    return deskLabel(ThemeScope::of(context), options);
}

void paintShadows(QPainter& painter, const QPainterPath& shape, const QList<BoxShadow>& shadows)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const BoxShadow& shadow : shadows) {
        if (shadow.color.alpha() == 0) {
            continue;
        }
        painter.setBrush(shadow.color);
        // The shape is moved as a copy, and later shadows cover earlier ones. The shape itself is
        // not painted, so the caller draws it afterwards, on top.
        painter.drawPath(shape.translated(shadow.offset));
    }
    painter.restore();
}

} // namespace orvel

