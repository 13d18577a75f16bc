#pragma once
// The tool scaffold of a template screen, for its ToolFrame to mount: back
// runs onBack, or pops the screen's page while it is on top. RestyleDebounce builds a screen's frame
// again once after a theme change, which arrives as a burst of palette steps
// (one per frame of its animation), instead of once per step.
#include "ui/scaffold/tool_scaffold.h"

#include <QTimer>

#include <functional>

class QEvent;

namespace orvel {

ToolScaffold* templateScaffold(QWidget* screen, ToolScaffoldOptions options, ToolScaffoldServices services,
                               std::function<void()> onBack = {});

class RestyleDebounce {
public:
    static constexpr int delayMs = 120;

    RestyleDebounce(QWidget* screen, std::function<void()> rebuild);
    // Takes a palette or style change of a built screen (true), to rebuild
    // it delayMs after the last one.
    bool take(QEvent* event, bool built);

private:
    // A child of the screen, named restyleDebounce: a test waits until none
    // is running.
    QTimer* _timer;
};

} // namespace orvel
