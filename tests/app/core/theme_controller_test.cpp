/*
 * Drives the theme controller against a preference store in a temporary directory, covering what a
 * load makes of the stored value and how setting a mode orders its signal and its write. A signal
 * spy is attached before each load or change under test, since it counts only what is emitted
 * after it is made.
 */
#include "core/theme_controller.h"

#include "core/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using orvel::testing::runTask;

class ThemeControllerTest : public orvel::testing::TempDirTest {};

TEST_F(ThemeControllerTest, StoredNamesLoadExactly)
{
    // Names match by exact case: "Dark" and "DARK" fall back to system, just as the unknown
    // "sepia" does.
    const std::pair<const char*, ThemeMode> cases[] = {
        {"dark", ThemeMode::dark}, {"light", ThemeMode::light}, {"system", ThemeMode::system},
        {"Dark", ThemeMode::system}, {"DARK", ThemeMode::system}, {"", ThemeMode::system},
        {"sepia", ThemeMode::system},
    };
    for (const auto& [stored, expected] : cases) {
        PreferenceStore store(tempDir.path());
        runTask(store.setString(QString::fromLatin1(ThemeController::preferenceKey), QString::fromUtf8(stored)));
        ThemeController controller(&store);
        QSignalSpy changed(&controller, &ThemeController::changed);
        runTask(controller.load());
        EXPECT_EQ(controller.mode(), expected) << stored;
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(ThemeControllerTest, MissingOrWrongTypeLoadsAsSystemAndNotifies)
{
    PreferenceStore store(tempDir.path());
    ThemeController controller(&store);
    QSignalSpy changed(&controller, &ThemeController::changed);
    runTask(controller.load());
    EXPECT_EQ(controller.mode(), ThemeMode::system);
    // An integer under a key that is read as a name counts as no usable value. The second load
    // leaves the mode at system and still notifies, hence two signals in the end.
    runTask(store.setInt(QString::fromLatin1(ThemeController::preferenceKey), 2));
    runTask(controller.load());
    EXPECT_EQ(controller.mode(), ThemeMode::system);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ThemeControllerTest, SetModeNotifiesFirstThenWrites)
{
    PreferenceStore store(tempDir.path());
    ThemeController controller(&store);
    QSignalSpy changed(&controller, &ThemeController::changed);

    // Setting the mode the controller already has neither signals nor stores the key.
    runTask(controller.setMode(ThemeMode::system));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store.contains(QString::fromLatin1(ThemeController::preferenceKey)));

    // The task is kept without being awaited, so the two checks below see what setMode did before
    // the write was waited for.
    auto pending = controller.setMode(ThemeMode::dark);
    EXPECT_EQ(controller.mode(), ThemeMode::dark);
    EXPECT_EQ(changed.count(), 1);
    runTask(std::move(pending));
    // The write has to be flushed before a second store opens the same directory, or that store
    // could miss it.
    runTask(store.flush());

    PreferenceStore reopened(tempDir.path());
    EXPECT_EQ(reopened.getString(QString::fromLatin1(ThemeController::preferenceKey)), QStringLiteral("dark"));
    ThemeController again(&reopened);
    runTask(again.load());
    EXPECT_EQ(again.mode(), ThemeMode::dark);
}

TEST(ThemeModeTest, NamesRoundTrip)
{
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        EXPECT_EQ(themeModeFromString(toString(mode)), mode);
    }
}

} // namespace
} // namespace orvel
