/*
 * Checks the chip that names the folder new files are saved to, against a real storage service and
 * library. The fixture routes the scope's save-folder hook to the real picker dialog, so a click
 * on the chip runs the same path as in the app. The test then follows the choice round: picker
 * button, storage's save folder, chip text and icon. The storage service is the state they share,
 * which is why the test waits on it before it reads the chip.
 */
#include "ui/scaffold/save_folder_chip.h"

#include "l10n/app_localizations.h"
#include "scope/file_action_hooks.h"
#include "services/library/storage_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_paint.h"
#include "ui/library/folder_picker.h"

#include "../library/library_ui_fixture.h"
#include "support/painted_text.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Pixels of the chip's leading icon nearer the ink than the light fill.
int leadingInk(SaveFolderChip* chip)
{
    // The icon is looked for in an 18 by 18 square, 12 pixels from the left and centred in height:
    // in an image 40 high its rows are 11 to 28. QRect's bottom and right are its last row and
    // column, so the loops include them.
    const QImage image = chip->grab().toImage();
    const QRect icon(12, (image.height() - 18) / 2, 18, 18);
    int ink = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) {
            ink += qGray(image.pixel(x, y)) < 128;
        }
    }
    return ink;
}

class SaveFolderChipTest : public orvel::testing::LibraryUiTest {
protected:
    void wire(AppScope& scope) override
    {
        // Without this hook the click on the chip would have no picker to open for the test.
        scope.fileActions().pickSaveFolder = [](QPointer<QWidget> context) { return pickSaveFolder(context); };
    }
    SaveFolderChip* placeChip()
    {
        auto* chip = new SaveFolderChip(services->storage(), context);
        chip->move(20, 20);
        chip->resize(chip->sizeHint());
        chip->show();
        return chip;
    }
};

TEST_F(SaveFolderChipTest, ReadsSavingToAndItsPickerHasATitleAndMakesAndChoosesFolders)
{
    // The path that createFolder returns is kept, since storage reports the save folder as a path
    // while the chip shows only its name.
    const QString reports = runTask(services->library()->createFolder(QStringLiteral("Reports")));
    runTask(services->library()->createFolder(QStringLiteral("Archive")));
    SaveFolderChip* chip = placeChip();
    EXPECT_EQ(chip->text(), QStringLiteral("Saving to: Main folder"));
    EXPECT_EQ(orvel::testing::paintedLines(chip), QStringList{"Saving to: Main folder"});
    orvel::testing::keepScreenshot(chip->grab().toImage(), QStringLiteral("save-folder-chip-main"));
    // Taken while the main folder is still chosen, as the base for the comparison at the end.
    const int outlined = leadingInk(chip);

    chip->click();
    QDialog* sheet = current("folderPicker");
    ASSERT_TRUE(sheet);
    auto* title = sheet->findChild<QLabel*>(QStringLiteral("orvelSheetTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Save new files to"));
    // Archive was made after Reports yet is listed before it, so the order isn't that of creation.
    EXPECT_EQ(labelsOf(sheet, "folderOption"), (QStringList{"New folder…", "Main folder", "Archive", "Reports"}));
    buttonNamed(sheet, QStringLiteral("Reports"))->click();
    ASSERT_TRUE(waitUntil([&] { return services->storage()->saveFolder() == reports; }, 5000));
    EXPECT_EQ(chip->text(), QStringLiteral("Saving to: Reports"));
    // The chip grows to hold the whole text beside its two icons.
    EXPECT_GE(chip->sizeHint().width(), kit::textWidth(kit::mono(chip, std::nullopt), chip->text()) + 2 * 18);

    // A folder made from the picker becomes the save folder.
    chip->click();
    sheet = current("folderPicker");
    ASSERT_TRUE(sheet);
    buttonNamed(sheet, QStringLiteral("New folder…"))->click();
    QDialog* prompt = current("prompt");
    ASSERT_TRUE(prompt);
    prompt->findChild<QLineEdit*>("orvelPromptField")->setText("Receipts");
    buttonNamed(prompt, "Create")->click();
    ASSERT_TRUE(waitUntil([&] { return services->storage()->saveFolder() == "My Folders/Receipts"; }, 5000));
    EXPECT_EQ(chip->text(), QStringLiteral("Saving to: Receipts"));
    EXPECT_TRUE(QDir(lib("My Folders/Receipts")).exists());
    // The test sets the chip's size itself, so it must be resized to the new hint before its
    // painted text and icon are read.
    chip->resize(chip->sizeHint());
    EXPECT_EQ(orvel::testing::paintedLines(chip), QStringList{"Saving to: Receipts"});
    orvel::testing::keepScreenshot(chip->grab().toImage(), QStringLiteral("save-folder-chip-receipts"));
    // A folder of the user's shows the filled folder, the main folder the outline.
    EXPECT_GT(outlined, 20);
    // Half as much ink again is asked for, in whole numbers: an outline of 40 pixels needs more
    // than 60.
    EXPECT_GT(leadingInk(chip), outlined * 3 / 2);
}

} // namespace
