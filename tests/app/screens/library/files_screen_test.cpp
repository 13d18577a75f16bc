/*
 * Drives the files screen with clicks, keys and dialogs against a library on disk, and checks both
 * what the screen shows and what became of the files. A typical test adds files, calls openFiles,
 * acts, and then polls with waitForListing, because the listing catches up with the disk some
 * turns later. Where nothing should happen, drainEvents first runs what is queued, so that the
 * check does not pass merely by being early. Dialogs are found by their kind and buttons by their
 * text. The last test swaps the system file dialog for a plugin that gives prepared answers.
 */
#include "library_screen_fixture.h"

#include "support/drawn_text.h"
#include "support/painted_text.h"

#include "core/formatters.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "screens/library/document_screen.h"
#include "screens/library/file_detail_pane.h"
#include "screens/library/files_screen.h"
#include "screens/library/open_document.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/desk_file_row.h"
#include "ui/kit/kit_label.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <source_location>

using namespace orvel;
using namespace orvel::testing;

namespace files_screen_test {
namespace {

// Holds the shared helpers for finding dialogs, chips and rows. Those returning a pointer give
// null when nothing matches, so a test asserts on the result wherever a later step depends on it.
class FilesScreenTest : public LibraryScreenTest {
protected:
    // Opens the files destination and waits for its first listing.
    FilesScreen* openFiles(QSize size = {1200, 800})
    {
        // The entries are optional, so this waits for a listing to exist, not for it to have files
        // in it. An empty library passes too; tests that need a certain number of rows wait for
        // that number afterwards.
        return openFilesUntil(size, [&] { return screen()->entries().has_value(); });
    }
    QString lib(const QString& relative) const { return QDir(services->storage()->libraryRoot()).filePath(relative); }
    // Waits until the next listing has been stored.
    void waitForListing(const std::function<bool()>& until, std::source_location at = std::source_location::current())
    {
        // The default argument std::source_location::current() is evaluated where the call is
        // written, so a timeout names the line of the test and not this one. EXPECT lets the test
        // run on after a timeout.
        EXPECT_TRUE(waitUntil(until, 5000)) << "waited at line " << at.line();
    }
    // Keeps the order in which the screen lists the entries, so the same helper serves for checks
    // of filters and of sorting.
    QStringList shownNames() const
    {
        QStringList names;
        for (const LibraryEntry& e : screen()->shownEntries()) {
            names << e.file.name();
        }
        return names;
    }
    // The current dialog route when it is of kind, without waiting.
    QDialog* currentOf(const char* kind) const
    {
        // Sheets and dialogs carry their kind under two different properties, so both are
        // compared. An overlay must also be current and visible, which rules out one that lies
        // under another or is on its way out.
        for (auto* overlay : scope->window()->findChildren<DialogOverlay*>()) {
            if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()) {
                QDialog* d = overlay->dialog();
                if (d->property("orvelSheetKind").toString() == QLatin1String(kind)
                    || d->property("orvelDialogKind").toString() == QLatin1String(kind)) {
                    return d;
                }
            }
        }
        return nullptr;
    }
    // The waiting form of currentOf, for a dialog that should appear. To check that a dialog did
    // not appear, use currentOf, since this one would spend its full three seconds before giving
    // null.
    QDialog* current(const char* kind)
    {
        QDialog* found = nullptr;
        waitUntil(
            [&] {
                // Cleared on each poll: a dialog found in an earlier round may have been closed
                // since, and its pointer must not be returned.
                found = nullptr;
                for (auto* overlay : scope->window()->findChildren<DialogOverlay*>()) {
                    if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()) {
                        QDialog* d = overlay->dialog();
                        if (d->property("orvelSheetKind").toString() == QLatin1String(kind)
                            || d->property("orvelDialogKind").toString() == QLatin1String(kind)) {
                            found = d;
                        }
                    }
                }
                return found != nullptr;
            },
            3000);
        return found;
    }
    // A button's text may go on after two spaces, and the name still matches: "Save" finds "Save"
    // and "Save  x", but not "Save as", which has a single space. The first match in child order
    // wins.
    static QPushButton* buttonNamed(QWidget* dialog, const QString& text)
    {
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == text || b->text().startsWith(text + QStringLiteral("  "))) {
                return b;
            }
        }
        return nullptr;
    }
    QAbstractButton* folderChip(const QString& name) const
    {
        // Handles pending events first, so that chips due to be rebuilt are looked up in their new
        // state. Do not keep the returned pointer across further turns of the event loop, as a
        // rebuild may replace the chip.
        QApplication::processEvents();
        // The folder chips share one object name, so the text tells them apart. Including the
        // separator in the prefix makes "Old" match "Old · 1" but not "Older · 1".
        for (auto* chip : screen()->findChildren<QAbstractButton*>(QStringLiteral("files-chip-folder"))) {
            if (chip->isVisibleTo(screen()) && chip->text().startsWith(name + QStringLiteral(" · "))) {
                return chip;
            }
        }
        return nullptr;
    }
    // The widget that rowOf returns is a host, and the row that takes the mouse is its direct
    // child. The click lands 60 pixels from the left edge at half height. A failed ASSERT in a
    // void helper like this leaves only the helper, and the calling test goes on.
    void clickRow(const QString& path, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* host = screen()->rowOf(path);
        ASSERT_TRUE(host);
        QWidget* row = host->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QTest::mouseClick(row, Qt::LeftButton, modifiers, QPoint(60, row->height() / 2));
    }
    // Fills the prompt's field and leaves the prompt open, so the test itself chooses the button
    // that confirms it.
    void typeName(const QString& name)
    {
        QDialog* prompt = current("prompt");
        ASSERT_TRUE(prompt);
        prompt->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->setText(name);
    }
};

