/*
 * Builds the lists of actions a file offers, shows them as a popup menu or a sheet, and runs the
 * chosen one as a coroutine. fileActionsFor gives the general entries and libraryActionsFor those
 * of a library file; showLibraryActions passes the second list through FileActionOptions::extra,
 * so both share the display code in showFileActions. A chosen entry runs inside guarded, which
 * catches what it throws and hands it to report. The widget may be destroyed during an await, so
 * the coroutines hold it in a QPointer and test it again before later use.
 */
#include "ui/library/file_actions.h"

#include "core/async_tasks.h"
#include "core/bind_task.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "core/exception_as.h"
#include "core/formatters.h"
#include "core/latch.h"
#include "l10n/message_rules.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/library_navigation.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/jobs/job_context.h"
#include "services/platform/no_file_manager_error.h"
#include "services/platform/print_service.h"
#include "services/platform/reveal_in_file_manager.h"
#include "services/platform/share_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/info_row.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/library/folder_picker.h"
#include "ui/library/sheet.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/open_documents.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <memory>

namespace orvel {

namespace {

// Shows a failure while the context is there; cancellations never show.
QCoro::Task<void> report(QPointer<QWidget> context, std::exception_ptr error)
{
    // Callers rely on this test: they pass the context on after an await without checking that the
    // widget still exists.
    if (context && !isCancellation(error)) {
        co_await showErrorDialog(context, error);
    }
}

// Runs step, reporting its failure.
QCoro::Task<void> guarded(QPointer<QWidget> context, std::function<QCoro::Task<void>()> step)
{
    // co_await is not allowed inside a catch handler, so the exception is kept here and reported
    // once the handler has ended. Other coroutines below use the same pattern.
    std::exception_ptr error;
    try {
        // step is a parameter taken by value, so the callable and its captures live in this
        // coroutine's frame until the task it returned has finished.
        co_await step();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await report(context, error);
    }
}

QIcon iconOf(QWidget* context, KitIcon icon, bool destructive)
{
    const OrvelTheme& theme = ThemeScope::of(context);
    // 40 device pixels at a ratio of 2 make an icon of 20 by 20 logical units, which is why the
    // paint rectangle below is 20 wide and not 40.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(painter, icon, QRectF(0, 0, 20, 20), destructive ? theme.scheme.error : theme.scheme.onSurface);
    return QIcon(pixmap);
}

// Shared body of saveToDevice and saveToCloud, which differ only in the cloud flag. The context is
// used before the first await without a test, so the caller must have checked it.
QCoro::Task<void> saveCopy(QPointer<QWidget> context, QString file, bool cloud)
{
    std::exception_ptr error;
    try {
        ShareService* share = AppScope::of(context).share();
        // A conditional of two tasks inside co_await is destroyed twice by g++ 12; name the task first.
        QCoro::Task<std::optional<QString>> saving = cloud ? share->saveToCloud(file) : share->exportCopy(file);
        const std::optional<QString> place = co_await std::move(saving);
        // Without a place there is nothing to announce and the function ends silently. If the
        // widget went away during the save, only the message is left out.
        if (place && context) {
            // The copy may have been given another name in the save dialog.
            showSnack(context, l10nOf(context).uiSavedFile(QFileInfo(*place).fileName()));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await report(context, error);
    }
}

} // namespace

void openFile(QWidget* context, const QString& file)
{
    // The current file and the open list are updated before the hook runs. With no hook set, both
    // still change and nothing is opened.
    desktopCurrentFile().set(file);
    openDocuments().add(file);
    if (const auto& open = LibraryNavigation::of(context).openFile) {
        open(context, file);
    }
}

QCoro::Task<void> openExternally(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return;
    }
    // The service pointer is read while the context is known to exist; the step then holds that
    // pointer and its own copy of the path, and does not touch the widget.
    ShareService* share = AppScope::of(context).share();
    const std::function<QCoro::Task<void>()> step = [share, file] { return share->openExternally(file); };
    co_await guarded(context, step);
}

QCoro::Task<void> shareFile(QPointer<QWidget> context, QStringList files)
{
    if (!context) {
        co_return;
    }
    ShareService* share = AppScope::of(context).share();
    // This lambda is itself a coroutine, so it captures nothing and takes its values as
    // parameters. Parameters are copied into the coroutine frame, while captures stay in the
    // lambda object and would dangle if that object were destroyed during the await.
    const std::function<QCoro::Task<void>()> step = bindTask(
        [](ShareService* s, QStringList f) -> QCoro::Task<void> { co_await s->share(f); }, share, files);
    co_await guarded(context, step);
}

QCoro::Task<void> saveToDevice(QPointer<QWidget> context, QString file)
{
    if (context) {
        co_await saveCopy(context, file, false);
    }
}

QCoro::Task<void> saveToCloud(QPointer<QWidget> context, QString file)
{
    if (context) {
        co_await saveCopy(context, file, true);
    }
}

QCoro::Task<void> emailFile(QPointer<QWidget> context, QStringList files)
{
    if (!context) {
        co_return;
    }
    ShareService* share = AppScope::of(context).share();
    // This lambda is not a coroutine: it only calls email() and returns the task, so it can
    // capture what it needs.
    const std::function<QCoro::Task<void>()> step = [share, files] { return share->email(files); };
    co_await guarded(context, step);
}

QCoro::Task<void> printFile(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return;
    }
    PrintService* printer = AppScope::of(context).printer();
    const std::function<QCoro::Task<void>()> step = bindTask(
        [](PrintService* p, QString f) -> QCoro::Task<void> { co_await p->print(f); }, printer, file);
    co_await guarded(context, step);
}

