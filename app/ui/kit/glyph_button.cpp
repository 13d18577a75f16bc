/*
 * Makes small push buttons that carry a glyph or an icon instead of words. Both makers pass
 * through nameButton, so they share the naming, the style property and the least size. They return
 * the button without a parent; the caller has to place it in a layout or give it one.
 */
#include "ui/kit/glyph_button.h"

#include "ui/kit/label_text.h"

#include <QPainter>
#include <QPushButton>

namespace orvel::kit {

namespace {

constexpr double iconSide = 20;

class IconPushButton : public QPushButton {
public:
    explicit IconPushButton(KitIcon icon) : _icon(icon) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class draws the styled frame first; the button has no text, so the icon lands
        // on an empty face.
        QPushButton::paintEvent(event);
        QPainter p(this);
        // The style sheet's text colour for the state reaches the palette.
        const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        const QRectF box((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
        paintKitIcon(p, _icon, box, ink, layoutDirection() == Qt::RightToLeft);
    }

private:
    KitIcon _icon;
};

void nameButton(QPushButton* button, const QString& tip, const QString& name, QSize least)
{
    button->setObjectName(name);
    kit::setToolTipText(button, tip);
    // A glyph or icon says nothing to a screen reader, so the tip doubles as the spoken name.
    button->setAccessibleName(tip);
    button->setProperty("orvelButton", QStringLiteral("text"));
    button->setMinimumSize(least);
}

} // namespace

QPushButton* glyphButton(const QString& glyph, const QString& tip, const QString& name, QSize least)
{
    auto* button = new QPushButton(asWritten(glyph));
    nameButton(button, tip, name, least);
    return button;
}

QPushButton* iconButton(KitIcon icon, const QString& tip, const QString& name, QSize least)
{
    auto* button = new IconPushButton(icon);
    nameButton(button, tip, name, least);
    return button;
}

} // namespace orvel::kit