// Walks one folder through its whole life in a single session, so each step starts from the state
// the step before it left: "Taxes" is created and current, becomes "Taxes 2025" with one file in
// it, and is deleted while the file survives.
TEST_F(FilesScreenTest, CreatesRenamesAndDeletesFoldersByClickingAndTyping)
{
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);

    part(QStringLiteral("files-new-folder"))->click();
    typeName(QStringLiteral("Taxes"));
    buttonNamed(current("prompt"), QStringLiteral("Create"))->click();
    // The click only starts the work. Disk and current folder are checked after the listing names
    // the folder, as they could still be in their old state before that.
    waitForListing([&] { return files->userFolders().contains(QStringLiteral("My Folders/Taxes")); });
    EXPECT_TRUE(QFileInfo(lib(QStringLiteral("My Folders/Taxes"))).isDir());
    EXPECT_EQ(files->currentFolder(), QStringLiteral("My Folders/Taxes"));

    // The header's options rename the current folder, which stays current.
    addFile(QStringLiteral("return.pdf"), QStringLiteral("My Folders/Taxes"), numberedPdf(1));
    // The file was added while the screen was already open. The wait makes sure that the listing
    // knows it, since the question about deletion further down must count one file.
    touchLibrary();
    waitForListing([&] { return files->shownEntries().size() == 1; });
    part(QStringLiteral("files-folder-options"))->click();
    QDialog* sheet = current("folderOptions");
    ASSERT_TRUE(sheet);
    sheet->findChild<QPushButton*>(QStringLiteral("files-folder-rename"))->click();
    typeName(QStringLiteral("Taxes 2025"));
    buttonNamed(current("prompt"), QStringLiteral("Save"))->click();
    waitForListing([&] { return files->userFolders().contains(QStringLiteral("My Folders/Taxes 2025")); });
    EXPECT_EQ(files->currentFolder(), QStringLiteral("My Folders/Taxes 2025"));
    EXPECT_TRUE(QFile::exists(lib(QStringLiteral("My Folders/Taxes 2025/return.pdf"))));

    // A folder with a file asks how; "Move files back" keeps the file in the main folder.
    part(QStringLiteral("files-folder-options"))->click();
    current("folderOptions")->findChild<QPushButton*>(QStringLiteral("files-folder-delete"))->click();
    QDialog* ask = current("deleteFolder");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("files-delete-folder-message"))->text(),
        QStringLiteral("Files in this folder: 1. Move them back to Files, or delete them with the folder?"));
    keep(QStringLiteral("files-delete-folder"));
    buttonNamed(ask, QStringLiteral("Move files back"))->click();
    // After the wait, three things must hold together: the folder is gone from disk, its file lies
    // directly under the library root, and no folder is current because the current one no longer
    // exists.
    waitForListing([&] { return !files->userFolders().contains(QStringLiteral("My Folders/Taxes 2025")); });
    EXPECT_FALSE(QFileInfo::exists(lib(QStringLiteral("My Folders/Taxes 2025"))));
    EXPECT_TRUE(QFile::exists(lib(QStringLiteral("return.pdf"))));
    EXPECT_EQ(files->currentFolder(), std::nullopt);
}

TEST_F(FilesScreenTest, DeleteFilesTooAsksTwiceAndAnEmptyFolderOnce)
{
    runTask(services->library()->createFolder(QStringLiteral("Old")));
    runTask(services->library()->createFolder(QStringLiteral("Empty")));
    const QString kept = addFile(QStringLiteral("scan.pdf"), QStringLiteral("My Folders/Old"), numberedPdf(1));
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    // "Empty" is made current while "Old" is the folder being deleted, so the test can tell
    // deleting the current folder from deleting another one.
    files->setCurrentFolder(QStringLiteral("My Folders/Empty"));

    // Deleting another folder from its chip keeps the current folder.
    QAbstractButton* chip = folderChip(QStringLiteral("Old"));
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::RightButton); // as a long press
    current("folderOptions")->findChild<QPushButton*>(QStringLiteral("files-folder-delete"))->click();
    buttonNamed(current("deleteFolder"), QStringLiteral("Delete files too"))->click();
    QDialog* sure = current("confirm");
    ASSERT_TRUE(sure);
    sure->reject(); // the second confirmation declined: nothing goes
    drainEvents(); // what is queued has run: no wrong delete
    EXPECT_TRUE(QFile::exists(kept));

    // Asks again through deleteFolder itself, without the chip and its options, and this time
    // accepts both questions.
    files->deleteFolder(QStringLiteral("My Folders/Old"));
    buttonNamed(current("deleteFolder"), QStringLiteral("Delete files too"))->click();
    buttonNamed(current("confirm"), QStringLiteral("Delete"))->click();
    // Compares the whole list and not just the absence of "Old", so the wait also fails if "Empty"
    // were to disappear with it.
    waitForListing([&] { return files->userFolders() == QStringList{QStringLiteral("My Folders/Empty")}; });
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_EQ(files->currentFolder(), QStringLiteral("My Folders/Empty"));

    // The empty folder asks one plain confirmation.
    files->deleteFolder(QStringLiteral("My Folders/Empty"));
    // A folder without files skips the "deleteFolder" question with its two choices and goes
    // straight to the plain confirmation. Once the last folder is gone, no folder is current.
    QDialog* once = current("confirm");
    ASSERT_TRUE(once);
    EXPECT_EQ(once->property("orvelDialogKind").toString(), QStringLiteral("confirm"));
    buttonNamed(once, QStringLiteral("Delete"))->click();
    waitForListing([&] { return files->userFolders().isEmpty(); });
    EXPECT_EQ(files->currentFolder(), std::nullopt);
}