QCoro::Task<void> revealFile(QPointer<QWidget> context, QString file)
{
    // Showing the folder needs no widget, so it is tried even if the context has already gone;
    // only the dialogs after a failure depend on it.
    std::exception_ptr error;
    try {
        co_await revealInFileManager(file);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        co_return;
    }
    // Holds a copy of the error, so its text and path can be read later, even after the dialog's
    // await, without relying on the pointer from exceptionAs.
    std::optional<NoFileManagerError> none;
    if (const auto* missing = exceptionAs<NoFileManagerError>(error)) {
        none = *missing;
    }
    if (!none) {
        co_await report(context, error);
        co_return;
    }
    if (!context) {
        co_return;
    }
    // Nothing here can show the folder: say so, and offer the path instead.
    const AppLocalizations& l10n = l10nOf(context);
    // A braced list in a coroutine trips g++ 12; build it first.
    QList<ChoiceButton> buttons;
    buttons << ChoiceButton{l10n.uiOk()} << ChoiceButton{l10n.uiShareCopyPath(), QStringLiteral("filled")};
    const int chosen = co_await chooseAction(context, l10n.uiErrorDialogTitle(), none->text(), buttons);
    // The buttons count from 0 in the order they were added: 0 is OK and 1 copies the path. Any
    // other result leaves the clipboard as it was.
    if (chosen == 1) {
        QGuiApplication::clipboard()->setText(none->path());
    }
}

// An empty key gets the automatic label, a key in the table its translated name, a user folder the
// name taken from its key, and an unknown key is shown as it stands. For example, "Shared/Sent"
// matches the sixth row and gives uiFolderSent.
QString folderLabel(const AppLocalizations& l10n, const QString& key)
{
    if (key.isEmpty()) {
        return l10n.uiSaveAutomaticShort();
    }
    // The left side must equal the stored keys exactly, including case; only the right side
    // follows the language. The table is built on each call because its labels come from the l10n
    // passed in.
    const std::pair<const char*, QString> named[] = {
        {"PDFs", l10n.uiFolderPdfs()},
        {"Images", l10n.uiFolderImages()},
        {"Scans", l10n.uiFolderScans()},
        {"Passport", l10n.uiFolderPassport()},
        {"Exports", l10n.uiFolderExports()},
        {"Shared/Sent", l10n.uiFolderSent()},
        {"Shared/Received", l10n.uiFolderReceived()},
        {"Shared/Needs Signature", l10n.uiFolderNeedsSignature()},
        {"Shared/Signed", l10n.uiFolderSigned()},
        {"Shared/Completed", l10n.uiFolderCompleted()},
    };
    for (const auto& [name, label] : named) {
        if (key == QLatin1String(name)) {
            return label;
        }
    }
    return Folders::isUser(key) ? Folders::userName(key) : key;
}

