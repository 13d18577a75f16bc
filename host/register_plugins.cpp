#include "register_plugins.h"

#include "core/plugin_registry.h"

namespace orvel::host {

void registerPlugins(PluginRegistry& registry)
{
    // The plugins arrive with the platform services; until then every channel
    // answers "nothing picked" / "no permission".
    Q_UNUSED(registry);
}

} // namespace orvel::host
