#pragma once
// The page of a tool whose screen does not exist yet: the tool's icon badge,
// title and subtitle, "Coming soon" and a way back. Whatever was handed over
// in ToolInput stays there until the page closes.
#include "models/app_tool.h"
#include "ui/kit/placeholder_page.h"

namespace orvel {

class ToolPlaceholderScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ToolPlaceholderScreen(AppTool tool, QWidget* parent = nullptr);
    const AppTool& tool() const { return _tool; }

private:
    AppTool _tool;
};

} // namespace orvel
