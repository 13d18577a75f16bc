#pragma once
namespace orvel {
class PluginRegistry;
}

namespace orvel::host {

// Registers the host's native plugins, in a fixed order, before the
// application starts.
void registerPlugins(PluginRegistry& registry);

} // namespace orvel::host
