/*
 * Weighs the category cards by their tool counts to spread them over the command screen's columns,
 * and lists one category's tools in the order availableFrom() gives them.
 */
#include "screens/home/category_board.h"

#include <algorithm>

namespace orvel {

namespace {

int shortest(const QList<int>& heights)
{
    return int(std::min_element(heights.begin(), heights.end()) - heights.begin());
}

} // namespace

QList<AppTool> offeredToolsIn(ToolCategory category)
{
    QList<AppTool> tools;
    for (const AppTool& t : availableFrom()) {
        if (t.category == category) {
            tools.append(t);
        }
    }
    return tools;
}

CategoryBoard packCategoryBoard(
    int columns, const QList<ToolCategory>& offered, const std::function<int(ToolCategory)>& toolCount)
{
    CategoryBoard board;
    board.columns = columns == 3 ? 3 : 2;
    // Half the tools, rounded up because the card has two inner columns, plus two. With 11 tools
    // that is (11 + 1) / 2 + 2 = 8, so three columns start at 8, 8 and 0 and the third fills
    // first.
    const int pdfWeight = (toolCount(ToolCategory::pdf) + 1) / 2 + 2;
    board.heights = board.columns == 3 ? QList<int>{pdfWeight, pdfWeight, 0} : QList<int>{pdfWeight, pdfWeight};
    board.stacks.resize(board.columns);
    for (ToolCategory category : offered) {
        if (category == ToolCategory::pdf) {
            continue;
        }
        const int column = shortest(board.heights);
        board.stacks[column].append(category);
        board.heights[column] += toolCount(category) + 3;
    }
    board.filesColumn = shortest(board.heights);
    board.heights[board.filesColumn] += 4;
    return board;
}

} // namespace orvel
