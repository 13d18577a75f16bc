/*
 * Sets up a KitLabel whose text is upper-cased once, at construction with the parent as context,
 * while its style comes from a function that takes the widget.
 */
#include "ui/kit/mono_label.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

namespace orvel {

MonoLabel::MonoLabel(const QString& text, std::optional<QColor> color, double size, QWidget* parent)
    : KitLabel(kit::upperCased(parent, text),
               [color, size](const QWidget* w) {
                   MonoStyleOptions o;
                   o.color = color;
                   o.letterSpacing = 1.0;
                   o.size = size;
                   return monoStyle(w, o);
               },
               1, Qt::AlignLeading | Qt::AlignVCenter, parent)
{
}

} // namespace orvel
