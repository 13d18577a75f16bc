#pragma once
// The page of a tool whose screen does not exist yet: the tool's icon badge,
// title and subtitle, "Coming soon" and a way back. Whatever was handed over
// in ToolInput stays there until the page closes.
#include "models/app_tool.h"

#include <QWidget>

namespace orvel {

class ToolPlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit ToolPlaceholderScreen(AppTool tool, QWidget* parent = nullptr);
    const AppTool& tool() const { return _tool; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTool _tool;
};

} // namespace orvel
