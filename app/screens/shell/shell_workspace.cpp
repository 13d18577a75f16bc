#include "screens/shell/shell_workspace.h"

#include "core/document_type.h"
#include "models/app_tool.h"
#include "ui/desktop/open_documents.h"
#include "ui/flow/tool_launcher.h"
#include "ui/frames/workspace_controller.h"
#include "ui/navigation/navigator.h"

#include <QFileInfo>
#include <QLabel>

namespace orvel {

namespace {

const QStringList& destinationNames()
{
    static const QStringList names = {shellRoutes::tools, shellRoutes::files, shellRoutes::tasks,
                                      shellRoutes::signatures, shellRoutes::settings};
    return names;
}

QString topName(const Navigator* navigator)
{
    return navigator->depth() > 1 && navigator->top() ? navigator->top()->name() : shellRoutes::home;
}

// The page of a screen that does not exist yet, named after what it shows.
QWidget* placeholderPage(const QString& title)
{
    auto* page = new QLabel(title);
    page->setObjectName(QStringLiteral("workspacePlaceholder"));
    page->setAlignment(Qt::AlignCenter);
    return page;
}

} // namespace

QCoro::Task<void> openWorkspaceDestination(QPointer<WorkspaceController> controller, QString routeName,
                                           std::optional<ToolCategory> category)
{
    Navigator* navigator = controller ? controller->navigator() : nullptr;
    if (!navigator || (!category && topName(navigator) == routeName)) {
        co_return;
    }
    for (int pops = 0; navigator->depth() > 1; ++pops) {
        if (pops > 64 || !navigator->pop()) {
            co_return;
        }
    }
    if (routeName != shellRoutes::home) {
        navigator->push(new Route(routeName, placeholderPage(routeName)));
    }
}

std::optional<QString> workspaceActiveDocument(const WorkspaceController* controller)
{
    const Navigator* navigator = controller ? controller->navigator() : nullptr;
    if (!navigator || navigator->depth() <= 1 || destinationNames().contains(topName(navigator))) {
        return std::nullopt;
    }
    const std::optional<QString>& current = desktopCurrentFile().value();
    return current && openDocuments().contains(*current) ? current : std::nullopt;
}

int workspacePageRoutes(const WorkspaceController* controller)
{
    int pages = 0;
    if (controller) {
        for (const Route* route : controller->routes()) {
            pages += route->isPageRoute() ? 1 : 0;
        }
    }
    return pages;
}

QCoro::Task<void> closeWorkspaceDocument(QPointer<WorkspaceController> controller, QString file)
{
    if (workspaceActiveDocument(controller) == file) {
        co_await openWorkspaceDestination(controller, shellRoutes::home);
        if (controller && controller->navigator() && controller->navigator()->depth() > 1) {
            co_return; // a screen above the root refused to close
        }
    }
    const std::optional<QString> neighbour = openDocuments().remove(file);
    if (desktopCurrentFile().value() == file) {
        desktopCurrentFile().set(neighbour);
    }
}

void maybePopWorkspace(WorkspaceController* controller)
{
    if (Navigator* navigator = controller ? controller->navigator() : nullptr) {
        navigator->pop();
    }
}

QCoro::Task<void> openWorkspaceFile(QPointer<QWidget> context, QString file)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    desktopCurrentFile().set(file);
    openDocuments().add(file);
    QWidget* screen = documentTypeOf(file) == DocumentType::pdf
                          ? toolScreenFor(AppTool::byId(ToolId::pdfViewer), file)
                          : placeholderPage(QFileInfo(file).fileName());
    co_await navigator->pushAndWait(new Route(shellRoutes::document, screen));
}

} // namespace orvel
