#pragma once
// The colour that marks each tool category, from one table: the bright fill
// of the kit's badges and the home's dots and bands (the same in light and
// dark), and the desktop's tint for a light or a dark palette.
#include "models/tool_category.h"

#include <QColor>

namespace orvel {

enum class CategoryShade { bright, desktopLight, desktopDark };

QColor toolCategoryColor(ToolCategory category, CategoryShade shade);

} // namespace orvel