// The decision rests on the key and not on the label, so a user folder whose name happens to equal
// a catalogue word is still treated as an outside value.
l10n::LinePart folderPart(const AppLocalizations& l10n, const QString& key)
{
    const QString label = folderLabel(l10n, key);
    // A folder the user named is an outside value; the others are words.
    return Folders::isUser(key) ? l10n::LinePart(label) : l10n::words(label);
}

// Only builds the entries and runs none. The order of the appends is the order on screen, and
// showFileActions finds the chosen entry by its index in this list. options.email is taken as
// given, so a direct caller has to set it.
QList<FileAction> fileActionsFor(QWidget* context, const QString& file, const FileActionOptions& options)
{
    const AppLocalizations& l10n = l10nOf(context);
    // An entry can run long after this call has returned, so it holds a guarded pointer and its
    // own copy of the path instead of the arguments passed in.
    const QPointer<QWidget> where(context);
    QList<FileAction> actions;
    if (options.includeOpen) {
        actions << FileAction{KitIcon::document, l10n.appOpen(),
                              bindTask(
                                  [](QPointer<QWidget> w, QString f) -> QCoro::Task<void> {
                                      openFile(w, f);
                                      co_return;
                                  },
                                  where, file)};
    }
    // The plain lambdas return the task of a coroutine that takes its arguments by value, so a
    // started task does not refer back to the lambda.
    actions << FileAction{KitIcon::upload, l10n.signRouteShare(), [where, file] { return shareFile(where, {file}); }};
    actions << FileAction{KitIcon::file, l10n.desktopMenuSaveCopy(), [where, file] { return saveToDevice(where, file); }};
    if (PrintService::canPrint(file)) {
        actions << FileAction{KitIcon::document, l10n.uiActionPrint(), [where, file] { return printFile(where, file); }};
    }
    if (options.email) {
        actions << FileAction{KitIcon::forwardToInbox, l10n.uiActionEmail(),
                              [where, file] { return emailFile(where, {file}); }};
    }
    actions << FileAction{KitIcon::arrowForward, l10n.uiActionOpenInAnotherApp(),
                          [where, file] { return openExternally(where, file); }};
    actions << FileAction{KitIcon::file, l10n.uiActionShowInFolder(), [where, file] { return revealFile(where, file); }};
    // The caller's entries go last; for a library file these are the ones from libraryActionsFor.
    actions << options.extra;
    return actions;
}

namespace {

QCoro::Task<void> openToolFor(QPointer<QWidget> context, ToolId tool, QString file)
{
    if (const auto& open = LibraryNavigation::of(context).openTool; open && context) {
        open(context, tool, {file});
    }
    // With nothing awaited, this co_return is what makes the function a coroutine that yields a
    // task.
    co_return;
}

// Calling an empty std::function throws std::bad_function_call, so this test is what makes the
// callbacks in LibraryActionOptions optional.
void call(const std::function<void()>& callback)
{
    if (callback) {
        callback();
    }
}

} // namespace

