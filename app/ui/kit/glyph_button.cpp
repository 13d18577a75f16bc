#include "ui/kit/glyph_button.h"

#include "ui/kit/label_text.h"

#include <QPushButton>

namespace orvel::kit {

QPushButton* glyphButton(const QString& glyph, const QString& tip, const QString& name, QSize least)
{
    auto* button = new QPushButton(asWritten(glyph));
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setProperty("orvelButton", QStringLiteral("text"));
    button->setMinimumSize(least);
    return button;
}

} // namespace orvel::kit
