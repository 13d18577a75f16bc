/*
 * Drives the two folder sheets, one that moves files and one that sets the save folder, against
 * real services in a temporary library. A call to either returns a task that the test holds while
 * it finds the open sheet by its kind and clicks or rejects it. Running the task afterwards lets
 * it finish, and the outcome is read from the disk or from the storage service.
 */
#include "ui/library/folder_picker.h"

#include "services/library/storage_service.h"

#include "library_ui_fixture.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class FolderPickerTest : public orvel::testing::LibraryUiTest {
protected:
    // The labels of the options that carry the check mark; every option has its icon.
    QStringList marked(QDialog* sheet)
    {
        QStringList out;
        for (auto* b : sheet->findChildren<QPushButton*>("folderOption")) {
            EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
            // The mark is read twice, from the check label and from the property, so a row where
            // the two disagree fails here even if the caller's list comes out right.
            const bool checked = b->findChild<QLabel*>("folderOptionCheck") != nullptr;
            EXPECT_EQ(checked, b->property("marked").toBool()) << b->text().toStdString();
            if (checked) {
                out << b->text();
            }
        }
        return out;
    }
};

TEST_F(FolderPickerTest, MoveMarksTheFolderOfOneFileAndMovesIntoTheChosenOne)
{
    runTask(services->library()->createFolder("Taxes"));
    runTask(services->library()->createFolder("Work"));
    const QString one = touch("My Folders/Taxes/return.pdf");
    const QString two = touch("notes.txt");

    // The task is kept rather than run at once, because its result depends on what is done to the
    // sheet below.
    auto moving = showMoveToFolder(context, {entryOf(one).file});
    QDialog* sheet = current("folderPicker");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(labelsOf(sheet, "folderOption").mid(0, 2), (QStringList{"New folder…", "Main folder"}));
    EXPECT_EQ(marked(sheet), QStringList{"Taxes"});
    if (!qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
        orvel::testing::keepScreenshot(grabWindow(), "library-folder-picker-light");
    }
    // Closing without a choice gives no value, and return.pdf has to stay in Taxes, since its
    // entry is looked up again below.
    sheet->reject();
    EXPECT_EQ(runTask(std::move(moving)), std::nullopt);

    // The files lie in different folders, Taxes and the library root, so no single folder can
    // carry the mark.
    auto both = showMoveToFolder(context, {entryOf(one).file, entryOf(two).file});
    sheet = current("folderPicker");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(marked(sheet).isEmpty());
    buttonNamed(sheet, "Work")->click();
    const auto moved = runTask(std::move(both));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->size(), 2);
    EXPECT_TRUE(QFile::exists(lib("My Folders/Work/return.pdf")));
    EXPECT_TRUE(QFile::exists(lib("My Folders/Work/notes.txt")));
}

TEST_F(FolderPickerTest, SaveFolderChoiceAndANewFolderThatExists)
{
    const QString taxes = runTask(services->library()->createFolder("Taxes"));
    runTask(services->storage()->setSaveFolder(taxes));

    auto picking = pickSaveFolder(context);
    QDialog* sheet = current("folderPicker");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(marked(sheet), QStringList{"Taxes"});
    buttonNamed(sheet, "Main folder")->click();
    runTask(std::move(picking));
    // The main folder is stored as no value, not as a path.
    EXPECT_EQ(services->storage()->saveFolder(), std::nullopt);

    // A save folder is set again so that the failed creation below has a value it could wrongly
    // change.
    runTask(services->storage()->setSaveFolder(taxes));
    picking = pickSaveFolder(context);
    sheet = current("folderPicker");
    ASSERT_TRUE(sheet);
    buttonNamed(sheet, "New folder…")->click();
    QDialog* prompt = current("prompt");
    ASSERT_TRUE(prompt);
    prompt->findChild<QLineEdit*>("orvelPromptField")->setText("Taxes");
    buttonNamed(prompt, "Create")->click();
    QDialog* error = current("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->findChild<QLabel*>("orvelDialogContent")->text(), "A folder with that name already exists.");
    // Dismissing the error is enough for the task to end; the picker needs no further answer.
    error->reject();
    runTask(std::move(picking));
    EXPECT_EQ(services->storage()->saveFolder(), taxes);

    // A new folder made from the picker becomes the save folder.
    picking = pickSaveFolder(context);
    sheet = current("folderPicker");
    buttonNamed(sheet, "New folder…")->click();
    prompt = current("prompt");
    ASSERT_TRUE(prompt);
    prompt->findChild<QLineEdit*>("orvelPromptField")->setText("Receipts");
    buttonNamed(prompt, "Create")->click();
    runTask(std::move(picking));
    EXPECT_EQ(services->storage()->saveFolder(), "My Folders/Receipts");
}

} // namespace