QList<FileAction> libraryActionsFor(QWidget* context, const LibraryEntry& entry, const LibraryActionOptions& options)
{
    const AppLocalizations& l10n = l10nOf(context);
    const QPointer<QWidget> where(context);
    AppServices& services = AppScope::of(context);
    LibraryService* library = services.library();
    const QString file = entry.file.file;
    QList<FileAction> actions;
    // These entries come first but exist only for a PDF, so the index of the later ones depends on
    // the kind of file.
    if (fileKindOf(file) == FileKind::pdf) {
        actions << FileAction{KitIcon::tool, l10n.appSign(), [where, file] { return openToolFor(where, ToolId::signPdf, file); }};
        actions << FileAction{KitIcon::tool, l10n.uiActionRequestSignature(),
                              [where, file] { return openToolFor(where, ToolId::sendForSignature, file); }};
        actions << FileAction{KitIcon::tool, l10n.uiActionConvertToWord(),
                              [where, file] { return openToolFor(where, ToolId::pdfToWord, file); }};
    }
    // Copied out of options, which is a reference and may be gone by the time the user chooses an
    // entry.
    const auto onChanged = options.onChanged;
    const auto onDeleted = options.onDeleted;
    const auto onMoved = options.onMoved;
    // The label shows the favourite state from when the list was built, while the action passes
    // only the path and asks for a toggle. If the toggle throws, changed is not called.
    actions << FileAction{KitIcon::star,
                          entry.favorite ? l10n.uiActionRemoveFromFavorites() : l10n.uiActionAddToFavorites(),
                          bindTask(
                              [](LibraryService* lib, QString f, std::function<void()> changed) -> QCoro::Task<void> {
                                  co_await lib->toggleFavorite(f);
                                  call(changed);
                              },
                              library, file, onChanged)};
    const LibraryFile listed = entry.file;
    actions << FileAction{KitIcon::swap, l10n.uiActionMoveToFolder(),
                          bindTask(
                              [](QPointer<QWidget> w, LibraryFile f, std::function<void()> changed,
                                 std::function<void()> moved) -> QCoro::Task<void> {
                                  QList<LibraryFile> one;
                                  one << f;
                                  const auto done = co_await showMoveToFolder(w, one);
                                  // done is an optional list, so this asks whether the move went
                                  // through and not whether the list has entries.
                                  if (done) {
                                      // A set onMoved takes the place of onChanged, which is
                                      // called only when onMoved is empty. The delete entry below
                                      // differs: it calls both of its callbacks.
                                      call(moved ? moved : changed);
                                  }
                              },
                              where, listed, onChanged, onMoved)};
    actions << FileAction{KitIcon::document, l10n.uiActionRename(),
                          bindTask(
                              [](QPointer<QWidget> w, QString f, std::function<void()> changed) -> QCoro::Task<void> {
                                  const auto done = co_await renameLibraryFile(w, f);
                                  if (done) {
                                      call(changed);
                                  }
                              },
                              where, file, onChanged)};
    actions << FileAction{KitIcon::add, l10n.uiActionDuplicate(),
                          bindTask(
                              [](LibraryService* lib, QString f, std::function<void()> changed) -> QCoro::Task<void> {
                                  co_await lib->duplicate(f);
                                  call(changed);
                              },
                              library, file, onChanged)};
    // The cloud service may be null or have no providers; in either case the entry is left out.
    // Whether a provider is set is tested later, in sendToCloudBackup.
    if (services.cloud() && !services.cloud()->providers().isEmpty()) {
        actions << FileAction{KitIcon::cloud, l10n.cloudBackupSend(), [where, file] { return sendToCloudBackup(where, file); }};
    }
    actions << FileAction{KitIcon::file, l10n.uiActionDetails(), [where, listed] { return showFileDetails(where, listed); }};
    actions << FileAction{KitIcon::close, l10n.pdfOrganizeDelete(),
                          bindTask(
                              [](QPointer<QWidget> w, QString f, std::function<void()> changed,
                                 std::function<void()> deleted) -> QCoro::Task<void> {
                                  // False covers a refused confirmation as well as a context that
                                  // went away. A failed delete throws instead, so neither callback
                                  // runs and guarded gets the error.
                                  const bool done = co_await deleteLibraryFile(w, f);
                                  if (done) {
                                      // The order matters to callers: onDeleted runs after
                                      // onChanged has returned.
                                      call(changed);
                                      call(deleted);
                                  }
                              },
                              where, file, onChanged, onDeleted),
                          true};
    return actions;
}

