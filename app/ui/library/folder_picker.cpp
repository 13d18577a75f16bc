/*
 * Lets the user choose or create a library folder, and applies the choice either to a set of files
 * or to the place where new files are saved. showMoveToFolder and pickSaveFolder both go through
 * showFolderPicker with different options, and the picker calls createFolderDialog for its new
 * folder row. Results have two layers: an absent FolderChoice means nothing was chosen, while a
 * FolderChoice without a folder means automatic.
 */
#include "ui/library/folder_picker.h"

#include "core/current_l10n.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/library/storage_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/library/file_actions.h"
#include "ui/library/sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One row of the picker. A key that is present but empty stands for the main folder, which is not
// the same as an absent key.
struct FolderOption {
    QString label;
    std::optional<QString> key; // none with newFolder: "New folder…"; none otherwise: automatic
    bool newFolder = false;
    bool marked = false;
    KitIcon icon = KitIcon::folderFilled;
};

// One option of the list: its icon and label, and the accent check mark at
// the far end when it is the current choice.
QPushButton* optionRow(const FolderOption& option, QWidget* list)
{
    const OrvelColors& colors = kit::colorsFor(list);
    auto* row = new QPushButton(flowIcon(option.icon, colors.inkSoft, 20), kit::asWritten(option.label), list);
    row->setObjectName(QStringLiteral("folderOption"));
    row->setFlat(true);
    row->setIconSize(QSize(20, 20));
    row->setProperty("orvelButton", QStringLiteral("text"));
    row->setProperty("marked", option.marked);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
    if (option.marked) {
        auto* check = new PlainLabel(row);
        check->setObjectName(QStringLiteral("folderOptionCheck"));
        check->setPixmap(flowIcon(KitIcon::check, colors.accent, 20).pixmap(20, 20));
        // Lets a click on the check mark reach the button beneath it, so the whole row can be
        // pressed.
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = kit::row(row, {0, 0, 12, 0});
        line->addStretch(1);
        line->addWidget(check);
    }
    return row;
}

} // namespace

