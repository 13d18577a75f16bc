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
    // Never unloaded: widgets and their vtables live in it until exit. A
    // QLibrary unloads only when told, so the handle itself need not stay.
    // Functions are bound at their first call, not all at load: the layers
    // and the libraries they bring hold thousands that a start never calls,
    // and each link checks that none is missing (--no-undefined), so a late
    // binding cannot fail.
    QLibrary library(libraryPath);
    if (!library.load()) {
        result.error = library.errorString();
        return result;
    }
    result.entry = reinterpret_cast<AppEntryPoint>(library.resolve(appEntryPointName));
    if (!result.entry) {
        result.error = QStringLiteral("%1 has no entry point %2").arg(libraryPath, QString::fromLatin1(appEntryPointName));
    }
    return result;
}

} // namespace orvel::host
