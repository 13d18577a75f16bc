/*
 * Paints a rounded notice box with an information icon and leaves the text to a child label, whose
 * margins keep it clear of the icon.
 */
#include "screens/account/info_notice.h"

#include "screens/account/account_text.h"
#include "ui/kit/kit_icon.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvel {

InfoNotice::InfoNotice(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
{
    setObjectName(QStringLiteral("infoNotice"));
    auto* row = new QHBoxLayout(this);
    // The leading margin is inset, icon and gap: 16 + 20 + 10 = 46.
    row->setContentsMargins(16 + 20 + 10, 16, 16, 16);
    KitLabel* label = accountText(
        text,
        [](const QWidget* w) {
            TextStyle s = OrvelThemeContext::text(w).bodySmall;
            s.lineHeight = 1.5;
            return s;
        },
        AccountTextRole::text);
    label->setObjectName(QStringLiteral("infoNoticeText"));
    row->addWidget(label);
}

void InfoNotice::paintEvent(QPaintEvent*)
{
    const OrvelColors& c = OrvelThemeContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.hairline, 1));
    p.setBrush(c.surfaceMuted);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a notice 300 wide the icon starts at x 16, or at 264 from right to left. Its top stays at
    // 16, so it does not move down as the text grows.
    const QRectF icon(rtl ? width() - 16 - 20 : 16, 16, 20, 20);
    paintKitIcon(p, KitIcon::info, icon, c.inkMuted);
}

} // namespace orvel
