#include "services/vision/vision_library.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace orvel {

namespace {

// Loaded once, with every symbol bound now: a library that does not fit the
// system's Tesseract or OpenCV fails here with the loader's reason, not with
// a missing function in the middle of a recognition.
void* visionLibrary()
{
    static void* const handle = [] {
        const QString path = visionLibraryPath();
        void* loaded = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            const char* why = dlerror();
            qWarning().noquote() << "Text recognition and portrait analysis are not available: cannot load" << path
                                 << QString::fromLocal8Bit(why ? why : "(no reason given)");
        }
        return loaded;
    }();
    return handle;
}

} // namespace

QString visionLibraryPath()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVEL_VISION_LIBRARY");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&visionLibraryPath), &info) != 0 && info.dli_fname) {
        return QFileInfo(QFile::decodeName(info.dli_fname)).dir().filePath(QStringLiteral("vision.so"));
    }
    return QStringLiteral("vision.so");
}

void* visionSymbol(const char* name)
{
    void* handle = visionLibrary();
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace orvel
