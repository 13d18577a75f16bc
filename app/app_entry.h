#pragma once
// The contract between the host program and the application library. The
// host loads the library at run time and calls orvelAppMain by name; nothing
// else crosses between the two.
#include <QStringList>

#include <functional>

class QWidget;

namespace orvel {

class PluginRegistry;

struct HostContext {
    // Command-line arguments, without the program name.
    QStringList arguments;
    // The native plugins the host registered before starting the application.
    PluginRegistry* plugins = nullptr;
    // Puts the application's root view into the main window. The window is
    // shown once that view has painted its first frame.
    std::function<void(QWidget*)> setRootView;
    // Called when the start cannot go on, before the application says why in
    // a window of its own and ends the program once that is closed: the host
    // stops taking later starts, so they open their own window instead of
    // handing their files to this one.
    std::function<void()> startFailed;
};

using AppEntryPoint = bool (*)(HostContext*);
inline constexpr const char* appEntryPointName = "orvelAppMain";

} // namespace orvel

// Starts the application; false when it cannot start.
extern "C" __attribute__((visibility("default"))) bool orvelAppMain(orvel::HostContext* context);
