#include "ui/kit/option_group.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QVBoxLayout>

namespace orvel {

namespace {

QWidget* body(const QWidget* context, const QString& title, const QString& subtitle, const QList<QWidget*>& children)
{
    auto* column = new QWidget;
    auto* layout = kit::column(column, {}, 0);
    layout->addWidget(new KitLabel(kit::upperCased(context, title), [](const QWidget* w) {
        MonoStyleOptions o;
        o.letterSpacing = 1.0;
        return monoStyle(w, o);
    }));
    if (!subtitle.isEmpty()) {
        // A hint is read whole: narrow cards wrap a long one (the passport
        // crop's) over more lines rather than cut it off.
        layout->addWidget(new KitLabel(subtitle, kit::smallStyle, 8));
    }
    layout->addSpacing(12);
    for (QWidget* child : children) {
        layout->addWidget(child);
    }
    return column;
}

} // namespace

OptionGroup::OptionGroup(const QString& title, const QString& subtitle, QList<QWidget*> children, QWidget* parent)
    : AppCard(body(parent, title, subtitle, children), 16, {}, parent)
{
}

} // namespace orvel
