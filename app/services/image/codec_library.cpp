#include "services/image/codec_library.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace orvel {

namespace {

// Loaded once, with every symbol bound now: a library that does not fit the
// system's codec libraries fails here with the loader's reason, not with a
// missing function in the middle of a conversion.
void* codecLibrary()
{
    static void* const handle = [] {
        const QString path = codecLibraryPath();
        void* loaded = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            const char* why = dlerror();
            qWarning().noquote() << "OpenEXR, PSD, TGA, GIF and WebP files and EXIF data cannot be handled: cannot load"
                                 << path << QString::fromLocal8Bit(why ? why : "(no reason given)");
        }
        return loaded;
    }();
    return handle;
}

} // namespace

QString codecLibraryPath()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVEL_IMAGE_CODECS_LIBRARY");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&codecLibraryPath), &info) != 0 && info.dli_fname && *info.dli_fname) {
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(QStringLiteral("image_codecs.so"));
    }
    return QStringLiteral("image_codecs.so");
}

void* codecSymbol(const char* name)
{
    void* handle = codecLibrary();
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace orvel
