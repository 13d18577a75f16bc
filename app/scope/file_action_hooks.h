#pragma once
// The file actions the done sheet and the task list offer (open, share, save
// a copy, save to the cloud, the file's action menu, move to a folder, the
// label of a folder) and the tools' save-folder picker, reached through a
// table of functions that the application fills in where the file actions
// live. Each window's scope owns its table. An action left empty does
// nothing; each action reports its own failures. Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

struct FileActionHooks {
    std::function<QCoro::Task<void>(QPointer<QWidget> context, QString file)> openFile;
    std::function<QCoro::Task<void>(QPointer<QWidget> context, QStringList files)> shareFile;
    std::function<QCoro::Task<void>(QPointer<QWidget> context, QString file)> saveToDevice;
    std::function<QCoro::Task<void>(QPointer<QWidget> context, QString file)> saveToCloud;
    std::function<QCoro::Task<void>(QPointer<QWidget> context, QString file)> showFileActions;
    // The moved files, or none when the user cancelled.
    std::function<QCoro::Task<std::optional<QStringList>>(QPointer<QWidget> context, QStringList files)>
        showMoveToFolder;
    // Lets the user choose the folder new files are saved in and stores the choice.
    std::function<QCoro::Task<void>(QPointer<QWidget> context)> pickSaveFolder;
    // The label of a user folder key ("My Folders/Taxes" → "Taxes" by default).
    std::function<QString(const QString& folderKey)> folderLabel;

    // The table of context's window (its AppScope's); an empty one outside
    // the application's views.
    static const FileActionHooks& of(const QWidget* context);
};

// Runs one of the hooks when it is set (fire and forget; failures are the hook's own).
void runFileAction(const std::function<QCoro::Task<void>(QPointer<QWidget>, QString)>& action,
                   QPointer<QWidget> context, QString file);

} // namespace orvel
