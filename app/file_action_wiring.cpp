/*
 * Assigns the callbacks of the scope's two tables, FileActionHooks and LibraryNavigation. The
 * hooks hand the result of the function they call back to their caller, while the navigation
 * entries return nothing and pass their task to unawaited() with a label. Moving files takes an
 * extra step, in which the paths become LibraryFile entries that carry their library folder.
 */
#include "file_action_wiring.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/file_action_hooks.h"
#include "scope/library_navigation.h"
#include "services/library/storage_service.h"
#include "ui/flow/tool_launcher.h"
#include "ui/library/file_actions.h"
#include "ui/library/folder_picker.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_file.h"

namespace orvel {

namespace {

// The moved files, with each file's library folder read from its path.
QCoro::Task<std::optional<QStringList>> moveToFolder(QPointer<QWidget> context, QStringList files)
{
    // A QPointer turns null once its widget is destroyed. The scope is found through the widget,
    // so this test has to come before AppScope::of.
    if (!context) {
        co_return std::nullopt;
    }
    const StorageService* storage = AppScope::of(context).storage();
    QList<LibraryFile> listed;
    for (const QString& file : files) {
        listed << LibraryFile{file, storage->folderOf(file), 0, {}};
    }
    auto result = co_await showMoveToFolder(context, listed);
    co_return result;
}

} // namespace

void wireFileActions(AppScope& scope)
{
    FileActionHooks& hooks = scope.fileActions();
    // Every way of opening a file ends in the workspace's openFile: the file
    // becomes current, gets its tab, and a PDF shows in the viewer.
    hooks.openFile = [](QPointer<QWidget> context, QString file) {
        return openFile(std::move(context), std::move(file));
    };
    hooks.shareFile = [](QPointer<QWidget> context, QStringList files) { return shareFile(context, files); };
    hooks.saveToDevice = [](QPointer<QWidget> context, QString file) { return saveToDevice(context, file); };
    hooks.saveToCloud = [](QPointer<QWidget> context, QString file) { return saveToCloud(context, file); };
    hooks.showFileActions = [](QPointer<QWidget> context, QString file) { return showFileActions(context, file); };
    hooks.showMoveToFolder = moveToFolder;
    hooks.pickSaveFolder = [](QPointer<QWidget> context) { return pickSaveFolder(std::move(context)); };
    // currentL10n() is called on each use rather than captured here, so a label is made with the
    // catalogue that is current at that moment.
    hooks.folderLabel = [](const QString& key) { return folderLabel(*currentL10n(), key); };

    LibraryNavigation& navigation = scope.libraryNavigation();
    navigation.openFile = [](QWidget* context, QString file) {
        // The raw pointer is wrapped before the task starts, so the task can notice that the
        // widget has gone while it was suspended.
        unawaited(openFile(QPointer<QWidget>(context), std::move(file)), QStringLiteral("open file"));
    };
    navigation.openTool = [](QWidget* context, ToolId tool, QStringList files) {
        unawaited(openTool(context, tool, std::nullopt, files), QStringLiteral("open tool"));
    };
}

} // namespace orvel
