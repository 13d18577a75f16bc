/*
 * Plugs the app's file and tool functions into the hooks of the scope, so that callers reach them
 * through the scope. Two routes open a file: the file action hook goes through openHere, while the
 * library's goes through openInViewer, which chooses between the viewer screen and an external
 * program. The hooks capture nothing, so they keep no reference to the scope.
 */
#include "ui/file_action_wiring.h"

#include "app_scope.h"
#include "app_services.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "services/library/storage_service.h"
#include "ui/flow/file_action_hooks.h"
#include "ui/flow/tool_launcher.h"
#include "ui/library/file_actions.h"
#include "ui/library/folder_picker.h"
#include "ui/library/library_navigation.h"
#include "ui/navigation/navigator.h"

namespace orvel {

namespace {

// Wraps a plain call as a task, the shape the hook needs; the task finishes without waiting for
// the opened file.
QCoro::Task<void> openHere(QPointer<QWidget> context, QString file)
{
    if (context) {
        openFile(context, file);
    }
    co_return;
}

// The moved files, with each file's library folder read from its path.
QCoro::Task<std::optional<QStringList>> moveToFolder(QPointer<QWidget> context, QStringList files)
{
    // Checked first because AppScope::of needs a living widget; the caller gets none, not an empty
    // list.
    if (!context) {
        co_return std::nullopt;
    }
    const StorageService* storage = AppScope::of(context).storage();
    QList<LibraryFile> listed;
    for (const QString& file : files) {
        listed << LibraryFile{file, storage->folderOf(file), 0, {}};
    }
    co_return co_await showMoveToFolder(context, listed);
}

} // namespace

void openInViewer(QWidget* context, const QString& file)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        return;
    }
    // Files other than PDFs are handed on without waiting, so this returns before they have
    // opened.
    if (fileKindOf(file) != FileKind::pdf) {
        unawaited(openExternally(context, file), QStringLiteral("open externally"));
        return;
    }
    const AppTool viewer = AppTool::byId(ToolId::pdfViewer);
    navigator->push(new Route(toolRouteName(viewer.id), toolScreenFor(viewer, file)));
}

void wireFileActions(AppScope& scope)
{
    FileActionHooks& hooks = scope.fileActions();
    hooks.openFile = openHere;
    hooks.shareFile = [](QPointer<QWidget> context, QStringList files) { return shareFile(context, files); };
    hooks.saveToDevice = [](QPointer<QWidget> context, QString file) { return saveToDevice(context, file); };
    hooks.saveToCloud = [](QPointer<QWidget> context, QString file) { return saveToCloud(context, file); };
    hooks.showFileActions = [](QPointer<QWidget> context, QString file) { return showFileActions(context, file); };
    hooks.showMoveToFolder = moveToFolder;
    // The catalogue is fetched at each call, not kept from the time of wiring.
    hooks.folderLabel = [](const QString& key) { return folderLabel(*currentL10n(), key); };

    LibraryNavigation& navigation = scope.libraryNavigation();
    navigation.openFile = openInViewer;
    navigation.openTool = [](QWidget* context, ToolId tool, QStringList files) {
        unawaited(openTool(context, tool, std::nullopt, files), QStringLiteral("open tool"));
    };
}

} // namespace orvel