QCoro::Task<std::optional<FolderChoice>> showFolderPicker(QPointer<QWidget> context, std::optional<QString> current,
                                                           QString title, FolderPickerOptions options)
{
    if (!context) {
        co_return std::nullopt;
    }
    AppServices& services = AppScope::of(context);
    const QStringList folders = co_await services.storage()->listUserFolders();
    // The widget may have gone while the folders were being listed, and the sheet needs it as its
    // parent.
    if (!context) {
        co_return std::nullopt;
    }
    const AppLocalizations& l10n = l10nOf(context);
    QList<FolderOption> choices;
    choices << FolderOption{l10n.uiNewFolderEllipsis(), std::nullopt, true, false, KitIcon::newFolder};
    if (options.automatic) {
        choices << FolderOption{l10n.uiSaveAutomaticShort(), std::nullopt, false, !current.has_value(),
                                KitIcon::folder};
    }
    if (options.mainFolder) {
        // An absent current does not equal an empty string, so this row stays unmarked when no
        // current folder is given. folderLabel words the empty key like the automatic row; the two
        // callers below each switch on only one of these rows.
        choices << FolderOption{folderLabel(l10n, QString()), QString(), false, current == QString(), KitIcon::folder};
    }
    for (const QString& key : folders) {
        choices << FolderOption{folderLabel(l10n, key), key, false, current == key, KitIcon::folderFilled};
    }

    QDialog* sheet = makeSheet(context, title);
    sheet->setProperty("orvelSheetKind", QStringLiteral("folderPicker"));
    auto* list = new QWidget;
    auto* rows = kit::column(list, {}, 2);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        QPushButton* row = optionRow(choices[i], list);
        // done() gets the index plus one because 0 is QDialog::Rejected: row 0 gives 1, and row 2
        // gives 3, which is read back as choices[2].
        QObject::connect(row, &QPushButton::clicked, sheet, [sheet, i] { sheet->done(int(i) + 1); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    sheet->layout()->addWidget(scroll);

    const int result = co_await runSheet(context, sheet);
    if (!context || result < 1 || result > choices.size()) {
        co_return std::nullopt;
    }
    const FolderOption& chosen = choices[result - 1];
    if (chosen.newFolder) {
        // The list has already closed, so cancelling the name prompt gives up the whole choice and
        // does not lead back to the list.
        const std::optional<QString> made = co_await createFolderDialog(context);
        if (!made) {
            co_return std::nullopt;
        }
        co_return FolderChoice{*made};
    }
    // The key goes through unchanged: absent for automatic, empty for the main folder, otherwise
    // the folder's own key.
    co_return FolderChoice{chosen.key};
}

QCoro::Task<std::optional<QString>> createFolderDialog(QPointer<QWidget> context)
{
    if (!context) {
        co_return std::nullopt;
    }
    const AppLocalizations& l10n = l10nOf(context);
    // Named, not a temporary in the await: g++ 12 destroys such temporaries twice.
    PromptOptions options;
    options.label = l10n.filesFolderNameLabel();
    options.confirmLabel = l10n.filesCreate();
    const QString title = l10n.filesNewFolder();
    const std::optional<QString> name = co_await promptText(context, title, options);
    if (!name || !context) {
        co_return std::nullopt;
    }
    // Kept until the handler has ended, because co_await is not allowed inside it.
    std::exception_ptr error;
    try {
        // showFolderPicker uses this result as the key of the chosen folder.
        auto result = co_await AppScope::of(context).library()->createFolder(*name);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    if (context) {
        co_await showErrorDialog(context, error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QStringList>> showMoveToFolder(QPointer<QWidget> context, QList<LibraryFile> files)
{
    if (!context) {
        co_return std::nullopt;
    }
    // Only a single file has one folder to mark; with several files no row is marked, even if they
    // share a folder.
    const std::optional<QString> current = files.size() == 1 ? std::optional<QString>(files.first().folder) : std::nullopt;
    const QString title = l10nOf(context).uiMoveToFolderTitle();
    const FolderPickerOptions options{.automatic = false, .mainFolder = true};
    const std::optional<FolderChoice> choice = co_await showFolderPicker(context, current, title, options);
    // The automatic row is switched off for a move, but folder is still an optional, so this test
    // guards the dereference below.
    if (!choice || !choice->folder || !context) {
        co_return std::nullopt;
    }
    QStringList paths;
    for (const LibraryFile& file : files) {
        paths << file.file;
    }
    std::exception_ptr error;
    try {
        const QStringList moved = co_await AppScope::of(context).library()->moveToFolder(paths, *choice->folder);
        if (context) {
            const AppLocalizations& l10n = l10nOf(context);
            // The count comes from the paths the service returned and not from the files that were
            // asked for.
            showSnack(context, l10n.uiMovedTo(folderLabel(l10n, *choice->folder), int(moved.size())));
        }
        // The move is done even if the context went away meanwhile, so the result is returned and
        // only the message is left out.
        co_return moved;
    } catch (...) {
        error = std::current_exception();
    }
    if (context) {
        co_await showErrorDialog(context, error);
    }
    co_return std::nullopt;
}

QCoro::Task<void> pickSaveFolder(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    // Fetched before the picker opens, so the choice can be stored afterwards without using the
    // context again.
    StorageService* storage = AppScope::of(context).storage();
    const std::optional<QString> current = storage->saveFolder();
    const QString title = l10nOf(context).uiSaveNewFilesTo();
    const FolderPickerOptions options{.automatic = true, .mainFolder = false};
    const std::optional<FolderChoice> choice = co_await showFolderPicker(context, current, title, options);
    if (choice) {
        // A cancelled picker never gets here and leaves the setting alone. A choice without a
        // folder is passed on as well, which selects automatic saving.
        co_await storage->setSaveFolder(choice->folder);
    }
}

} // namespace orvel
