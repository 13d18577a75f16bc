#pragma once
// The camera: a window-modal viewfinder with a take and a cancel button that
// writes one JPEG. The viewfinder is in the camera library, data/camera.so
// beside the program, built only where Qt Multimedia is found
// (ORVEL_HAVE_CAMERA) and loaded at the first question about the camera;
// without it cameraPresent is false, and without Qt Multimedia the plugin
// is not registered.
#include "services/plugins/camera_plugin.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel::host {

// data/camera.so in programFolder.
QString cameraLibraryPath(const QString& programFolder);
// The camera library to load instead of the one beside the running program
// (tests); it counts only before the first question about the camera.
void setCameraLibrary(const QString& path);

// Whether the machine has a camera now (false without the camera library).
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
