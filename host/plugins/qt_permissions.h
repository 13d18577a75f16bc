#pragma once
// This desktop has no camera access: always "blocked", and there are no
// permission settings to open.
#include "services/platform/plugins/permission_plugin.h"

namespace orvel::host {

class QtPermissions : public QObject, public PermissionPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::PermissionPlugin)
public:
    using QObject::QObject;
    QString cameraStatus() override { return QStringLiteral("blocked"); }
    bool openSettings() override { return false; }
};

} // namespace orvel::host
