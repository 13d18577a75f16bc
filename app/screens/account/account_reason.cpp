/*
 * Draws a bordered box with a lock icon behind a text label. The label is a child in a layout,
 * while the box and icon are painted from the widget's current size.
 */
#include "screens/account/account_reason.h"

#include "screens/account/account_text.h"
#include "ui/kit/kit_icon.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvel {

AccountReason::AccountReason(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
{
    setObjectName(QStringLiteral("accountReason"));
    setAccessibleName(text);
    setAccessibleDescription(QStringLiteral("live"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14 + 18 + 10, 12, 14, 12);
    row->addWidget(accountText(text, [](const QWidget* w) { return accountBodyStyle(w); }, AccountTextRole::text));
}

void AccountReason::paintEvent(QPaintEvent*)
{
    // Colours are read at each paint, so a repaint is enough to follow a theme change.
    const OrvelColors& c = OrvelThemeContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.hairline, 1));
    p.setBrush(c.surface);
    // Half a pixel inwards, so the border is not cut off at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The icon is centred in height: in a box 50 high it starts at (50 - 18) / 2 = 16.
    const QRectF icon(rtl ? width() - 14 - 18 : 14, (height() - 18) / 2.0, 18, 18);
    paintKitIcon(p, KitIcon::lock, icon, c.accent);
}

} // namespace orvel
