#pragma once
// The whole application window (support/window_fixture.h) with the shell's
// helpers: the services are built in SetUp, the window, made active, by
// showApp, so a test can prepare the services first.
#include "screens/shell/desktop_shell.h"

#include "support/window_fixture.h"

namespace orvel::testing {

class ShellAppTest : public WindowTest {
protected:
    // The shell's tests register their plugins into a registry of their own.
    ShellAppTest() { WindowTest::plugins = &plugins; }

    // Builds the window; a test may prepare the services before.
    void showApp()
    {
        showWindow();
        scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        QApplication::processEvents();
    }

    DesktopShell* shell() const { return app->findChild<DesktopShell*>(); }

    // Filled by a test's fixture before SetUp builds the services.
    PluginRegistry plugins;
};

} // namespace orvel::testing
