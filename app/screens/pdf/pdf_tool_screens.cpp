#include "screens/pdf/pdf_tool_screens.h"

#include "ui/flow/tool_launcher.h"

namespace orvel {

namespace {

template <typename Screen>
ToolScreenFactory screenOf()
{
    return [](const ToolScreenRequest&) -> QWidget* { return new Screen; };
}

} // namespace

void registerPdfToolScreens()
{
    // One line per tool.
}

} // namespace orvel
