#pragma once
// The two entry points of the camera library (data/camera.so), resolved by
// name when the program first asks about the camera. Nothing else crosses.
#include "services/plugins/camera_plugin.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Whether the machine has a camera now.
extern "C" __attribute__((visibility("default"))) bool orvelCameraPresent();

// Shows the window-modal viewfinder over parent and writes the photo taken
// to *path as a JPEG; *done (moved from) answers once, with the path, or
// with none when the user cancelled or the camera failed.
extern "C" __attribute__((visibility("default"))) void
orvelCameraTakePhoto(QWidget* parent, const QString* path, const orvel::CameraPlugin::Texts* texts,
                     std::function<void(std::optional<QString>)>* done);

namespace orvel::host {

inline constexpr const char* cameraPresentName = "orvelCameraPresent";
inline constexpr const char* cameraTakePhotoName = "orvelCameraTakePhoto";
using CameraPresentEntry = bool (*)();
using CameraTakePhotoEntry = void (*)(QWidget*, const QString*, const CameraPlugin::Texts*,
                                      std::function<void(std::optional<QString>)>*);

} // namespace orvel::host