TEST_F(FilesScreenTest, BadFolderNamesAreRefusedOrCleanedAndNeverHidden)
{
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    struct Case {
        QString typed;
        QString folder; // empty: refused with the empty-name message
    };
    // In the expected names, slashes and backslashes become underscores, leading dots and trailing
    // spaces go, and the length stops at 60. So "../../escape" gives ".._.._escape" with its
    // slashes replaced, and "_.._escape" once the two leading dots are dropped. A name with
    // nothing left, such as "..", is refused.
    const Case cases[] = {
        {QStringLiteral(""), {}},
        {QStringLiteral("."), {}},
        {QStringLiteral(".."), {}},
        {QStringLiteral("../../escape"), QStringLiteral("_.._escape")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden")},
        {QStringLiteral("trailing   "), QStringLiteral("trailing")},
        {QString(80, u'x'), QString(60, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        files->newFolder();
        typeName(c.typed);
        QPushButton* create = buttonNamed(current("prompt"), QStringLiteral("Create"));
        ASSERT_TRUE(create);
        create->click();
        if (c.folder.isEmpty()) {
            // Refused: the name-empty message, or for an empty field a prompt
            // that cannot be confirmed.
            QDialog* shown = nullptr;
            // Two outcomes end the wait. The error is looked for first on each poll, and the
            // prompt counts only when no error is current.
            waitUntil(
                [&] {
                    shown = currentOf("error");
                    return shown || (shown = currentOf("prompt"));
                },
                3000);
            ASSERT_TRUE(shown);
            if (shown->property("orvelDialogKind").toString() == QLatin1String("error")) {
                EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))->text(),
                    catalogueOf(screen())->coreErrFolderNameEmpty());
            }
            // Closes whichever dialog was found, so that the next round's prompt does not open on
            // top of it.
            shown->reject();
        } else {
            waitForListing([&] { return files->userFolders().contains(Folders::user(c.folder)); });
            EXPECT_TRUE(QFileInfo(lib(QStringLiteral("My Folders/") + c.folder)).isDir());
        }
        settleWindow();
    }
    // Nothing hidden and nothing outside the library's folder of folders.
    const QStringList made
        = QDir(lib(QStringLiteral("My Folders"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The listing above asks for QDir::Hidden because Qt leaves hidden entries out by default.
    // Without that flag a folder with a leading dot would be missing from the list on Unix, and
    // this loop could not notice it.
    for (const QString& name : made) {
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
    }
    // Taken as a path, "../../escape" would climb from "My Folders" past the library root. This
    // looks for a folder made out there.
    EXPECT_FALSE(QFileInfo::exists(QDir(tempDir.path()).filePath(QStringLiteral("escape"))));
}

TEST_F(FilesScreenTest, DeletingAFolderWithALinkRemovesTheLinkNotItsTarget)
{
    runTask(services->library()->createFolder(QStringLiteral("Linked")));
    // The target lies outside the library, so its survival shows that the deletion stopped at the
    // link and did not follow it.
    const QString outside = writeSizedFile(path(QStringLiteral("precious.pdf")), 100);
    ASSERT_TRUE(QFile::link(outside, lib(QStringLiteral("My Folders/Linked/precious.pdf"))));
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    files->deleteFolder(QStringLiteral("My Folders/Linked"));
    QDialog* ask = current("confirm");
    ASSERT_TRUE(ask); // the link is not a library file, so the folder counts as empty
    buttonNamed(ask, QStringLiteral("Delete"))->click();
    waitForListing([&] { return files->userFolders().isEmpty(); });
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(lib(QStringLiteral("My Folders/Linked"))));
}

// The last arguments of 30, 20, 10 and 5 give each file its own age and so a fixed order. d.txt is
// never picked and shows that only the selection moves.
TEST_F(FilesScreenTest, MovesThreeSelectedFilesIntoAFolder)
{
    runTask(services->library()->createFolder(QStringLiteral("Work")));
    const QString a = addFile(QStringLiteral("a.pdf"), QString(), numberedPdf(1), 30);
    const QString b = addFile(QStringLiteral("b.pdf"), QString(), numberedPdf(1), 20);
    const QString c = addFile(QStringLiteral("c.png"), QString(), pngBytes(20, 20), 10);
    addFile(QStringLiteral("d.txt"), QString(), "stay", 5);
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == 4; });

    clickRow(a, Qt::ControlModifier); // the first pick enters selection mode
    ASSERT_TRUE(files->selectionMode());
    // In selection mode a plain click adds to the selection instead of opening the file, so only
    // the first click needs Ctrl.
    clickRow(b);
    clickRow(c);
    EXPECT_EQ(files->selection().size(), 3);
    EXPECT_EQ(part<KitLabel>(QStringLiteral("files-selected-count"))->text(), QStringLiteral("3 selected"));
    part(QStringLiteral("files-move-selected"))->click();
    QDialog* picker = current("folderPicker");
    ASSERT_TRUE(picker);
    buttonNamed(picker, QStringLiteral("Work"))->click();
    // Waits for three things at once: selection mode has ended, the list is complete and the last
    // picked file has arrived. The count is four before and after the move, because with no folder
    // chosen the list also shows files that lie in folders.
    waitForListing([&] {
        return !files->selectionMode() && files->shownEntries().size() == 4
            && QFile::exists(lib(QStringLiteral("My Folders/Work/c.png")));
    });
    for (const QString& name : {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.png")}) {
        EXPECT_TRUE(QFile::exists(lib(QStringLiteral("My Folders/Work/") + name))) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(lib(QStringLiteral("d.txt"))));
    waitForListing([&] {
        // One look per turn: the chips may be rebuilt between two.
        QAbstractButton* work = folderChip(QStringLiteral("Work"));
        return work && work->text() == QStringLiteral("Work · 3");
    });
}

TEST_F(FilesScreenTest, FavouritesSearchTypesAndKeys)
{
    addFile(QStringLiteral("Résumé.pdf"), QString(), numberedPdf(1), 40);
    const QString photo = addFile(QStringLiteral("photo.png"), QString(), pngBytes(10, 10), 30);
    addFile(QStringLiteral("notes.txt"), QString(), "n", 20);
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == 3; });

    runTask(services->library()->toggleFavorite(photo));
    // entries() is optional and is tested before it is searched. The wait is needed because the
    // mark is stored through the library and reaches the screen with a later listing.
    waitForListing([&] {
        return files->entries()
            && std::any_of(
                files->entries()->cbegin(), files->entries()->cend(), [](const LibraryEntry& e) { return e.favorite; });
    });
    part(QStringLiteral("files-favorites"))->click();
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("photo.png")});
    // The second click turns the filter off again; the search below would otherwise run only on
    // the favourites and find nothing.
    part(QStringLiteral("files-favorites"))->click();

    // Typing narrows the list (what a search matches is FilesState's table).
    QTest::keyClicks(files->searchField(), QStringLiteral("RÉSUM"));
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Résumé.pdf")});
    files->searchField()->clear();
    EXPECT_EQ(shownNames().size(), 3);

    // Type chips toggle; their counts ignore the other filters.
    part(QStringLiteral("files-chip-images"))->click();
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("photo.png")});
    EXPECT_EQ(part(QStringLiteral("files-chip-exports"))->text(), QStringLiteral("Exports · 1"));
    part(QStringLiteral("files-chip-images"))->click();
    EXPECT_EQ(files->typeFilter(), std::nullopt);

    // The sort button opens its menu; choosing "Name" sorts by name.
    QAbstractButton* sort = part(QStringLiteral("files-sort"));
    ASSERT_TRUE(sort->isEnabled());
    // The choice is queued before the click, because the sort is checked right after click()
    // returns and the menu must have been answered by then. The timer fires while the menu is
    // open, marks the "Name" action and presses Return.
    QTimer::singleShot(50, files, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Name")) {
                menu->setActiveAction(action);
            }
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    sort->click();
    EXPECT_EQ(files->sort(), FilesScreen::Sort::name);
    // The order ignores case: n, p, R. A comparison by character code would put the capital R of
    // "Résumé.pdf" ahead of both others.
    EXPECT_EQ(shownNames(),
        (QStringList{QStringLiteral("notes.txt"), QStringLiteral("photo.png"), QStringLiteral("Résumé.pdf")}));
    files->setSort(FilesScreen::Sort::newest);

    // Arrows move the active row, Ctrl+A selects every shown row, Escape clears.
    files->setFocus();
    // With two panes the first shown row is active from the start. Newest first gives notes.txt,
    // photo.png, Résumé.pdf for the ages 20, 30 and 40, so Down moves from notes.txt to photo.png.
    ASSERT_TRUE(files->activeEntry());
    EXPECT_EQ(files->activeEntry()->file.name().toStdString(), shownNames().first().toStdString());
    QTest::keyClick(files, Qt::Key_Down);
    EXPECT_EQ(files->activeEntry()->file.name().toStdString(), shownNames().at(1).toStdString());
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(files->selection().size(), 3);
    QTest::keyClick(files, Qt::Key_Escape);
    EXPECT_FALSE(files->selectionMode());
}

