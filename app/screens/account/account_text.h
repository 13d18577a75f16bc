#pragma once
// Painted text of the account pages in a theme role (text, muted, accent,
// error, success) and a style of the theme, wrapping over as many lines as it
// needs; the colour is read at every paint, so it follows theme changes.
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"

namespace orvel {

enum class AccountTextRole { text, muted, accent, error, success };

// The theme colour of a role.
QColor accountRoleColor(const QWidget* context, AccountTextRole role);

// A KitLabel of up to 12 lines in the style the function gives, coloured by role.
KitLabel* accountText(const QString& text, std::function<TextStyle(const QWidget*)> style, AccountTextRole role,
                      Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter);

// The theme's body style at a size (0: the style's own) and weight.
TextStyle accountBodyStyle(const QWidget* context, double size = 0, int weight = 0, double lineHeight = 0);

} // namespace orvel

class QPushButton;

namespace orvel {

enum class AccountButtonKind { filled, outlined, text, destructive };

// A push button of the theme's kind; full-size buttons are 60 high. An
// icon is drawn before the label in the label's colour, which it follows
// when the theme changes.
QPushButton* accountButton(const QString& label, AccountButtonKind kind, bool full = false,
                           KitIcon icon = KitIcon::none);

} // namespace orvel
