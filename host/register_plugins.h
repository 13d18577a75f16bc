#pragma once
class QWidget;

namespace orvel {
class PluginRegistry;
}

namespace orvel::host {

// Registers the host's native plugins, in a fixed order, before the
// application starts; window is the main window they act on and outlive
// nothing beyond. "orvel/documents" and "orvel/viewer" are not served.
void registerPlugins(PluginRegistry& registry, QWidget* window);

} // namespace orvel::host