TEST_F(FilesScreenTest, SearchKeepsRowsThatShowTheSameAndRebuildsChangedOnes)
{
    const QString alpha = addFile(QStringLiteral("alpha.txt"), QString(), "a", 30);
    const QString beta = addFile(QStringLiteral("beta.txt"), QString(), "b", 20);
    addFile(QStringLiteral("gamma.txt"), QString(), "c", 10);
    FilesScreen* files = openFiles({640, 800});
    ASSERT_TRUE(files);
    waitForListing([&] { return files->rows().size() == 3; });
    // A QPointer turns null when its widget is destroyed. The test can therefore compare the row
    // later, and finally see it deleted, without ever holding a dangling pointer.
    const QPointer<QWidget> alphaRow = files->rowOf(alpha);
    ASSERT_TRUE(alphaRow);

    files->searchField()->setText(QStringLiteral("al"));
    EXPECT_EQ(files->rows().size(), 1);
    // The same address means that the row was kept through the search and not merely built again
    // with equal content.
    EXPECT_EQ(files->rowOf(alpha), alphaRow.data());
    EXPECT_FALSE(files->rowOf(beta));
    files->searchField()->clear();
    waitForListing([&] { return files->rows().size() == 3; });
    EXPECT_EQ(files->rowOf(alpha), alphaRow.data());
    EXPECT_TRUE(files->rowOf(beta));

    // A favourite mark is new content: the row is built again, once.
    runTask(services->library()->toggleFavorite(alpha));
    // The row must be present and differ from the old one. That holds whether the old row still
    // exists or has already gone, in which case data() gives null.
    waitForListing([&] { return files->rowOf(alpha) && files->rowOf(alpha) != alphaRow.data(); });
    EXPECT_EQ(files->rows().size(), 3);
    // The replaced row may be deleted some turns after the new one appears, so its end gets a wait
    // of its own.
    EXPECT_TRUE(waitUntil([&] { return !alphaRow; }, 3000));
}

