#pragma once
// Waits for what a theme or language change leaves pending in the window,
// instead of a fixed pause: the theme's animation (it runs while the window
// is shown) and the layouts, repaints and deletions the change queued. The
// language itself switches at once (OrvelApp::rebuild).
#include "orvel_app.h"
#include "ui/theme/theme_scope.h"

#include "support/run_task.h"

#include <QApplication>
#include <QEvent>

namespace orvel::testing {

// Runs the events queued so far, and those they queue in turn, a few rounds.
inline void settleWindow()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// Until the window shows the theme it was last given; false when it still
// animates after timeoutMs. The animation lasts 200 ms, but each of its
// frames restyles the whole window, and with full allocation stacks (the
// sanitizer run of a binary that leaks) one frame of a window with a tool
// screen takes seconds: the bound is for an animation that never ends.
inline bool waitForTheme(const OrvelApp* app, int timeoutMs = 60000)
{
    const ThemeScope* themes = app->themeScope();
    const bool shown = waitUntil([themes] { return themes->theme() == themes->target(); }, timeoutMs);
    settleWindow();
    return shown;
}

} // namespace orvel::testing
