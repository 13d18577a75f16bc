/*
 * Draws the eye button and keeps its wording in step with its state. The tooltip and the
 * accessible name both come from retitle(), which runs at construction, on each setObscured() and
 * after a change of parent. A press only calls the callback; the picture changes when the owner
 * calls setObscured().
 */
#include "screens/account/reveal_button.h"

#include "ui/catalogue_of.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QPainter>

namespace orvel {

RevealButton::RevealButton(bool obscured, std::function<void()> onPressed, bool plural, QWidget* parent)
    : QAbstractButton(parent), _obscured(obscured), _plural(plural)
{
    setObjectName(QStringLiteral("revealButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    if (onPressed) {
        connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
    }
    retitle();
}

void RevealButton::setObscured(bool obscured)
{
    _obscured = obscured;
    retitle();
    update();
}

void RevealButton::changeEvent(QEvent* event)
{
    // The catalogue is looked up from the widget, and a new parent may lead to another one.
    if (event->type() == QEvent::ParentChange) {
        retitle();
    }
    QAbstractButton::changeEvent(event);
}

void RevealButton::retitle()
{
    const auto l10n = catalogueOf(this);
    const QString tip = _obscured ? (_plural ? l10n->acctShowPasswords() : l10n->acctShowPassword())
                                  : (_plural ? l10n->acctHidePasswords() : l10n->acctHidePassword());
    kit::setToolTipText(this, tip);
    setAccessibleName(tip);
}

void RevealButton::paintEvent(QPaintEvent*)
{
    const OrvelColors& c = OrvelThemeContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 20 by 20 box in the middle: at 36 by 36 it starts at (8, 8), and the stroke below runs
    // from (11, 11) to (25, 25).
    const QRectF icon(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    paintKitIcon(p, KitIcon::eye, icon, c.inkMuted);
    if (!_obscured) {
        // The crossed eye: the same glyph struck through.
        p.setPen(QPen(c.inkMuted, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(icon.topLeft() + QPointF(3, 3), icon.bottomRight() - QPointF(3, 3));
    }
}

} // namespace orvel
