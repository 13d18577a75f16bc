#include "ui/desktop/tool_icon_square.h"

#include "ui/theme/theme_scope.h"

#include <QPainter>

namespace orvel {

ToolIconSquare::ToolIconSquare(KitIcon icon, ToolCategory category, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _category(category), _size(size)
{
    setFixedSize(size, size);
    // Pure decoration: no name, no focus, clicks reach the row beneath.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor ToolIconSquare::tint(ToolCategory category, bool dark)
{
    switch (category) {
    case ToolCategory::pdf: return QColor::fromRgb(dark ? 0xFF6B70 : 0xE5484D);
    case ToolCategory::sign: return QColor::fromRgb(dark ? 0xA58BFF : 0x8E6CF0);
    case ToolCategory::scan: return QColor::fromRgb(dark ? 0x4FD6E8 : 0x1C9FB5);
    case ToolCategory::images: return QColor::fromRgb(dark ? 0xFF73B0 : 0xE5569A);
    case ToolCategory::convert: return QColor::fromRgb(dark ? 0xF2B824 : 0xD99A00);
    case ToolCategory::security: return QColor::fromRgb(dark ? 0x4CC88A : 0x2FA66A);
    }
    return QColor::fromRgb(dark ? 0xFF6B70 : 0xE5484D);
}

void ToolIconSquare::paintEvent(QPaintEvent*)
{
    const bool dark = DesktopThemeContext::desk(this).dark;
    const QColor ink = tint(_category, dark);
    QColor wash = ink;
    wash.setAlphaF(dark ? 0.20 : 0.13);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    p.drawRoundedRect(QRectF(0, 0, _size, _size), cornerRadius(), cornerRadius());
    const double side = iconSide();
    const double at = (_size - side) / 2;
    paintKitIcon(p, _icon, QRectF(at, at, side, side), ink, layoutDirection() == Qt::RightToLeft);
}

} // namespace orvel