// Rows are built a page per turn; a click, a selection, a rename or a delete
// rebuilds them, and the rebuilt list still holds every row it held and stays
// where the user scrolled it.
TEST_F(FilesScreenTest, ARebuiltListKeepsItsRowsAndItsScrollPosition)
{
    // Forty rows are more than a window 700 pixels high can show, so there is something to scroll.
    constexpr int count = 40;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // The number is padded to two digits and the age grows with it: i = 0 gives "file 00.txt"
        // with age 60, i = 39 gives "file 39.txt" with age 2400. Newest first therefore puts file
        // 00 at the top.
        paths << addFile(QStringLiteral("file %1.txt").arg(i, 2, 10, QChar(u'0')), QString(), "x", 60 * (i + 1));
    }
    FilesScreen* files = openFiles({1200, 700});
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == count; });
    auto* scroll = files->findChild<QScrollArea*>(QStringLiteral("files-scroll"));
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    // Scrolled to the end, every row is built.
    waitForListing([&] {
        // The bar is moved again on each poll because its maximum grows as further rows are built;
        // the end reached a moment ago may no longer be the end.
        bar->setValue(bar->maximum());
        return files->rows().size() == count;
    });
    // Halfway down leaves rows above and below the view. At position 0 a list that jumped back to
    // the top would look unchanged, hence the check that the value is above zero.
    bar->setValue(bar->maximum() / 2);
    const int at = bar->value();
    ASSERT_GT(at, 0);
    // The row under the middle of the viewport.
    auto middleRow = [&] {
        // childAt takes coordinates of the scrolled content, so the scroll position is added to
        // half the viewport's height. It returns the innermost widget, perhaps a label, and the
        // loop climbs from there to the row's host. A point that lies on no row gives an empty
        // string.
        QWidget* host =
            scroll->widget()->childAt(scroll->viewport()->width() / 2, at + scroll->viewport()->height() / 2);
        while (host && host->objectName() != QLatin1String("files-row")) {
            host = host->parentWidget();
        }
        return host ? host->property("path").toString() : QString();
    };
    // The check after each change: the full number of rows and exactly the scroll position noted
    // above. It waits for the queue first, since a rebuild may hold the right values for one turn
    // and lose them in the next.
    auto settled = [&](int rows) {
        // Until the queue is empty, so that any later page of rows or drop of spare ones has run.
        drainEvents();
        EXPECT_EQ(files->rows().size(), rows);
        EXPECT_EQ(bar->value(), at);
    };

    const QString clicked = middleRow();
    ASSERT_FALSE(clicked.isEmpty());
    clickRow(clicked);
    ASSERT_TRUE(waitUntil([&] { return files->activeEntry() && files->activeEntry()->file.file == clicked; }, 2000));
    settled(count);

    clickRow(middleRow(), Qt::ControlModifier); // every row shows a check box now
    ASSERT_TRUE(files->selectionMode());
    settled(count);
    files->clearSelection();
    settled(count);

    files->setFocus();
    QTest::keyClick(files, Qt::Key_F2);
    typeName(QStringLiteral("renamed"));
    buttonNamed(current("prompt"), QStringLiteral("Save"))->click();
    // The file changes on disk before the list follows, so there is one wait for each. Checking
    // the rows after the first alone could still meet the old list.
    waitForListing([&] { return QFile::exists(lib(QStringLiteral("renamed.txt"))); });
    waitForListing([&] { return files->rowOf(lib(QStringLiteral("renamed.txt"))) != nullptr; });
    settled(count);

    // Removes file 00, the top row, which lies above the visible part. The content gets shorter
    // there, yet the scroll value must stay the same, now with 39 rows.
    ASSERT_TRUE(QFile::remove(paths.first()));
    touchLibrary();
    waitForListing([&] { return files->shownEntries().size() == count - 1; });
    settled(count - 1);
}

TEST_F(FilesScreenTest, TheDetailPaneFollowsTheActiveRowOnAWideWindowOnly)
{
    const QString older = addFile(QStringLiteral("older.pdf"), QString(), numberedPdf(3), 60);
    const QString newer = addFile(QStringLiteral("newer.pdf"), QString(), numberedPdf(1), 10);
    FilesScreen* files = openFiles({1300, 820});
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == 2; });
    ASSERT_TRUE(files->isTwoPane());
    ASSERT_TRUE(files->detailPane());
    EXPECT_EQ(files->detailPane()->entry().file.file, newer); // the first shown row
    clickRow(older);
    ASSERT_TRUE(
        waitUntil([&] { return files->detailPane() && files->detailPane()->entry().file.file == older; }, 2000));
    FileDetailPane* pane = files->detailPane();
    // The pane switches to the file at once, but its facts arrive later, as the document must be
    // read first.
    ASSERT_TRUE(waitUntil([&] { return pane->facts().has_value(); }, 5000));
    EXPECT_EQ(pane->facts()->pageCount, 3);
    EXPECT_TRUE(pane->meta().startsWith(QStringLiteral("PDF · 3 PG · ")));

    // A favourite mark rebuilds the pane; the entry is the same file.
    runTask(services->library()->toggleFavorite(older));
    ASSERT_TRUE(waitUntil([&] { return files->detailPane() && files->detailPane()->entry().favorite; }, 5000));

    // Shrinking the open window must take the pane away, so both are checked: detailPane() gives
    // null and the widget that held it is hidden.
    scope->resize(640, 800);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return !files->isTwoPane(); }, 2000));
    EXPECT_FALSE(files->detailPane());
    EXPECT_FALSE(files->findChild<QWidget*>(QStringLiteral("files-detail-host"))->isVisible());
}

