#pragma once
// The folder picker and its uses: moving files into a folder, choosing where
// new files are saved, and making a new user folder. Each shows its own
// failures with the error dialog and then answers none.
#include "services/library/library_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvel {

// folder none: automatic (no save folder); "": the library root; otherwise
// a user folder key.
struct FolderChoice {
    std::optional<QString> folder;
};

struct FolderPickerOptions {
    bool automatic = false;
    bool mainFolder = false;
};

QCoro::Task<std::optional<FolderChoice>> showFolderPicker(QPointer<QWidget> context, std::optional<QString> current,
                                                           QString title, FolderPickerOptions options = {});
// The key of the new user folder.
QCoro::Task<std::optional<QString>> createFolderDialog(QPointer<QWidget> context);
// The moved files.
QCoro::Task<std::optional<QStringList>> showMoveToFolder(QPointer<QWidget> context, QList<LibraryFile> files);
// Lets the user choose the save folder and stores the choice.
QCoro::Task<void> pickSaveFolder(QPointer<QWidget> context);

} // namespace orvel