QCoro::Task<void> showFileActions(QPointer<QWidget> context, QString file, FileActionOptions options)
{
    if (!context) {
        co_return;
    }
    {
        // The answer replaces the options.email the caller set; without a share service the
        // caller's value stands. Asking may suspend this coroutine, so the context is tested again
        // below.
        ShareService* share = AppScope::of(context).share();
        if (share) {
            auto asking = share->canEmail();
            options.email = co_await std::move(asking);
        }
    }
    if (!context) {
        co_return;
    }
    const QList<FileAction> actions = fileActionsFor(context, file, options);
    int chosen = -1;
    if (options.at) {
        // The screen owns the menu and may go first (closed while the menu is open):
        // the coroutine holds only a guarded pointer and deletes what is left.
        QPointer<QMenu> menu = new QMenu(context);
        menu->setObjectName(QStringLiteral("orvelFileMenu"));
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QAction* item = menu->addAction(iconOf(context, actions[i].icon, actions[i].destructive),
                                            kit::asWritten(actions[i].label));
            // Each item carries its index in actions, so choosing the item with data 3 later runs
            // actions[3]. The -1 in picked stands for no choice.
            item->setData(int(i));
        }
        // popup() returns at once, so the coroutine waits on this latch for the menu to close. The
        // latch and the result are shared with the lambdas, because the queued timer call may
        // still run after this coroutine has gone on or ended.
        auto closed = std::make_shared<Latch>();
        auto picked = std::make_shared<int>(-1);
        QObject::connect(menu, &QMenu::triggered, menu, [picked](QAction* a) { *picked = a->data().toInt(); });
        // triggered comes after aboutToHide: wait one turn for it.
        QObject::connect(menu, &QMenu::aboutToHide, menu,
                         [closed] { QTimer::singleShot(0, [closed] { closed->release(); }); });
        // Ends the wait if the context is destroyed while the menu is open. The delete below
        // triggers it too, so on the usual path release() is called a second time and must accept
        // that.
        QObject::connect(menu, &QObject::destroyed, [closed] { closed->release(); });
        menu->popup(*options.at);
        co_await closed->wait();
        chosen = *picked;
        // data() is null if the context already took the menu with it, and deleting null does
        // nothing.
        delete menu.data();
        if (chosen >= 0 && context) {
            // Awaiting the entry here keeps actions, and with it the callable, alive in this frame
            // while it runs.
            co_await guarded(context, actions[chosen].run);
        }
        co_return;
    }

    QDialog* sheet = makeSheet(context);
    sheet->setProperty("orvelSheetKind", QStringLiteral("fileActions"));
    // Shared with the click handlers; it stays -1 when the sheet closes without a choice.
    auto picked = std::make_shared<int>(-1);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new FileThumb(file, 48, sheet));
    auto* name = new PlainLabel(QFileInfo(file).fileName(), sheet);
    name->setObjectName(QStringLiteral("fileActionsName"));
    name->setWordWrap(true);
    name->setFont(kit::fontOf(ThemeScope::of(context).text.titleSmall, name->text()));
    header->addWidget(name, 1);
    // The cast relies on makeSheet giving the dialog a QVBoxLayout: addLayout() belongs to the box
    // layouts and not to QLayout.
    static_cast<QVBoxLayout*>(sheet->layout())->addLayout(header);
    auto* divider = new QFrame(sheet);
    divider->setFrameShape(QFrame::HLine);
    sheet->layout()->addWidget(divider);
    const OrvelTheme& theme = ThemeScope::of(context);
    auto* list = new QWidget;
    auto* tiles = kit::column(list, {}, 0);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        auto* tile = new QPushButton(iconOf(context, actions[i].icon, actions[i].destructive),
                                     kit::asWritten(actions[i].label), list);
        tile->setObjectName(QStringLiteral("fileAction"));
        tile->setProperty("orvelButton", QStringLiteral("text"));
        tile->setIconSize(QSize(20, 20));
        tile->setFlat(true);
        // The string has to end with a semicolon, since the colour of a destructive entry is
        // appended to it.
        QString style = QStringLiteral("text-align: left; padding: 8px 12px;");
        if (actions[i].destructive) {
            style += QStringLiteral("color: %1;").arg(theme.scheme.error.name());
        }
        tile->setStyleSheet(style);
        // Only the sheet on top takes a tap.
        QObject::connect(tile, &QPushButton::clicked, sheet,
                         [tile, i, picked] { chooseIfCurrent(tile, [&] { *picked = int(i); }); });
        tiles->addWidget(tile);
    }
    sheet->layout()->addWidget(scroll);
    list->adjustSize();
    // The list gets its full height up to 420: one that is 300 high gets 300, while one of 600
    // gets 420 and scrolls.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), 420));
    co_await runSheet(context, sheet);
    if (*picked >= 0 && context) {
        // The entry runs on after the sheet has closed.
        const FileAction action = actions[*picked];
        QPointer<QWidget> where = context;
        // guarded takes the callable by value into its own frame, so the entry can go on after
        // this function has returned and actions has been destroyed.
        unawaited(guarded(where, action.run), QStringLiteral("file action"));
    }
}

