/*
 * Decides which screen a file opens in and puts it on the right navigator. openFile first looks
 * for a live tab with the file's key, then builds a viewer, records the file in the shared lists,
 * and opens a tab or pushes a page. It then waits until that page pops. viewerOpenedAnother
 * handles the other path, where an open viewer changes its file.
 */
#include "ui/workspace/open_file.h"

#include "core/document_type.h"
#include "models/app_tool.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/placeholder_page.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/workspace_controller.h"

#include <QFileInfo>

namespace orvel {

// The file action (ui/library/file_actions.h, whose openFile overload this
// unit must not see): the system's application for file, failures shown.
QCoro::Task<void> openExternally(QPointer<QWidget> context, QString file);

namespace {

DocumentViewerFactory& viewerFactory()
{
    static DocumentViewerFactory factory;
    return factory;
}

} // namespace

void setDocumentViewerFactory(DocumentViewerFactory factory)
{
    viewerFactory() = std::move(factory);
}

QWidget* documentViewerFor(const QString& file)
{
    // An empty factory tests false and leads to the fallback; a null answer from a set factory is
    // returned as it is.
    if (const DocumentViewerFactory& factory = viewerFactory()) {
        return factory(file);
    }
    return fileKindOf(file) == FileKind::pdf ? toolScreenFor(AppTool::byId(ToolId::pdfViewer), file)
                                             : new PlaceholderPage(QFileInfo(file).fileName());
}

QString documentTabKey(const QString& file)
{
    // The newline parts the route name from the path, and openTab cuts the path out again after
    // the first one.
    return QString::fromLatin1(documentRouteName) + u'\n' + file;
}

QCoro::Task<void> openFile(QPointer<QWidget> context, QString file)
{
    // While the computer is in someone else's hands none of the owner's files opens.
    Navigator* holder = context ? Navigator::of(context) : nullptr;
    if (holder && holder->handedOver()) {
        co_return;
    }
    // A document whose tab holds its viewer is shown there as it was left.
    PageTabs* tabs = holder ? holder->tabs() : nullptr;
    if (Route* shown = tabs ? tabs->showTabWithKey(documentTabKey(file)) : nullptr) {
        desktopCurrentFile().set(file);
        QPointer<Route> held(shown);
        QCoro::Task<QVariant> closed = held->popped();
        co_await std::move(closed);
        co_return;
    }
    QWidget* viewer = documentViewerFor(file);
    if (!viewer) {
        if (context) {
            co_await openExternally(context, file);
        }
        co_return;
    }
    desktopCurrentFile().set(file);
    // A workspace that listens to the list appends a tab without a viewer at this signal, and
    // openTab below fills that tab.
    openDocuments().add(file);
    QPointer<Navigator> navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        // The viewer has no route to own it yet, so it is deleted here.
        delete viewer;
        co_return;
    }
    auto* route = new Route(QString::fromLatin1(documentRouteName), viewer);
    QPointer<Route> held(route);
    if (PageTabs* now = navigator->tabs()) {
        now->openTab(route, documentTabKey(file), navigator);
    } else {
        navigator->push(route);
    }
    // openTab deletes the page when there is no deck, so the route may be gone already.
    if (!held) {
        co_return;
    }
    QCoro::Task<QVariant> closed = held->popped();
    co_await std::move(closed);
}

void viewerOpenedAnother(const QWidget* viewer, const std::optional<QString>& previous, const QString& file)
{
    const Route* route = Route::of(viewer);
    if (!route || !route->isActive()) {
        return;
    }
    if (previous) {
        // The tab is renamed before the list changes: replace signals at once, and a tab still
        // under the old key would make syncDocuments append a second one for file.
        if (WorkspaceController* workspace = WorkspaceController::of(viewer)) {
            workspace->documentRenamed(*previous, file);
        }
        openDocuments().replace(*previous, file);
    } else {
        openDocuments().add(file);
    }
    desktopCurrentFile().set(file);
}

} // namespace orvel
