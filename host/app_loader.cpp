#include "app_loader.h"

#include <QDir>
#include <QLibrary>

namespace orvel::host {

QString appLibraryPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("data/app.so"));
}

LoadedApp loadApp(const QString& libraryPath)
{
    LoadedApp result;
    // Never unloaded: widgets and their vtables live in it until exit.
    auto* library = new QLibrary(libraryPath);
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        result.error = library->errorString();
        delete library;
        return result;
    }
    result.entry = reinterpret_cast<AppEntryPoint>(library->resolve(appEntryPointName));
    if (!result.entry) {
        result.error = QStringLiteral("%1 has no entry point %2").arg(libraryPath, QString::fromLatin1(appEntryPointName));
    }
    return result;
}

} // namespace orvel::host
