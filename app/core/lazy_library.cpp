#include "core/lazy_library.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace orvel {

LazyLibrary::LazyLibrary(const char* environmentVariable, const char* fileName, const void* anchor,
                         const char* unavailable)
    : _environmentVariable(environmentVariable), _fileName(fileName), _anchor(anchor), _unavailable(unavailable)
{
}

QString LazyLibrary::path() const
{
    const QString fromEnvironment = qEnvironmentVariable(_environmentVariable);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QString name = QString::fromUtf8(_fileName);
    Dl_info info{};
    if (dladdr(_anchor, &info) != 0 && info.dli_fname && *info.dli_fname) {
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(name);
    }
    return name;
}

// Loaded once, with every symbol bound now: a library that does not fit the
// system's libraries fails here with the loader's reason, not with a missing
// function in the middle of the work.
void* LazyLibrary::handle()
{
    std::call_once(_loading, [this] {
        const QString file = path();
        _handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!_handle) {
            const char* why = dlerror();
            qWarning().noquote() << QString::fromUtf8(_unavailable) + QStringLiteral(": cannot load") << file
                                 << QString::fromLocal8Bit(why ? why : "(no reason given)");
        }
    });
    return _handle;
}

void* LazyLibrary::symbol(const char* name)
{
    void* loaded = handle();
    return loaded ? dlsym(loaded, name) : nullptr;
}

} // namespace orvel