// The lines that join a file's values read in order right to left: the
// first part on the right, "660 KB" as written, a chip's count beside its
// name, in a right-to-left line and in a label that takes its direction from
// its first strong letter.
TEST_F(FilesScreenTest, JoinedLinesKeepTheirOrderInEveryRightToLeftLanguage)
{
    const QString pdf = addFile(QStringLiteral("Quarterly report.pdf"), QString(), numberedPdf(3), 7200);
    // Takes the size from the file on disk through the same formatter, so the check does not
    // depend on how many bytes the generated PDF happens to have.
    const QString size = formatBytes(QFileInfo(pdf).size());
    const QString dot = QStringLiteral(" · ");
    for (const char* code : {"ar", "fa", "fa_AF", "ps", "ur"}) {
        setLanguage(QString::fromLatin1(code));
        FilesScreen* files = openFiles({1300, 820});
        ASSERT_TRUE(files);
        // All the pieces must be in before the lines are read: the row, the pane and the facts,
        // which add the page count to the pane's line.
        waitForListing([&] {
            return files->shownEntries().size() == 1 && files->detailPane() && files->detailPane()->facts().has_value();
        });
        ASSERT_TRUE(files->rowOf(pdf));
        const auto* row = files->rowOf(pdf)->findChild<DeskFileRow*>();
        ASSERT_TRUE(row);
        const struct {
            const char* what;
            QString line;
        } lines[] = {
            {"type chip", part(QStringLiteral("files-chip-pdfs"))->text()},
            {"all chip", part(QStringLiteral("files-chip-all"))->text()},
            {"row details", row->details()},
            {"detail pane", files->detailPane()->meta()},
        };
        for (const auto& [what, line] : lines) {
            // A line without the separator has a single part and would pass the order check
            // whatever its direction, so its presence is required first.
            ASSERT_TRUE(line.contains(dot)) << code << ", " << what;
            for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
                EXPECT_EQ(drawnText(line, direction), partsFromRightToLeft(line, dot))
                    << code << ", " << what << (direction == LineDirection::rightToLeft ? ", right-to-left line" : "");
            }
        }
        // The drawn text is read from left to right, so its end is the right edge, where a
        // right-to-left reader begins. The row's line must start there with the size, and the
        // pane's line with "PDF".
        EXPECT_TRUE(drawnText(row->details(), LineDirection::rightToLeft).endsWith(size)) << code;
        EXPECT_TRUE(drawnText(files->detailPane()->meta(), LineDirection::rightToLeft).endsWith(QStringLiteral("PDF")))
            << code;
        // Each language opens a screen of its own. Closing the routes here keeps the lookups by
        // object name from meeting widgets of the language before.
        closeRoutes();
    }
    endShots();
}

// With one pane there is nowhere to show details beside the list, so a plain click opens the
// document instead of just making the row active.
TEST_F(FilesScreenTest, OpensAPdfOnEnterAndOnATapInTheNarrowLayout)
{
    const QString pdf = addFile(QStringLiteral("open me.pdf"), QString(), numberedPdf(2));
    FilesScreen* files = openFiles({640, 800});
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == 1; });
    clickRow(pdf);
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000));
    auto* document = qobject_cast<DocumentScreen*>(navigator()->top()->content());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->file(), pdf);
    // A file another program put into the library meanwhile shows on return.
    {
        // Dated a day back, the file sorts below "open me.pdf", so the first press of Down later
        // reaches the PDF. The braces close the file before the screen is shown again.
        QFile dropped(writeSizedFile(lib(QStringLiteral("dropped.txt")), 10));
        ASSERT_TRUE(dropped.open(QIODevice::ReadWrite));
        dropped.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    }
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/files"); }, 3000));
    waitForListing([&] { return files->shownEntries().size() == 2; });
    files->setFocus();
    QTest::keyClick(files, Qt::Key_Return); // one pane: no row is highlighted yet
    drainEvents(); // what is queued has run: no wrong open
    EXPECT_EQ(topName(), QStringLiteral("/files"));
    QTest::keyClick(files, Qt::Key_Down);
    EXPECT_TRUE(files->rowOf(pdf)->property("active").toBool());
    // Now that Down has highlighted a row, the same key that did nothing a moment ago must open
    // its document.
    QTest::keyClick(files, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000));
}

