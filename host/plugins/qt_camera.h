#pragma once
// The camera on Qt Multimedia: a window-modal viewfinder with a take and a
// cancel button that writes one JPEG. Built only where Qt Multimedia is
// found (ORVEL_HAVE_CAMERA); elsewhere cameraPresent is false and the
// plugin is not registered.
#include "services/plugins/camera_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

// Whether the machine has a camera now (false without Qt Multimedia).
bool cameraPresent();

class QtCamera : public QObject, public CameraPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::CameraPlugin)
public:
    explicit QtCamera(QWidget* parent);

    bool hasCamera() override { return cameraPresent(); }
    void takePhoto(QString path, Texts texts, std::function<void(std::optional<QString>)> done) override;

private:
    QPointer<QWidget> _parent;
};

} // namespace orvel::host
