/*
 * Passes camera questions on to the permission plugin, looked up in the registry on every call,
 * and maps its text answer to CameraAccess.
 */
#include "services/platform/permission_service.h"

#include "core/plugin_registry.h"
#include "services/plugins/permission_plugin.h"

namespace orvel {

CameraAccess PermissionService::cameraStatus() const
{
    auto* plugin = _plugins ? _plugins->pluginAs<PermissionPlugin>(QString::fromLatin1(PermissionPlugin::channel)) : nullptr;
    const QString status = plugin ? plugin->cameraStatus() : QString();
    if (status == QLatin1String("granted")) {
        return CameraAccess::granted;
    }
    if (status == QLatin1String("denied")) {
        return CameraAccess::denied;
    }
    // Any other text ends here, as does the empty status used when no plugin is found.
    return CameraAccess::blocked;
}

bool PermissionService::openSettings() const
{
    auto* plugin = _plugins ? _plugins->pluginAs<PermissionPlugin>(QString::fromLatin1(PermissionPlugin::channel)) : nullptr;
    return plugin && plugin->openSettings();
}

} // namespace orvel
