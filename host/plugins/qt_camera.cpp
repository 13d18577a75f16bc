/*
 * Forwards questions about the camera to two functions resolved from a shared library that is
 * loaded at the first such question. The result of that load, good or bad, is kept in a static, so
 * presence checks and photo requests share it and a failed load is not tried again. A path set
 * beforehand replaces the default one; set afterwards, it has no effect.
 */
#include "plugins/qt_camera.h"

#include "plugins/camera_viewfinder.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace orvel::host {

namespace {

QString& chosenLibrary()
{
    static QString path;
    return path;
}

struct CameraLibrary {
    CameraPresentEntry present = nullptr;
    CameraTakePhotoEntry takePhoto = nullptr;
};

// Loaded once, on the main thread, and never unloaded: the viewfinder's
// widgets and their code live in it.
const CameraLibrary& cameraLibrary()
{
    static const CameraLibrary library = [] {
        // Both entries start as null, and a build without ORVEL_HAVE_CAMERA returns them so, which
        // callers read as no camera.
        CameraLibrary found;
#ifdef ORVEL_HAVE_CAMERA
        const QString path =
            chosenLibrary().isEmpty() ? cameraLibraryPath(QCoreApplication::applicationDirPath()) : chosenLibrary();
        // Stays loaded when the handle goes: a QLibrary unloads only when told.
        QLibrary loaded(path);
        if (!loaded.load()) {
            qWarning("Orvel has no camera: %s", qPrintable(loaded.errorString()));
            return found;
        }
        found.present = reinterpret_cast<CameraPresentEntry>(loaded.resolve(cameraPresentName));
        found.takePhoto = reinterpret_cast<CameraTakePhotoEntry>(loaded.resolve(cameraTakePhotoName));
        if (!found.present || !found.takePhoto) {
            qWarning("Orvel has no camera: %s lacks its entry points", qPrintable(path));
            // Both entries or neither: a library with just one of them counts as having no camera.
            found = {};
        }
#endif
        return found;
    }();
    return library;
}

} // namespace

QString cameraLibraryPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("data/camera.so"));
}

void setCameraLibrary(const QString& path)
{
    chosenLibrary() = path;
}

bool cameraPresent()
{
    const CameraLibrary& library = cameraLibrary();
    return library.present && library.present();
}

QtCamera::QtCamera(QWidget* parent)
    : QObject(parent)
    , _parent(parent)
{
}

void QtCamera::takePhoto(QString path, Texts texts, std::function<void(std::optional<QString>)> done)
{
    const CameraLibrary& library = cameraLibrary();
    if (!library.takePhoto) {
        done(std::nullopt);
        return;
    }
    // The pointers lead to this call's own parameters, so the library has to copy or move what it
    // needs before it returns.
    library.takePhoto(_parent, &path, &texts, &done);
}

} // namespace orvel::host
