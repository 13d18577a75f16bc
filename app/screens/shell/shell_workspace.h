#pragma once
// The shell's few calls into the workspace, kept in one place: opening a
// destination, the document on screen, closing a document's tab, asking the
// top screen to close and opening a file as a document. Main thread only.
#include "models/tool_category.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvel {

class WorkspaceController;

// Route names of the workspace destinations.
namespace shellRoutes {
inline const QString home = QStringLiteral("/");
inline const QString tools = QStringLiteral("/tools");
inline const QString files = QStringLiteral("/files");
inline const QString tasks = QStringLiteral("/tasks");
inline const QString signatures = QStringLiteral("/signatures");
inline const QString settings = QStringLiteral("/settings");
inline const QString document = QStringLiteral("/document");
} // namespace shellRoutes

// Shows the destination of routeName one level above the root (a category
// only with tools); nothing when it is shown already and no category is given.
QCoro::Task<void> openWorkspaceDestination(QPointer<WorkspaceController> controller, QString routeName,
                                           std::optional<ToolCategory> category = std::nullopt);
// The current file while a document (or tool) screen is on top and the file is an open tab.
std::optional<QString> workspaceActiveDocument(const WorkspaceController* controller);
// The number of page routes on the navigator, the root included.
int workspacePageRoutes(const WorkspaceController* controller);
// Closes file's tab, returning home first when it is the document on screen.
QCoro::Task<void> closeWorkspaceDocument(QPointer<WorkspaceController> controller, QString file);
// Asks the top screen to close, as a back button would; nothing at the root.
void maybePopWorkspace(WorkspaceController* controller);
// Makes file current, adds its tab and pushes its viewer on context's navigator.
QCoro::Task<void> openWorkspaceFile(QPointer<QWidget> context, QString file);

} // namespace orvel