TEST_F(FilesScreenTest, DeleteAndF2AskAboutTheActiveFile)
{
    const QString draft = addFile(QStringLiteral("draft.pdf"), QString(), numberedPdf(1), 5);
    const QString other = addFile(QStringLiteral("other.pdf"), QString(), numberedPdf(1), 50);
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == 2; });
    files->setFocus();

    // No row was clicked: F2 applies to the active row, which is draft.pdf as the newer of the
    // two, 5 against 50.
    QTest::keyClick(files, Qt::Key_F2);
    typeName(QStringLiteral("final"));
    buttonNamed(current("prompt"), QStringLiteral("Save"))->click();
    waitForListing([&] { return QFile::exists(lib(QStringLiteral("final.pdf"))); });
    EXPECT_FALSE(QFile::exists(draft));

    QTest::keyClick(files, Qt::Key_Down);
    // The renamed file keeps its place at the top, so one Down reaches other.pdf. Asserting this
    // first makes sure that Delete is aimed at the intended file.
    ASSERT_EQ(files->activeEntry()->file.file.toStdString(), other.toStdString());
    QTest::keyClick(files, Qt::Key_Delete);
    QDialog* ask = current("confirm");
    ASSERT_TRUE(ask);
    ask->reject(); // declined: the file stays
    drainEvents(); // what is queued has run: no wrong delete
    EXPECT_TRUE(QFile::exists(other));
    QTest::keyClick(files, Qt::Key_Delete);
    ask = current("confirm");
    ASSERT_TRUE(ask);
    // Finds the confirming button by its role, so the check holds whatever the button's text says.
    for (auto* b : ask->findChildren<QPushButton*>()) {
        if (b->property("orvelButton").toString() == QLatin1String("destructive")) {
            b->click();
            break;
        }
    }
    waitForListing([&] { return files->shownEntries().size() == 1; });
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(FilesScreenTest, AFileDeletedElsewhereDropsOutWithoutAnError)
{
    const QString gone = addFile(QStringLiteral("gone.pdf"), QString(), numberedPdf(1));
    addFile(QStringLiteral("kept.pdf"), QString(), numberedPdf(1));
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    waitForListing([&] { return files->shownEntries().size() == 2; });
    // The only selected file then vanishes from disk. Selection mode must end with it, or the
    // screen would be left with a selection that names no shown file.
    files->toggleSelected(gone);
    ASSERT_TRUE(QFile::remove(gone));
    touchLibrary();
    waitForListing([&] { return files->shownEntries().size() == 1; });
    EXPECT_FALSE(files->selectionMode());
    drainEvents(); // what is queued has run: no wrong error
    // Uses the form that does not wait, since the error should be absent and the queue has just
    // been emptied.
    EXPECT_FALSE(currentOf("error"));
}

TEST_F(FilesScreenTest, Renders)
{
    runTask(services->library()->createFolder(QStringLiteral("Invoices")));
    addFile(QStringLiteral("Quarterly report.pdf"), QString(), numberedPdf(4), 3600);
    addFile(QStringLiteral("Résumé.pdf"), QString(), numberedPdf(1), 7200);
    addFile(QStringLiteral("holiday.png"), QStringLiteral("My Folders/Invoices"), pngBytes(400, 300), 86400);
    addFile(QStringLiteral("budget.xlsx"), QString(), "xlsx", 200000);
    // The fields are the picture's name, dark, Arabic and the window size. Light appears in both
    // layouts, while the dark and the Arabic theme runs use the wide one.
    const LibraryShot shots[] = {
        {"files-wide-light", false, false, {1300, 820}},
        {"files-wide-dark", true, false, {1300, 820}},
        {"files-narrow-light", false, false, {640, 820}},
        {"files-wide-arabic", false, true, {1300, 820}},
    };
    for (const LibraryShot& shot : shots) {
        enterShot(shot);
        FilesScreen* files = openFiles(shot.size);
        ASSERT_TRUE(files);
        waitForListing([&] { return files->shownEntries().size() == 4; });
        if (files->isTwoPane()) {
            ASSERT_TRUE(waitUntil([&] { return files->detailPane() && files->detailPane()->previewSettled(); }, 5000));
            // A PDF's first page picture, at one of the widths the pane asks for.
            EXPECT_TRUE(waitUntil(
                [&] {
                    // Without facts there is no page to draw, so the wait ends at once. It applies
                    // to PDFs only.
                    if (!files->detailPane()->facts()) {
                        return true;
                    }
                    // The width at which the pane asked for its picture is not known here, so 200
                    // to 1200 is tried in steps of 100, eleven widths in all. One picture of page
                    // index 0 is enough.
                    for (int width = 200; width <= 1200; width += 100) {
                        if (!files->detailPane()->renderedImage(0, width).isNull()) {
                            return true;
                        }
                    }
                    return false;
                },
                10000));
        }
        const QImage picture = keep(QString::fromLatin1(shot.name));
        // The rows name their files, and the list's background follows the theme.
        const QStringList lines = paintedLines(files);
        for (const QString& name : {QStringLiteral("Quarterly report.pdf"), QStringLiteral("budget.xlsx")}) {
            EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(name); }))
                << shot.name << " " << name.toStdString() << " in " << lines.join(u'|').toStdString();
        }
        const QWidget* list = files->findChild<QScrollArea*>(QStringLiteral("files-scroll"))->viewport();
        // Eight pixels above the lower edge of the viewport, where four rows leave the background
        // free. A longer list could cover this point and make the colour check read a row instead.
        const QPoint below = list->mapTo(scope.get(), QPoint(list->width() / 2, list->height() - 8));
        // The picture is stored in device pixels, so the point is scaled first: at a ratio of 2,
        // (300, 400) is read at (600, 800). A lightness below 0.5 counts as dark and must agree
        // with the shot.
        EXPECT_EQ(QColor(picture.pixel(below * picture.devicePixelRatio())).lightnessF() < 0.5, shot.dark) << shot.name;
        if (!shot.dark && !shot.arabic && files->isTwoPane()) {
            files->setCurrentFolder(QStringLiteral("My Folders/Invoices"));
            keep(QStringLiteral("files-folder-light"));
        }
        closeRoutes();
    }
    endShots();
}

// Plays the user at the file dialog: answers with the files set beforehand,
// on a later turn of the loop, and counts the questions.
class AnsweringSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // The test sets this before each click; an empty list stands for a cancelled dialog. It is
    // read when the timer fires, not when the question is asked.
    QStringList answer;
    int asked = 0;
    int answered = 0;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        // "asked" rises when the dialog is requested, "answered" only after done has returned.
        // Waiting for the second therefore means that the screen has already received the files.
        ++asked;
        // Passing this as the timer's context drops the pending answer if the selector is
        // destroyed before it fires.
        QTimer::singleShot(0, this, [this, done] {
            done(answer);
            ++answered;
        });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

