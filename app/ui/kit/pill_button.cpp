/*
 * Shows an icon and a label centred as one group in a bordered box, and runs a callback on a
 * click. Whether a callback was given settles the enabled state at construction, and painting
 * picks fill, ink and shadow from that state.
 */
#include "ui/kit/pill_button.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>

namespace orvel {

PillButton::PillButton(const QString& label, std::function<void()> onTap, KitIcon icon, int height, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _height(height)
{
    setText(label);
    setAccessibleName(label);
    // Without a callback the button is disabled and nothing is connected, as calling an empty
    // std::function throws.
    setEnabled(bool(onTap));
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize PillButton::sizeHint() const
{
    return {240, _height + int(kit::shadowRoom(this, 4))};
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = kit::shadowRoom(this, 4);
    const QRectF box(0, 0, width() - room, _height);
    const bool on = isEnabled();
    kit::paintBox(p, box, kit::radius(this, 20), on ? r.highlightFill : r.canvas, r.rule, kit::borderWidth(this),
                  on ? kit::shadow(this, 4) : QList<BoxShadow>{});
    const QColor ink = on ? r.highlightText : r.quiet;
    TextStyle s = kit::bodyStyle(this);
    s.size = 18;
    s.weight = 800;
    s.letterSpacing = -0.3;
    s.color = ink;
    // The 40 keeps at least 20 free on either side of a full-width group.
    const double textW = std::min(kit::textWidth(s, text()), box.width() - 22 - 14 - 40);
    const double total = 22 + 14 + textW;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double start = box.center().x() - total / 2;
    // In a box 240 wide with a text of 100, the group is 136 and starts at 52: icon at 52, text at
    // 88. Right to left, the icon goes to 166 and the text to 52.
    const QRectF iconRect(rtl ? box.width() - start - 22 : start, box.center().y() - 11, 22, 22);
    paintKitIcon(p, _icon, iconRect, ink, rtl);
    const QRectF textRect(rtl ? iconRect.left() - 14 - textW : iconRect.right() + 14, 0, textW, _height);
    kit::drawText(p, textRect, text(), s, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace orvel
