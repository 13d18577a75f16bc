#pragma once
// Camera permission on this desktop. Linux has no permission service that
// asks for the camera outside a sandbox, so a machine with a camera answers
// "granted" and one without (or a build without Qt Multimedia) "blocked";
// there are no permission settings to open.
#include "plugins/qt_camera.h"
#include "services/plugins/permission_plugin.h"

namespace orvel::host {

class QtPermissions : public QObject, public PermissionPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::PermissionPlugin)
public:
    using QObject::QObject;
    QString cameraStatus() override { return cameraPresent() ? QStringLiteral("granted") : QStringLiteral("blocked"); }
    bool openSettings() override { return false; }
};

} // namespace orvel::host
