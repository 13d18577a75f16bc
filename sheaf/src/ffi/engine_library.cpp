#include "ffi/engine_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace sheaf {

namespace {
const char kLibraryName[] = "liborvel_pdf_engine.so";
// Held while the handle is read or set: a worker may load the library while
// the main thread looks up an entry point.
std::mutex g_libraryMutex;
void* g_library = nullptr;

void* loadedEngineLibrary()
{
    const std::lock_guard lock(g_libraryMutex);
    return g_library;
}

// The handle, loading path when none is loaded yet; throws EngineLookupError.
void* engineLibraryFrom(const QString& path)
{
    const std::lock_guard lock(g_libraryMutex);
    if (!g_library) {
        // Bound lazily: binding every call of the engine and of the libraries
        // it brings (FreeType, HarfBuzz, the image codecs, ...) at once took a
        // millisecond of each process's first request, most of them calls
        // a compression or a render never makes. In the usual lookup order:
        // an allocator or a profiler preloaded in front of every library
        // must stay in front of the engine's too.
        void* library = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            throw EngineLookupError(QStringLiteral("Cannot load the PDF engine %1: %2")
                                        .arg(path, QString::fromLocal8Bit(why ? why : "unknown error")));
        }
        g_library = library;
    }
    return g_library;
}

void* symbolIn(void* library, const char* name)
{
    // dlerror's state is the calling thread's own.
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) {
        const char* why = dlerror();
        throw EngineLookupError(QStringLiteral("PDF engine entry point %1 not found: %2")
                                    .arg(QLatin1String(name), QString::fromLocal8Bit(why ? why : "null address")));
    }
    return symbol;
}
} // namespace

EngineLookupError::EngineLookupError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString engineLibraryPath()
{
    const QString fromEnv = qEnvironmentVariable("ORVEL_PDF_ENGINE");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString beside = QDir(dir).filePath(QLatin1String(kLibraryName));
    if (QFileInfo::exists(beside)) {
        return beside;
    }
    const QString inData = QDir(dir).filePath(QStringLiteral("data/") + QLatin1String(kLibraryName));
    if (QFileInfo::exists(inData)) {
        return inData;
    }
    // The bridge may live in a library of its own (the application library
    // in data/): the engine sits beside it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&engineLibraryPath), &info) != 0 && info.dli_fname) {
        const QString besideModule =
            QFileInfo(QFile::decodeName(info.dli_fname)).dir().filePath(QLatin1String(kLibraryName));
        if (QFileInfo::exists(besideModule)) {
            return besideModule;
        }
    }
    // Last, the platform's own search (the program's run path included).
    return QLatin1String(kLibraryName);
}

void* lookupEngineSymbol(const char* name)
{
    void* library = loadedEngineLibrary();
    return symbolIn(library ? library : engineLibraryFrom(engineLibraryPath()), name);
}

void* lookupEngineSymbolFrom(const QString& path, const char* name)
{
    return symbolIn(engineLibraryFrom(path), name);
}

void forgetEngineLibrary()
{
    const std::lock_guard lock(g_libraryMutex);
    g_library = nullptr;
}

} // namespace sheaf