QCoro::Task<void> showLibraryActions(QPointer<QWidget> context, LibraryEntry entry, LibraryActionOptions options)
{
    if (!context) {
        co_return;
    }
    FileActionOptions fileOptions;
    fileOptions.at = options.at;
    fileOptions.includeOpen = options.includeOpen;
    // fileActionsFor appends extra at the end, so the library's entries follow the general ones.
    // The email flag is left alone because showFileActions fills it in.
    fileOptions.extra = libraryActionsFor(context, entry, options);
    co_await showFileActions(context, entry.file.file, fileOptions);
}

QCoro::Task<std::optional<QString>> renameLibraryFile(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return std::nullopt;
    }
    PromptOptions options;
    // completeBaseName() drops only the last suffix: for report.v2.pdf the prompt starts with
    // report.v2.
    options.initialValue = QFileInfo(file).completeBaseName();
    const QString title = l10nOf(context).uiActionRename();
    const std::optional<QString> name = co_await promptText(context, title, options);
    // No name means the prompt was cancelled. The context is needed as well, because the library
    // is reached through it.
    if (!name || !context) {
        co_return std::nullopt;
    }
    std::exception_ptr error;
    try {
        auto result = co_await AppScope::of(context).library()->rename(file, *name);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    // Reached only after an exception, since success has already returned. report tests the
    // context itself.
    co_await report(context, error);
    co_return std::nullopt;
}

QCoro::Task<bool> deleteLibraryFile(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return false;
    }
    const AppLocalizations& l10n = l10nOf(context);
    // Named, not a temporary in the await: g++ 12 destroys such temporaries twice.
    ConfirmOptions options;
    options.message = l10n.uiDeleteFileMessage(QFileInfo(file).fileName());
    options.confirmLabel = l10n.pdfOrganizeDelete();
    options.destructive = true;
    const QString title = l10n.uiDeleteFileTitle();
    const bool yes = co_await confirm(context, title, options);
    if (!yes || !context) {
        co_return false;
    }
    // There is no catch here on purpose of the contract: an exception goes on to the caller, so
    // false always means that no delete was tried.
    co_await AppScope::of(context).library()->deleteFile(file);
    co_return true;
}

QCoro::Task<void> sendToCloudBackup(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return;
    }
    QPointer<CloudBackupService> cloud = AppScope::of(context).cloud();
    // The menu entry appears as soon as the service lists providers, but sending needs one that is
    // set, so that is tested here.
    if (!cloud || !cloud->provider()) {
        // Nothing to send to yet: the backup page is where a store is connected.
        if (const auto& open = LibraryNavigation::of(context).openCloudBackup; open && context) {
            open(context);
        }
        co_return;
    }
    showSnack(context, l10nOf(context).cloudBackupSending());
    // The message above announces only the start. A failure while sending leaves through the
    // co_await to the caller, which for a menu entry is guarded.
    auto sending = CloudBackupService::sendToCloud(cloud.data(), file);
    co_await sending;
}

QCoro::Task<void> showFileDetails(QPointer<QWidget> context, LibraryFile file)
{
    if (!context) {
        co_return;
    }
    const AppLocalizations& l10n = l10nOf(context);
    QDialog* sheet = makeSheet(context, QFileInfo(file.file).fileName());
    sheet->setProperty("orvelSheetKind", QStringLiteral("fileDetails"));
    const QString extension = fileExtensionOf(file.file);
    // mid(1) drops the leading dot, so .pdf is shown as PDF; an empty extension gives an empty
    // value.
    sheet->layout()->addWidget(new InfoRow(l10n.uiDetailType(), extension.mid(1).toUpper(), sheet));
    sheet->layout()->addWidget(
        new InfoRow(l10n.uiDetailSize(), l10n::isolateIn(l10n.localeCode(), formatBytes(file.size)), sheet));
    sheet->layout()->addWidget(new InfoRow(l10n.uiDetailFolder(), folderLabel(l10n, file.folder), sheet));
    sheet->layout()->addWidget(
        new InfoRow(l10n.uiDetailModified(), l10n::isolateIn(l10n.localeCode(), formatDateTime(file.modified)), sheet));
    co_await runSheet(context, sheet);
}

} // namespace orvel