class EmptyLibraryTest : public FilesScreenTest {
protected:
    void SetUp() override
    {
        // The selector is registered and the registry handed over before the base SetUp runs, so
        // that the setup finds both in place.
        registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        plugins = &registry;
        FilesScreenTest::SetUp();
    }
    void TearDown() override
    {
        // Takes the files opened by the test out of the open documents again, so that they do not
        // carry over into what runs next.
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        FilesScreenTest::TearDown();
        services.reset(); // before the selector goes
    }
    // Members of a derived class are destroyed before those of its base. The services would thus
    // outlive the registry and the selector, which is why TearDown resets them explicitly.
    PluginRegistry registry;
    AnsweringSelector selector;
};

// The colour most of a widget's pixels have.
QColor commonColour(QWidget* widget)
{
    // Counts each pixel's exact colour, so a flat fill wins over the text and the smoothed edges
    // drawn on it. A filled button gives its fill colour this way, even though its label covers
    // part of it.
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // The search starts from value 0, whose count is 0 unless the image contains it, so the first
    // colour met replaces it. With equal counts the one met first stays, in the hash's own order.
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(best)) {
            best = it.key();
        }
    }
    return QColor(best);
}

TEST_F(EmptyLibraryTest, AnEmptyLibraryOffersToOpenAFileAndAllToolsInBothLayouts)
{
    // The file lies outside the library, so opening it shows that the button is not limited to
    // files the library holds.
    const QString outside = path(QStringLiteral("elsewhere/letter.pdf"));
    QDir().mkpath(QFileInfo(outside).absolutePath());
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(numberedPdf(1));
    }

    // One pane: under the empty state's message.
    FilesScreen* files = openFiles({640, 820});
    ASSERT_TRUE(files);
    ASSERT_FALSE(files->isTwoPane());
    auto* open = part<QPushButton>(QStringLiteral("empty-open-file"));
    auto* tools = part<QPushButton>(QStringLiteral("empty-all-tools"));
    ASSERT_TRUE(open && tools);
    keep(QStringLiteral("files-empty-narrow-light"));
    const QStringList lines = paintedLines(files);
    // The message may wrap, so its last line is found by how it ends. Everything painted after
    // that line must be exactly the two button labels, which also shows that no list or further
    // text follows.
    const auto messageEnd = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.endsWith(QStringLiteral("on this computer."));
    });
    const qsizetype message = messageEnd == lines.end() ? -1 : messageEnd - lines.begin();
    ASSERT_GE(message, 0) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.mid(message + 1), (QStringList{"Open a file", "All tools"})) << lines.join(u'|').toStdString();
    // "Open a file" is the filled button, side by side with the outlined "All tools".
    EXPECT_EQ(commonColour(open), DesktopThemeContext::desk(open).accent);
    EXPECT_NE(commonColour(tools), DesktopThemeContext::desk(tools).accent);
    EXPECT_EQ(open->mapTo(files, QPoint()).y(), tools->mapTo(files, QPoint()).y());

    // A file picked in the dialog opens; a cancelled dialog opens nothing.
    selector.answer = {};
    // The empty answer plays a cancelled dialog. The test waits until it has been delivered and
    // then empties the queue, so a wrongly opened document would already show in the depth.
    open->click();
    ASSERT_TRUE(waitUntil([&] { return selector.answered == 1; }, 3000));
    drainEvents();
    EXPECT_EQ(navigator()->depth(), 2); // the files destination above the home
    selector.answer = {outside};
    open->click();
    ASSERT_TRUE(waitUntil([&] { return desktopCurrentFile().value() == outside; }, 5000));
    EXPECT_TRUE(openDocuments().files().contains(outside));
    closeRoutes();

    // The screen was closed with its routes, so the screen and its button are fetched again; the
    // earlier pointers belong to the closed one.
    files = openFiles({640, 820});
    tools = part<QPushButton>(QStringLiteral("empty-all-tools"));
    ASSERT_TRUE(tools);
    tools->click();
    ASSERT_TRUE(waitUntil([&] { return navigator()->top()->name() == QStringLiteral("/tools"); }, 3000));
    closeRoutes();

    // Two panes: the detail pane's empty state holds the same buttons.
    files = openFiles({1300, 820});
    ASSERT_TRUE(files->isTwoPane());
    // The pane may be built again while the library loads: wait for one shown.
    QPointer<QPushButton> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* pane = files->findChild<FileDetailEmpty*>();
            // The QPointer follows the button of the pane found in this round and turns null if
            // that pane is rebuilt. Both buttons must exist, and the first must be visible within
            // the screen, before the test clicks.
            shown = pane ? pane->findChild<QPushButton*>(QStringLiteral("empty-open-file")) : nullptr;
            return shown && pane->findChild<QPushButton*>(QStringLiteral("empty-all-tools"))
                && shown->isVisibleTo(files);
        },
        3000));
    open = shown;
    keep(QStringLiteral("files-empty-wide-light"));
    open->click();
    // The third question, after the cancelled one and the one that opened the file. Counting the
    // question is enough here, as the way from answer to open document was checked in the narrow
    // layout.
    EXPECT_TRUE(waitUntil([&] { return selector.asked == 3; }, 3000));
}

} // namespace
} // namespace files_screen_test

#include "files_screen_test.moc"
