/*
 * Paints a rounded box and its icon by hand and leaves the text to a child label. The layout
 * margins keep the label off the icon, so placeText() and paintEvent() must work from the same
 * measures, which lookOf() gives for each kind. Both also depend on the layout direction.
 */
#include "screens/account/account_notice.h"

#include "screens/account/account_text.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace orvel {

namespace {

struct NoticeLook {
    double insetX, insetY, icon;
};

// Values are the side inset, the top and bottom inset, and the icon's side.
NoticeLook lookOf(AccountNotice::Kind kind)
{
    return kind == AccountNotice::Kind::reason ? NoticeLook{14, 12, 18} : NoticeLook{16, 16, 20};
}

} // namespace

AccountNotice::AccountNotice(Kind kind, const QString& text, QWidget* parent)
    : QWidget(parent), _kind(kind), _text(text)
{
    auto* row = kit::row(this, {});
    // Needs the layout made on the line above, since it sets that layout's margins.
    placeText();
    if (kind == Kind::reason) {
        setObjectName(QStringLiteral("accountReason"));
        setAccessibleName(text);
        setAccessibleDescription(QStringLiteral("live"));
        row->addWidget(accountText(
            text, [](const QWidget* w) { return accountBodyStyle(w); }, AccountTextRole::text));
        return;
    }
    setObjectName(QStringLiteral("infoNotice"));
    KitLabel* label = accountText(
        text,
        [](const QWidget* w) {
            // A copy, so the line height changes for this label and not for the theme.
            TextStyle s = OrvelThemeContext::text(w).bodySmall;
            s.lineHeight = 1.5;
            return s;
        },
        AccountTextRole::text);
    label->setObjectName(QStringLiteral("infoNoticeText"));
    row->addWidget(label);
}

void AccountNotice::placeText()
{
    const NoticeLook look = lookOf(_kind);
    // Inset, icon and gap: 14 + 18 + 10 = 42 for a reason and 16 + 20 + 10 = 46 for an info
    // notice.
    const int iconSide = int(look.insetX + look.icon + 10);
    const int otherSide = int(look.insetX);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    layout()->setContentsMargins(rtl ? otherSide : iconSide, int(look.insetY), rtl ? iconSide : otherSide,
                                 int(look.insetY));
}

void AccountNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeText();
    }
}

void AccountNotice::paintEvent(QPaintEvent*)
{
    const OrvelColors& c = OrvelThemeContext::colors(this);
    const NoticeLook look = lookOf(_kind);
    const bool reason = _kind == Kind::reason;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.hairline, 1));
    p.setBrush(reason ? c.surface : c.surfaceMuted);
    // The half pixel puts the one-wide border on whole pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // A reason centres its icon: in a box 60 high it starts at (60 - 18) / 2 = 21. An info icon
    // stays 16 from the top, however long the text.
    const double top = reason ? (height() - look.icon) / 2.0 : look.insetY;
    // Right to left, the icon is measured from the far edge: in a box 300 wide a reason's starts
    // at 300 - 14 - 18 = 268.
    const QRectF icon(rtl ? width() - look.insetX - look.icon : look.insetX, top, look.icon, look.icon);
    paintKitIcon(p, reason ? KitIcon::lock : KitIcon::info, icon, reason ? c.accent : c.inkMuted);
}

} // namespace orvel
