/*
 * Lays out and paints a small button from an icon and a label. The size hint and the painting both
 * measure the label with one shared style and count the same padding and icon gap, so a change to
 * one belongs in the other too. Hover is not stored: entering and leaving only ask for a repaint,
 * and painting checks the pointer again. A tap reaches the caller through Qt's clicked signal.
 */
#include "ui/kit/kit_button.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>

#include <cmath>

namespace orvel {

namespace {
constexpr double buttonGap = 8, buttonPadH = 16;

TextStyle labelStyle(const QWidget* w, const QColor& color)
{
    TextStyle s = kit::bodyStyle(w);
    s.weight = 600;
    s.color = color;
    return s;
}

int heightOf(const QWidget* w)
{
    return kit::isDesk(w) ? 32 : 40;
}
} // namespace

KitButton::KitButton(Kind kind, KitIcon icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _kind(kind), _icon(icon)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // An empty std::function throws when called, so without a callback nothing is connected.
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
}

QSize KitButton::sizeHint() const
{
    const double textW = kit::textWidth(labelStyle(this, {}), text());
    const double iconW = _icon != KitIcon::none ? _iconBox + buttonGap : 0;
    // Rounded up, then one spare pixel: a 40.3 wide label with an 18 icon gives 32 + 26 + 40.3 =
    // 98.3, so 100.
    return {int(std::ceil(2 * buttonPadH + iconW + textW)) + 1, heightOf(this)};
}

void KitButton::setIconBox(double size)
{
    _iconBox = size;
    updateGeometry();
    update();
}

void KitButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void KitButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void KitButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const bool on = isEnabled();
    const bool hover = on && underMouse();
    const QRectF box(0, 0, width(), height());
    const double rad = kit::radius(this, 12);
    if (_kind == Kind::tonal) {
        kit::paintBox(p, box, rad, hover ? r.rule : r.canvas, r.rule, kit::borderWidth(this, 1));
    } else if (hover) {
        kit::paintBox(p, box, rad, r.canvas, {}, 0);
    }
    const QColor ink = on ? r.body : r.quiet;
    const TextStyle s = labelStyle(this, ink);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double textW = std::min(kit::textWidth(s, text()) + 1, box.width() - 2 * buttonPadH);
    const double iconW = _icon != KitIcon::none ? _iconBox + buttonGap : 0;
    const double start = (box.width() - iconW - textW) / 2;
    QRectF iconRect(start, (box.height() - _iconBox) / 2, _iconBox, _iconBox);
    QRectF textRect(start + iconW, 0, textW, box.height());
    if (rtl) {
        // Mirrors both rects about the button's middle: in a 100 wide button an icon at 16 to 34
        // moves to 66 to 84.
        iconRect.moveLeft(box.width() - iconRect.right());
        textRect.moveLeft(box.width() - textRect.right());
    }
    if (_icon != KitIcon::none) {
        paintKitIcon(p, _icon, iconRect, ink, rtl);
    }
    kit::drawText(p, textRect, text(), s, Qt::AlignCenter);
}

} // namespace orvel
