/*
 * Draws a full-width button by hand on top of QAbstractButton, which supplies the click and the
 * enabled state. The constructor stores the look and wires the callback; paintEvent() reads the
 * theme colours at each paint and mirrors its positions itself for right-to-left layouts.
 */
#include "screens/account/account_row.h"

#include "screens/account/account_text.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>

namespace orvel {

AccountRow::AccountRow(KitIcon icon, const QString& label, std::function<void()> onTap, bool destructive,
                       QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _destructive(destructive)
{
    setObjectName(QStringLiteral("accountRow"));
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so a row without a callback gets no connection.
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
}

QSize AccountRow::sizeHint() const
{
    return {240, 58};
}

void AccountRow::paintEvent(QPaintEvent*)
{
    const OrvelColors& c = OrvelThemeContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.45);
    }
    if (underMouse() && isEnabled()) {
        p.fillRect(rect(), c.surfaceMuted);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor main = _destructive ? c.danger : c.ink;
    const QColor iconColor = _destructive ? c.danger : c.inkMuted;
    const double mid = height() / 2.0;
    const QRectF icon(rtl ? width() - 20 : 0, mid - 10, 20, 20);
    paintKitIcon(p, _icon, icon, iconColor, rtl);
    const QRectF chevron(rtl ? 0 : width() - 18, mid - 9, 18, 18);
    // The forward chevron: the back glyph turned the other way.
    paintKitIcon(p, KitIcon::chevronBack, chevron, c.inkMuted, !rtl);
    TextStyle style = accountBodyStyle(this, 0, 500);
    p.setFont(style.font());
    p.setPen(main);
    // At a width of 240 the label spans 34 to 214, which leaves 8 before the chevron at 222. Right
    // to left it spans 26 to 206, between the chevron (0 to 18) and the icon (220 to 240).
    const QRectF label(rtl ? 18 + 8 : 34, 0, width() - 34 - 26, height());
    p.drawText(label, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
    p.setPen(QPen(c.divider, 1));
    // The half pixel centres the 1-wide pen on the last pixel row.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

} // namespace orvel
