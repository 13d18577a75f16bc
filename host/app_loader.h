#pragma once
// Finds the application library in "data/" beside the program and resolves
// its entry point.
#include "app_entry.h"

#include <QString>

namespace orvel::host {

struct LoadedApp {
    AppEntryPoint entry = nullptr;
    QString error;
};

// programFolder: the folder of the running program.
QString appLibraryPath(const QString& programFolder);

// The library stays loaded for the life of the process.
LoadedApp loadApp(const QString& libraryPath);

} // namespace orvel::host
