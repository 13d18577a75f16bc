#include "screens/account/account_text.h"

#include "ui/kit/label_text.h"
#include "ui/theme/theme_scope.h"

namespace orvel {

QColor accountRoleColor(const QWidget* context, AccountTextRole role)
{
    const OrvelColors& c = OrvelThemeContext::colors(context);
    switch (role) {
    case AccountTextRole::muted: return c.inkMuted;
    case AccountTextRole::accent: return c.accent;
    case AccountTextRole::error: return c.danger;
    case AccountTextRole::success: return c.success;
    case AccountTextRole::text: break;
    }
    return c.ink;
}

KitLabel* accountText(const QString& text, std::function<TextStyle(const QWidget*)> style, AccountTextRole role,
                      Qt::Alignment align)
{
    return new KitLabel(
        text, [style, role](const QWidget* w) { return style(w).withColor(accountRoleColor(w, role)); }, 12, align);
}

TextStyle accountBodyStyle(const QWidget* context, double size, int weight, double lineHeight)
{
    TextStyle style = OrvelThemeContext::text(context).bodyMedium;
    if (size > 0) {
        style.size = size;
    }
    if (weight > 0) {
        style.weight = weight;
    }
    if (lineHeight > 0) {
        style.lineHeight = lineHeight;
    }
    return style;
}

} // namespace orvel

#include <QEvent>
#include <QPainter>
#include <QPushButton>

namespace orvel {

namespace {

// A push button whose kit icon is drawn in the colour of its label.
class IconPushButton : public QPushButton {
public:
    IconPushButton(const QString& label, KitIcon icon) : QPushButton(label), _icon(icon)
    {
        // Under a right-to-left layout the style sheet's push button puts
        // the label at one edge and the icon in the middle; left to right,
        // the pair stays centred (the label keeps its own direction).
        setLayoutDirection(Qt::LeftToRight);
        setIconSize({18, 18});
        repaintIcon();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            repaintIcon();
        }
    }

private:
    void repaintIcon()
    {
        if (_icon == KitIcon::none || _painting) {
            return;
        }
        _painting = true; // setIcon may itself change the style
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap(iconSize() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            paintKitIcon(painter, _icon, QRectF(QPointF(0, 0), QSizeF(iconSize())),
                         palette().color(QPalette::ButtonText));
        }
        setIcon(QIcon(pixmap));
        _painting = false;
    }

    KitIcon _icon;
    bool _painting = false;
};

} // namespace

QPushButton* accountButton(const QString& label, AccountButtonKind kind, bool full, KitIcon icon)
{
    QPushButton* button = icon == KitIcon::none ? new QPushButton(kit::asWritten(label))
                                                : new IconPushButton(kit::asWritten(label), icon);
    switch (kind) {
    case AccountButtonKind::filled: button->setProperty("orvelButton", QStringLiteral("filled")); break;
    case AccountButtonKind::text: button->setProperty("orvelButton", QStringLiteral("text")); break;
    case AccountButtonKind::destructive: button->setProperty("orvelButton", QStringLiteral("destructive")); break;
    case AccountButtonKind::outlined: break;
    }
    button->setCursor(Qt::PointingHandCursor);
    if (full) {
        // The height comes from the style sheet's rule for large buttons.
        button->setProperty("orvelSize", QStringLiteral("large"));
        button->setMinimumHeight(60);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return button;
}

} // namespace orvel
