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

#include <QPushButton>

namespace orvel {

QPushButton* accountButton(const QString& label, AccountButtonKind kind, bool full)
{
    auto* button = new QPushButton(kit::asWritten(label));
    switch (kind) {
    case AccountButtonKind::filled: button->setProperty("orvelButton", QStringLiteral("filled")); break;
    case AccountButtonKind::text: button->setProperty("orvelButton", QStringLiteral("text")); break;
    case AccountButtonKind::destructive: button->setProperty("orvelButton", QStringLiteral("destructive")); break;
    case AccountButtonKind::outlined: break;
    }
    button->setCursor(Qt::PointingHandCursor);
    if (full) {
        button->setMinimumHeight(60);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return button;
}

} // namespace orvel
