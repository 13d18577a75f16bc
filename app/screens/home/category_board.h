#pragma once
// How the command screen's wide layout packs its category cards into two or
// three columns: the PDF card (two inner columns) spans the first two columns
// (three columns) or the whole width (two); every other offered category, in
// order, goes to the column of least height (leftmost on a tie), adding its
// tool count plus three; the library card goes last to the shortest column.
#include "models/app_tool.h"
#include "models/tool_category.h"

#include <QList>

#include <functional>

namespace orvel {

struct CategoryBoard {
    int columns = 2;
    // The cards of each column, top to bottom (the PDF card is not in them).
    QList<QList<ToolCategory>> stacks;
    int filesColumn = 0;
    QList<int> heights;
};

// The offered tools of a category, in catalogue order.
QList<AppTool> offeredToolsIn(ToolCategory category);

CategoryBoard packCategoryBoard(
    int columns, const QList<ToolCategory>& offered, const std::function<int(ToolCategory)>& toolCount);

} // namespace orvel
