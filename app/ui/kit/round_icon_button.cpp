/*
 * Draws a round button with a centred icon and an optional dot, at a size fixed on construction.
 * An empty callback makes it disabled, which also drops the shadow, the hover fill and the default
 * ink.
 */
#include "ui/kit/round_icon_button.h"

#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"

#include <QPainter>

namespace orvel {

RoundIconButton::RoundIconButton(KitIcon icon, const QString& tooltip, std::function<void()> onTap, bool badge, int size,
                                 std::optional<QColor> iconColor, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _badge(badge), _size(size), _iconColor(iconColor)
{
    kit::setToolTipText(this, tooltip);
    setAccessibleName(tooltip);
    setEnabled(bool(onTap));
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize RoundIconButton::sizeHint() const
{
    // The circle keeps its full size; the room for the shadow is added at the right and bottom.
    const int room = int(kit::shadowRoom(this));
    return {_size + room, _size + room};
}

void RoundIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const QRectF circle(0, 0, _size, _size);
    kit::paintBox(p, circle, _size / 2.0, underMouse() && isEnabled() ? r.canvas : r.surface, r.rule,
                  kit::borderWidth(this), isEnabled() ? kit::shadow(this) : QList<BoxShadow>{});
    // A given icon colour wins even while the button is disabled.
    const QColor ink = _iconColor.value_or(isEnabled() ? r.body : r.quiet);
    paintKitIcon(p, _icon, QRectF(circle.center() - QPointF(10, 10), QSizeF(20, 20)), ink,
                 layoutDirection() == Qt::RightToLeft);
    if (_badge) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // At size 44 the dot's box spans 28 to 39, or 5 to 16 right to left.
        const QRectF dot(rtl ? 5 : _size - 5 - 11, 5, 11, 11);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(r.background, 2));
        p.setBrush(r.highlightFill);
        // Drawn 1 smaller on each side, so the outline of 2 ends at the edge of the 11 box.
        p.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
}

} // namespace orvel
