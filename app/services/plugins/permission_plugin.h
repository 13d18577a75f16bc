#pragma once
// Platform permissions, served on "orvel/permissions". Header-only.
#include <QObject>
#include <QString>

namespace orvel {

class PermissionPlugin {
public:
    static constexpr const char* channel = "orvel/permissions";
    virtual ~PermissionPlugin() = default;
    // "granted", "denied" or "blocked".
    virtual QString cameraStatus() = 0;
    // Whether the system's permission settings were opened.
    virtual bool openSettings() = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::PermissionPlugin, "org.orvel.PermissionPlugin/1")
