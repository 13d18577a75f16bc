#pragma once
// The camera, served on "orvel/camera": whether one is attached, and a
// viewfinder that takes one photo. Hosts without camera support serve
// nothing, which callers treat as "no camera". Header-only (see
// file_selector_plugin.h); done answers once, on the main thread.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class CameraPlugin {
public:
    static constexpr const char* channel = "orvel/camera";
    struct Texts {
        QString title;
        QString take;
        QString cancel;
    };

    virtual ~CameraPlugin() = default;
    // Whether a camera is attached now.
    virtual bool hasCamera() = 0;
    // Shows the viewfinder and writes the photo taken as a JPEG at path:
    // path when it was written, none when the user cancelled or the camera failed.
    virtual void takePhoto(QString path, Texts texts, std::function<void(std::optional<QString>)> done) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::CameraPlugin, "org.orvel.CameraPlugin/1")
