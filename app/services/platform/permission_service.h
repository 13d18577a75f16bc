#pragma once
// Camera questions, over the "orvel/permissions" plugin. A channel nobody
// serves answers "no permission" (blocked); this desktop's plugin always
// does. Holds no state. Main thread only.
namespace orvel {

class PluginRegistry;

enum class CameraAccess { granted, denied, blocked };

class PermissionService {
public:
    explicit PermissionService(PluginRegistry* plugins = nullptr) : _plugins(plugins) {}

    CameraAccess cameraStatus() const;
    // Whether the system's permission settings were opened.
    bool openSettings() const;

private:
    PluginRegistry* _plugins;
};

} // namespace orvel
