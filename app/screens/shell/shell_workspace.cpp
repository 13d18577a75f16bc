/*
 * Passes the shell's requests on to the workspace controller, its navigator or openFile. A
 * controller that is null gives no action, an empty document or a count of zero, so callers need
 * not test for it. The coroutines keep each task in a local variable before awaiting it.
 */
#include "screens/shell/shell_workspace.h"

#include "core/async_tasks.h"

#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

namespace orvel {

QCoro::Task<void> openWorkspaceDestination(QPointer<WorkspaceController> controller, QString routeName,
                                           std::optional<ToolCategory> category)
{
    if (!controller) {
        co_return;
    }
    const std::optional<WorkspaceDestination> destination = destinationByName(routeName);
    // A route name that matches no destination opens home.
    QCoro::Task<void> opening = controller->open(destination.value_or(WorkspaceDestination::home), category);
    co_await std::move(opening);
}

std::optional<QString> workspaceActiveDocument(const WorkspaceController* controller)
{
    return controller ? controller->activeDocument() : std::nullopt;
}

int workspacePageRoutes(const WorkspaceController* controller)
{
    return controller ? int(controller->routes().size()) : 0;
}

QCoro::Task<void> closeWorkspaceDocument(QPointer<WorkspaceController> controller, QString file)
{
    if (!controller) {
        co_return;
    }
    QCoro::Task<void> closing = controller->closeDocument(std::move(file));
    co_await std::move(closing);
}

void maybePopWorkspace(WorkspaceController* controller)
{
    if (Navigator* navigator = controller ? controller->navigator() : nullptr) {
        // The screen may ask a question before it closes, so the pop is a task; it runs on
        // unawaited and this function returns without its outcome.
        unawaited(navigator->maybePop(), QStringLiteral("close the top screen"));
    }
}

QCoro::Task<void> openWorkspaceFile(QPointer<QWidget> context, QString file)
{
    QCoro::Task<void> opening = openFile(std::move(context), std::move(file));
    co_await std::move(opening);
}

} // namespace orvel
