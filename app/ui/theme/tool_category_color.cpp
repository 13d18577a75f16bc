/*
 * Looks a category up in a constant table and returns one of its three colours, picked by the
 * shade, as an opaque QColor. For example, scan with desktopDark gives 0x4FD6E8.
 */
#include "ui/theme/tool_category_color.h"

#include <array>

namespace orvel {

namespace {

struct CategoryColors {
    ToolCategory category;
    QRgb bright;
    QRgb desktopLight;
    QRgb desktopDark;
};

constexpr std::array<CategoryColors, 6> table{{
    {ToolCategory::pdf, 0xFF6B6B, 0xE5484D, 0xFF6B70},
    {ToolCategory::sign, 0xB197FC, 0x8E6CF0, 0xA58BFF},
    {ToolCategory::scan, 0x3BC9DB, 0x1C9FB5, 0x4FD6E8},
    {ToolCategory::images, 0xF783AC, 0xE5569A, 0xFF73B0},
    {ToolCategory::convert, 0xFFD43B, 0xD99A00, 0xF2B824},
    {ToolCategory::security, 0x69DB7C, 0x2FA66A, 0x4CC88A},
}};

} // namespace

QColor toolCategoryColor(ToolCategory category, CategoryShade shade)
{
    // A category missing from the table takes the first one's colours.
    const CategoryColors* row = &table.front();
    // The loop runs to the end without a break, which is harmless while each category has one row;
    // with duplicates the last would win.
    for (const CategoryColors& entry : table) {
        if (entry.category == category) {
            row = &entry;
        }
    }
    // bright leaves the switch for the final return, so the function has a result on every path.
    switch (shade) {
    case CategoryShade::desktopLight: return QColor::fromRgb(row->desktopLight);
    case CategoryShade::desktopDark: return QColor::fromRgb(row->desktopDark);
    case CategoryShade::bright: break;
    }
    return QColor::fromRgb(row->bright);
}

} // namespace orvel
