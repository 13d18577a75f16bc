#pragma once
// The file actions every screen that shows a file offers on it: open, share,
// save a copy, print, e-mail, open in another application, show in the file manager,
// and for a library file favourite, move, rename, duplicate, send to cloud,
// details and delete. Services come from AppScope; the ways into the viewer
// and the tools are LibraryNavigation's hooks.
//
// Each action shows its own failure with the error dialog while its context
// is still there (cancellations never show), so none reaches the caller; a
// context that went away meanwhile drops it silently.
#include "l10n/joined_line.h"
#include "services/library/library_service.h"
#include "ui/library/file_action.h"

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class AppLocalizations;

struct FileActionOptions {
    // A context menu at this global point; none: a sheet.
    std::optional<QPoint> at = std::nullopt;
    QList<FileAction> extra = {};
    bool includeOpen = true;
    // Whether the platform can compose mail with attachments
    // (ShareService::canEmail); showFileActions asks it itself.
    bool email = false;
};

struct LibraryActionOptions {
    std::optional<QPoint> at = std::nullopt;
    bool includeOpen = true;
    std::function<void()> onChanged = {};
    std::function<void()> onDeleted = {};
    std::function<void()> onMoved = {};
};

// Makes file the desktop's current file, adds it to the open documents and
// opens it through LibraryNavigation's openFile.
void openFile(QWidget* context, const QString& file);
QCoro::Task<void> openExternally(QPointer<QWidget> context, QString file);
QCoro::Task<void> shareFile(QPointer<QWidget> context, QStringList files);
QCoro::Task<void> saveToDevice(QPointer<QWidget> context, QString file);
QCoro::Task<void> saveToCloud(QPointer<QWidget> context, QString file);
QCoro::Task<void> emailFile(QPointer<QWidget> context, QStringList files);
QCoro::Task<void> printFile(QPointer<QWidget> context, QString file);
// Shows file in the file manager; where none can be reached, a dialog says
// so and offers to copy the file's path instead.
QCoro::Task<void> revealFile(QPointer<QWidget> context, QString file);

// The display label of a library folder key.
QString folderLabel(const AppLocalizations& l10n, const QString& key);
// folderLabel() as a part of a joined line: catalogue words, or the user's name.
l10n::LinePart folderPart(const AppLocalizations& l10n, const QString& key);

// The entries of the file action menu, in order.
QList<FileAction> fileActionsFor(QWidget* context, const QString& file, const FileActionOptions& options);
// The library's own entries of a library file, in order.
QList<FileAction> libraryActionsFor(QWidget* context, const LibraryEntry& entry, const LibraryActionOptions& options);

// As a context menu (completes after the chosen entry has run) or a sheet
// (completes when the sheet closes; the entry runs on after it).
QCoro::Task<void> showFileActions(QPointer<QWidget> context, QString file, FileActionOptions options = {});
QCoro::Task<void> showLibraryActions(QPointer<QWidget> context, LibraryEntry entry, LibraryActionOptions options = {});

// The file under its new name; none when cancelled or failed.
QCoro::Task<std::optional<QString>> renameLibraryFile(QPointer<QWidget> context, QString file);
// Whether the file was deleted; a failure of the delete itself propagates.
QCoro::Task<bool> deleteLibraryFile(QPointer<QWidget> context, QString file);
QCoro::Task<void> sendToCloudBackup(QPointer<QWidget> context, QString file);
QCoro::Task<void> showFileDetails(QPointer<QWidget> context, LibraryFile file);

} // namespace orvel
