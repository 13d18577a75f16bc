#include "ui/kit/tool_icon_badge.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/tool_category_color.h"

#include <QPainter>

namespace orvel {

KitIcon toolKitIcon(const AppTool& tool)
{
    switch (tool.category) {
    case ToolCategory::images: return KitIcon::image;
    case ToolCategory::security: return KitIcon::lock;
    case ToolCategory::convert: return KitIcon::swap;
    case ToolCategory::sign: return KitIcon::document;
    default: return KitIcon::pdf;
    }
}

ToolIconBadge::ToolIconBadge(KitIcon icon, ToolCategory category, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _category(category), _size(size)
{
    setFixedSize(size, size);
}

void ToolIconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kit::paintBox(p, rect(), kit::radius(this, 12), toolCategoryColor(_category, CategoryShade::bright), kit::roles(this).rule,
                  kit::borderWidth(this));
    const double half = _size / 2.0;
    paintKitIcon(p, _icon, QRectF(half / 2, half / 2, half, half), QColor::fromRgba(0xFF111111));
}

} // namespace orvel
