/*
 * Paints a tool's icon over a faint square, both coloured from a single category colour that
 * paintEvent picks again for the current palette on each repaint. The proportions follow the fixed
 * size given at construction: a side of 40 gives an icon of 24.8, set in by 7.6, and corners of
 * 10.8.
 */
#include "ui/desktop/tool_icon_square.h"

#include "ui/theme/theme_scope.h"
#include "ui/theme/tool_category_color.h"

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

void ToolIconSquare::paintEvent(QPaintEvent*)
{
    const bool dark = DesktopThemeContext::desk(this).dark;
    const QColor ink = toolCategoryColor(_category, dark ? CategoryShade::desktopDark : CategoryShade::desktopLight);
    QColor wash = ink;
    // Only the copy is made translucent; ink stays as it was for the icon.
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
