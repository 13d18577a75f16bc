#include "ui/catalogue_of.h"
#include "ui/scaffold/save_folder_chip.h"

#include "l10n/app_localizations.h"
#include "ui/kit/kit_paint.h"

#include "../kit/kit_fixture.h"
#include "support/storage_fixture.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {
class SaveFolderChipTest : public orvel::testing::StorageTest {};
} // namespace

TEST_F(SaveFolderChipTest, PickerOffersTheMainAndUserFoldersAndTheChoiceIsKept)
{
    const QString reports = orvel::testing::runTask(storage->createUserFolder(QStringLiteral("Reports")));
    orvel::testing::runTask(storage->createUserFolder(QStringLiteral("Archive")));
    orvel::testing::KitWindow win;
    auto* chip = win.hold(new SaveFolderChip(storage.get()), {300, 40});
    const AppLocalizations& l10n = l10nOf(chip);
    EXPECT_EQ(chip->text(), l10n.uiSaveAutomaticShort());

    chip->click();
    ASSERT_NE(chip->picker(), nullptr);
    QStringList names;
    ASSERT_TRUE(waitUntil([&] {
        names.clear();
        for (QAction* a : chip->picker()->actions()) {
            if (!a->isSeparator()) {
                names << a->text();
            }
        }
        return names.size() == 3;
    }, 5000));
    EXPECT_EQ(names, (QStringList{l10n.uiSaveAutomaticShort(), QStringLiteral("Archive"), QStringLiteral("Reports")}));

    for (QAction* a : chip->picker()->actions()) {
        if (a->data().toString() == reports) {
            a->trigger();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return storage->saveFolder() == reports; }, 5000));
    EXPECT_EQ(chip->text(), l10n.uiSavingTo(QStringLiteral("Reports")));
    // The chip grows to hold the whole text.
    QApplication::processEvents();
    const TextStyle shown = kit::mono(chip, std::nullopt);
    EXPECT_GE(chip->sizeHint().width(), kit::textWidth(shown, chip->text().toUpper()) + 28);
}
