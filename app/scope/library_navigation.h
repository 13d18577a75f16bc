#pragma once
// The ways out of the library views into the rest of the application (the
// viewer, a tool, the cloud backup screen, the tools destination). The root
// view sets them once on its window's scope, which owns them; a hook that is
// not set does nothing, so the library views never depend on the navigator.
// Main thread only.
#include "models/tool_id.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace orvel {

struct LibraryNavigation {
    std::function<void(QWidget* context, QString file)> openFile;
    std::function<void(QWidget* context, ToolId tool, QStringList files)> openTool;
    std::function<void(QWidget* context)> openCloudBackup;
    std::function<void(QWidget* context)> showAllTools;

    // The hooks of context's window (its AppScope's); empty ones outside the
    // application's views.
    static const LibraryNavigation& of(const QWidget* context);
};

} // namespace orvel
