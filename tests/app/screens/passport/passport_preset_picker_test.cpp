// The passport preset picker on a themed window over real services: search,
// the current preset's mark, the custom size dialog with its refusals, the
// last preset kept across a restart, and the camera access dialogs under
// each permission answer.
#include "screens/passport/camera_access.h"
#include "screens/passport/passport_preset_picker.h"

#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/library/storage_service.h"
#include "services/passport/last_passport_preset.h"
#include "services/platform/picker_service.h"
#include "services/plugins/permission_plugin.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/theme/qt_theme.h"

#include "app/ui/kit/kit_fixture.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;
using testing::waitUntil;

// Answers the camera questions as a platform with a permission service
// would; the desktop's own plugin only knows granted and blocked.
class AskingPermissions : public QObject, public PermissionPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::PermissionPlugin)
public:
    QStringList answers; // one per question; the last one repeats
    int asked = 0;
    int settingsOpened = 0;
    // The number of earlier questions is the index, capped at the last answer: with "denied",
    // "granted" the first call gives "denied" and later ones "granted". An empty list is handled
    // apart, because the cap would then be -1.
    QString cameraStatus() override
    {
        const QString answer = answers.isEmpty() ? QStringLiteral("blocked")
                                                 : answers.at(std::min<qsizetype>(asked, answers.size() - 1));
        ++asked;
        return answer;
    }
    // Only counts the request; no settings are opened, so it reports false.
    bool openSettings() override
    {
        ++settingsOpened;
        return false;
    }
};

// Runs the real services on a temporary folder, with the permission plugin replaced by a scripted
// one. SetUp() leaves a light English window open; a test may call open() again for another look,
// or stop() and start() to play a restart.
class PassportPresetPickerTest : public testing::TempDirTest {
protected:
    void SetUp() override
    {
        // Registered before start(), so that the services find the scripted plugin from the
        // beginning.
        plugins.registerPlugin(QString::fromLatin1(PermissionPlugin::channel), &permissions);
        start();
        open(OrvelApp::desktopLight());
    }
    void TearDown() override
    {
        // The window goes first, because the AppScope inside it holds a pointer to the services
        // that stop() destroys.
        kit.reset();
        stop();
    }
    void start()
    {
        AppServicesOptions o;
        // The folder is the same at each start() within a test, so services started after a stop()
        // find the preferences that the earlier ones wrote.
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = testing::closedBackendUrl();
        o.legalDomain = testing::closedLegalDomain();
        o.plugins = &plugins;
        services = std::make_unique<AppServices>(o);
        runTask(services->storage()->initialize());
    }
    void stop()
    {
        // Flushed while the services still exist; otherwise a preference saved just before a
        // restart might not be there for the next start().
        runTask(services->preferences()->flush());
        services.reset();
    }
    // Replaces the window and context, so dialogs and widgets from the previous window must not be
    // used afterwards. The services have to be running, since their pointer goes into the new
    // scope.
    void open(const OrvelTheme& theme, const QString& language = QStringLiteral("en"))
    {
        kit.reset();
        // The application's style sheet, so that the screenshots show what users see.
        applyThemeToApplication(theme);
        kit = std::make_unique<testing::KitWindow>(theme, language);
        context = new QWidget;
        kit->hold(new AppScope(services.get(), context), {900, 760});
    }
    // The dialog of the current route once one of kind is shown.
    QDialog* current(const char* kind)
    {
        // Sheets and dialogs do not have to be up when the call that asks for them returns, so
        // this polls for up to three seconds. It gives null when none of that kind appears, which
        // callers need to check before use.
        QDialog* found = nullptr;
        waitUntil(
            [&] {
                found = nullptr;
                for (auto* overlay : kit->window->findChildren<DialogOverlay*>()) {
                    // Overlays can be stacked, as when a dialog opens over the sheet. Taking only
                    // the current, visible one keeps a covered dialog from being returned.
                    if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()) {
                        QDialog* d = overlay->dialog();
                        // The kind may be stored under either of two properties, so callers can
                        // pass it without knowing which one the dialog uses.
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
    // Reads the presetName property and not the visible title, so the names compare equal in
    // Arabic as well. Hidden rows would be listed too, which means an empty result shows that the
    // search removed the rows rather than hid them.
    QStringList rowNames(QDialog* sheet) const
    {
        QStringList names;
        for (auto* row : sheet->findChildren<QAbstractButton*>(QStringLiteral("passportPresetRow"))) {
            names << row->property("presetName").toString();
        }
        return names;
    }
    // Gives null when the search has filtered the row out or no preset has that name.
    QAbstractButton* rowNamed(QDialog* sheet, const QString& name) const
    {
        for (auto* row : sheet->findChildren<QAbstractButton*>(QStringLiteral("passportPresetRow"))) {
            if (row->property("presetName").toString() == name) {
                return row;
            }
        }
        return nullptr;
    }
    void screenshot(const QString& name)
    {
        // Lets pending layout and paint events run first, so that the grab does not catch a
        // half-updated window.
        testing::drainEvents();
        testing::keepScreenshot(kit->window->grab().toImage(), name);
    }
    // The name must exist, as the result is dereferenced unchecked. It is read as UTF-8 because
    // some names, such as "35 × 45 mm", contain a character beyond ASCII.
    static PassportPreset named(const char* name) { return *PassportPreset::byName(QString::fromUtf8(name)); }

    // Declared before services, which receive its address in start(): members are destroyed in
    // reverse order, so the registry outlives its users.
    PluginRegistry plugins;
    AskingPermissions permissions;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<testing::KitWindow> kit;
    // Not deleted by the fixture: open() places it inside the AppScope that the window holds, and
    // sets it anew for each window.
    QWidget* context = nullptr;
};

TEST_F(PassportPresetPickerTest, SearchingFindsThePresetAndATapChoosesIt)
{
    const struct {
        OrvelTheme theme;
        const char* language;
        const char* shot;
    } looks[] = {{OrvelApp::desktopLight(), "en", "light"}, {OrvelApp::desktopDark(), "en", "dark"},
        {OrvelApp::desktopLight(), "ar", "arabic"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.shot);
        open(look.theme, QString::fromLatin1(look.language));
        // The picker runs as a task that ends with the user's choice. It is kept here while the
        // test works the sheet, and awaited at the end.
        auto picked = showPassportPresetPicker(context, named("Germany passport"));
        QDialog* sheet = current("passportPreset");
        ASSERT_TRUE(sheet);
        auto* list = sheet->findChild<PassportPresetSheet*>();
        ASSERT_TRUE(list);
        // With an empty search the whole list is shown, so adding or removing a preset changes
        // this number. The next line checks that each entry also got a row.
        EXPECT_EQ(list->shown().size(), 36);
        EXPECT_EQ(rowNames(sheet).size(), 36);
        // The current preset, and only it, carries the mark.
        const QList<QLabel*> marks = sheet->findChildren<QLabel*>(QStringLiteral("passportPresetCurrent"));
        ASSERT_EQ(marks.size(), 1);
        // The mark is a direct child of its row, so the parent's property tells which preset it
        // belongs to.
        EXPECT_EQ(marks.first()->parentWidget()->property("presetName").toString(), QStringLiteral("Germany passport"));
        EXPECT_TRUE(rowNamed(sheet, QStringLiteral("Germany passport"))->isChecked());
        EXPECT_FALSE(rowNamed(sheet, QStringLiteral("France passport"))->isChecked());
        // The sheet should take at least 80 % of the window's height, with one pixel allowed for
        // rounding: for a height of 760 that is 608 - 1 = 607.
        EXPECT_GE(sheet->height(), int(kit->window->height() * 0.8) - 1);
        screenshot(QStringLiteral("passport-preset-picker-%1").arg(QString::fromLatin1(look.shot)));

        list->searchField()->setText(QStringLiteral("zzz"));
        EXPECT_TRUE(rowNames(sheet).isEmpty());
        auto* noMatch = sheet->findChild<QLabel*>(QStringLiteral("passportPresetNoMatch"));
        EXPECT_FALSE(noMatch->isHidden());
        // The wording is compared in English only; the Arabic round still checks that the message
        // appears and goes away.
        if (QLatin1String(look.language) == QLatin1String("en")) {
            EXPECT_EQ(noMatch->text(), QStringLiteral("Nothing matches \"zzz\"."));
        }
        // One part of the query matches the name and the other the size. "United Kingdom passport"
        // contains "united" as well, but drops out because of the size.
        list->searchField()->setText(QStringLiteral("united 2 × 2"));
        EXPECT_EQ(rowNames(sheet),
            (QStringList{QStringLiteral("United States passport"), QStringLiteral("United States visa")}));
        EXPECT_TRUE(noMatch->isHidden());
        if (QLatin1String(look.language) == QLatin1String("en")) {
            auto* row = rowNamed(sheet, QStringLiteral("United States passport"));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("passportPresetTitle"))->text(),
                QStringLiteral("United States passport"));
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("passportPresetSubtitle"))->text(),
                QStringLiteral("Passport · 2 × 2 in · head 25–35 mm"));
        }
        QAbstractButton* us = rowNamed(sheet, QStringLiteral("United States passport"));
        // Two clicks in a row stand for a double click: the first one answers the task, and the
        // second must not disturb that answer.
        us->click();
        us->click(); // the sheet is no longer on top
        const std::optional<PassportPreset> chosen = runTask(std::move(picked));
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, named("United States passport"));
    }
}

// What the user types as the sheet opens goes into its search field.
TEST_F(PassportPresetPickerTest, TypingAsTheSheetOpensSearches)
{
    kit->window->activateWindow();
    auto picked = showPassportPresetPicker(context, named("Germany passport"));
    QDialog* sheet = current("passportPreset");
    ASSERT_TRUE(sheet);
    auto* list = sheet->findChild<PassportPresetSheet*>();
    ASSERT_TRUE(list);
    // The keys below go to whatever widget has the focus, not straight to the search field, so the
    // test fails if the sheet opens without moving the focus there.
    QWidget* focused = kit->window->focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused, list->searchField());
    QTest::keyClicks(focused, QStringLiteral("japan"));
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("japan"));
    EXPECT_EQ(rowNames(sheet), QStringList{QStringLiteral("Japan passport")});
    // The task ends only when the sheet does, and a search that was typed but not followed by a
    // tap counts as no choice.
    sheet->reject();
    EXPECT_FALSE(runTask(std::move(picked)));
}

TEST_F(PassportPresetPickerTest, DismissingTheSheetChoosesNothing)
{
    auto picked = showPassportPresetPicker(context, named("Germany passport"));
    QDialog* sheet = current("passportPreset");
    ASSERT_TRUE(sheet);
    // The result must be empty, not the preset that was current when the sheet opened.
    sheet->reject();
    EXPECT_FALSE(runTask(std::move(picked)));
}

TEST_F(PassportPresetPickerTest, TheCustomSizeDialogStartsFromTheCurrentPresetAndRefusesOddSizes)
{
    // Each round opens a fresh picker: the first one goes through the refusals and then accepts a
    // size, the second one cancels.
    for (const bool cancel : {false, true}) {
        auto picked = showPassportPresetPicker(context, named("United States passport"));
        QDialog* sheet = current("passportPreset");
        ASSERT_TRUE(sheet);
        auto* list = sheet->findChild<PassportPresetSheet*>();
        list->searchField()->setText(QStringLiteral("custom"));
        ASSERT_EQ(rowNames(sheet), QStringList{QStringLiteral("Custom size")});
        EXPECT_EQ(rowNamed(sheet, QStringLiteral("Custom size"))
                      ->findChild<QLabel*>(QStringLiteral("passportPresetSubtitle"))
                      ->text(),
            QStringLiteral("Enter width and height in mm"));
        rowNamed(sheet, QStringLiteral("Custom size"))->click();
        auto* dialog = qobject_cast<PassportCustomSizeDialog*>(current("passportCustomSize"));
        ASSERT_TRUE(dialog);
        // Prefilled from the current preset (50.8 mm), not from the entry's 35 x 45.
        EXPECT_EQ(dialog->widthField()->text(), QStringLiteral("51"));
        EXPECT_EQ(dialog->heightField()->text(), QStringLiteral("51"));
        if (cancel) {
            // Cancelling the size dialog answers the picker's task as well, with nothing chosen;
            // the sheet does not have to be dismissed separately.
            dialog->findChild<QPushButton*>(QStringLiteral("passport-custom-cancel"))->click();
            EXPECT_FALSE(runTask(std::move(picked)));
            continue;
        }
        const QString refused = QStringLiteral("Enter sizes between 15 and 200 mm.");
        // In each pair one side is wrong and the other is in range, so the refusal must come from
        // the wrong one. 14.9 and 200.1 lie just outside the limits. "nan" needs a case of its own
        // because it compares false with both limits, and a plain "too small or too large" test
        // would let it through.
        for (const auto& [w, h] : {std::pair{"14.9", "45"}, {"35", "200.1"}, {"0", "45"}, {"-35", "45"}, {"abc", "45"},
                 {"", "45"}, {"35", "1e9"}, {"nan", "45"}, {"inf", "45"}}) {
            dialog->widthField()->setText(QString::fromLatin1(w));
            dialog->heightField()->setText(QString::fromLatin1(h));
            dialog->findChild<QPushButton*>(QStringLiteral("passport-custom-use"))->click();
            EXPECT_EQ(dialog->errorText(), refused) << w << " x " << h;
            EXPECT_EQ(dialog->widthField()->text(), QString::fromLatin1(w)); // the typed text stays
            // A refusal leaves the same dialog open, which is why the loop can go on using it.
            EXPECT_EQ(current("passportCustomSize"), dialog);
        }
        screenshot(QStringLiteral("passport-custom-size-light"));
        // Surrounding spaces and a decimal comma are accepted, so this reads as 40.5.
        dialog->widthField()->setText(QStringLiteral(" 40,5 "));
        dialog->heightField()->setText(QStringLiteral("50"));
        // Pressing Return in the height field submits the size just as the button does.
        emit dialog->heightField()->returnPressed();
        const std::optional<PassportPreset> chosen = runTask(std::move(picked));
        ASSERT_TRUE(chosen);
        EXPECT_DOUBLE_EQ(chosen->widthMm, 40.5);
        EXPECT_DOUBLE_EQ(chosen->heightMm, 50);
        // The name rounds the width, 40.5 to 41, while the display name keeps the fraction.
        EXPECT_EQ(chosen->name, QStringLiteral("Custom 41 × 50 mm"));
        EXPECT_EQ(chosen->displayName(), QStringLiteral("Custom 40.5 × 50 mm"));
    }
    // Both limits are inclusive: exactly 15 and exactly 200 pass, where 14.9 and 200.1 were
    // refused above.
    const std::optional<PassportPreset> edges
        = PassportCustomSizeDialog::customSizeOf(QStringLiteral("15"), QStringLiteral("200"));
    ASSERT_TRUE(edges);
    EXPECT_EQ(edges->sizeLabel(), QStringLiteral("15 × 200 mm"));
    // Digits typed on an Arabic keyboard read as the same numbers.
    EXPECT_TRUE(PassportCustomSizeDialog::customSizeOf(QStringLiteral("٣٥"), QStringLiteral("٤٥")));
}

TEST_F(PassportPresetPickerTest, TheLastPresetSurvivesARestartButCustomSizesAreNotKept)
{
    EXPECT_FALSE(loadLastPassportPreset(services->preferences()));
    runTask(saveLastPassportPreset(services->preferences(), named("35 × 45 mm")));
    EXPECT_EQ(loadLastPassportPreset(services->preferences()), QStringLiteral("35 × 45 mm"));
    // This custom size has the same measures as the stored preset, yet neither it nor the custom
    // entry may replace or remove the stored name.
    runTask(saveLastPassportPreset(services->preferences(), PassportPreset::custom(35, 45)));
    runTask(saveLastPassportPreset(services->preferences(), PassportPreset::customSizeEntry()));
    EXPECT_EQ(loadLastPassportPreset(services->preferences()), QStringLiteral("35 × 45 mm"));
    runTask(saveLastPassportPreset(services->preferences(), named("United Kingdom passport")));

    // The window has to go before its services. The new services then start on the same folder, so
    // the value read below comes from what was written there.
    kit.reset();
    stop();
    start();
    const std::optional<QString> stored = loadLastPassportPreset(services->preferences());
    EXPECT_EQ(stored, QStringLiteral("United Kingdom passport"));
    // What is stored is the preset's name, and byName() turns it back into the same preset.
    EXPECT_EQ(PassportPreset::byName(stored), named("United Kingdom passport"));

    // Anything but a string under the key reads as no preset.
    runTask(services->preferences()->setInt(QString::fromLatin1(lastPassportPresetKey), 7));
    EXPECT_FALSE(loadLastPassportPreset(services->preferences()));
    EXPECT_FALSE(loadLastPassportPreset(nullptr));
}

TEST_F(PassportPresetPickerTest, CameraAccessUnderEachPermissionAnswer)
{
    // Each row scripts one conversation. With "denied" then "granted", the first question brings
    // up the explanation; confirming it asks again, and access is given. With "denied" alone, the
    // repeated answer ends in no access without a second dialog. Only confirming the turned-off
    // dialog opens the settings.
    const struct {
        QStringList answers;
        QList<bool> confirms; // the dialogs shown, in order, and whether each is confirmed
        QStringList dialogs; // their titles
        bool result;
        int settings;
    } cases[] = {
        {{QStringLiteral("granted")}, {}, {}, true, 0},
        // Blocked: only the turned-off dialog, and no access even after the settings.
        {{QStringLiteral("blocked")}, {true}, {QStringLiteral("Camera is turned off")}, false, 1},
        {{QStringLiteral("blocked")}, {false}, {QStringLiteral("Camera is turned off")}, false, 0},
        {{QStringLiteral("denied"), QStringLiteral("granted")}, {true}, {QStringLiteral("Allow camera access")}, true,
            0},
        {{QStringLiteral("denied")}, {true}, {QStringLiteral("Allow camera access")}, false, 0},
        {{QStringLiteral("denied")}, {false}, {QStringLiteral("Allow camera access")}, false, 0},
        {{QStringLiteral("denied"), QStringLiteral("blocked")}, {true, false},
            {QStringLiteral("Allow camera access"), QStringLiteral("Camera is turned off")}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.join(u'/').toStdString());
        permissions.answers = c.answers;
        // The count doubles as the index into the answers, so without the reset the next case
        // would start further down its list.
        permissions.asked = 0;
        permissions.settingsOpened = 0;
        auto access = ensureCameraAccess(context, QStringLiteral("take a passport photo"),
                                         QStringLiteral("Orvel uses the camera only while you take your passport "
                                                        "photo. The photo stays on this computer."));
        QStringList shown;
        // Takes one dialog per expected answer, in order. If one does not appear, the assertion
        // below ends the test.
        for (const bool yes : c.confirms) {
            QDialog* dialog = current("confirm");
            ASSERT_TRUE(dialog);
            shown << dialog->findChild<QLabel*>(QStringLiteral("orvelDialogTitle"))->text();
            const QString content = dialog->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))->text();
            // The turned-off text is built around the purpose passed as the first text argument,
            // while the explanation is the second one, passed whole.
            if (shown.last() == QStringLiteral("Camera is turned off")) {
                EXPECT_EQ(content, QStringLiteral("Turn on Camera for Orvel in Settings to take a passport photo."));
            } else {
                EXPECT_TRUE(content.startsWith(QStringLiteral("Orvel uses the camera only while you take")))
                    << content.toStdString();
            }
            // The dialog may be deleted once it closes, and the QPointer then turns null instead
            // of dangling. Waiting for it to go also keeps the next current("confirm") from
            // finding the same dialog again.
            const QPointer<QDialog> closing(dialog);
            yes ? dialog->accept() : dialog->reject();
            EXPECT_TRUE(waitUntil([&] { return closing.isNull() || !closing->isVisible(); }, 10000))
                << "the question \"" << shown.last().toStdString() << "\" stayed open";
        }
        EXPECT_EQ(runTask(std::move(access)), c.result);
        EXPECT_EQ(shown, c.dialogs);
        EXPECT_EQ(permissions.settingsOpened, c.settings);
    }
    // Without texts of its own the scanning ones are used.
    permissions.answers = {QStringLiteral("denied")};
    permissions.asked = 0;
    auto plain = ensureCameraAccess(context);
    QDialog* ask = current("confirm");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))->text(),
              QStringLiteral("Orvel uses the camera only while you scan. Your scans stay on this computer."));
    ask->reject();
    EXPECT_FALSE(runTask(std::move(plain)));
    // A screen that is gone gets no dialog.
    EXPECT_FALSE(runTask(ensureCameraAccess(nullptr)));

    // The guided camera does not exist here, and without a camera the plain
    // picker is not a camera.
    EXPECT_TRUE(std::holds_alternative<PassportCameraUnavailable>(runTask(takeGuidedPassportPhoto())));
    EXPECT_FALSE(services->picker()->hasCamera());
    const PickerService* picker = services->picker();
    // The folder decides, not the file: neither path is created here, and only the one under the
    // capture folder counts as a capture.
    EXPECT_FALSE(picker->isCameraCapture(path(QStringLiteral("me.jpg"))));
    EXPECT_TRUE(picker->isCameraCapture(picker->cameraCaptureFolder() + QStringLiteral("/capture-1.jpg")));
    // The trailing slash makes sure that the folder lies inside the temporary one and is not a
    // neighbour whose name begins the same way.
    EXPECT_TRUE(picker->cameraCaptureFolder().startsWith(services->storage()->systemTempFolder() + u'/'));
}

} // namespace
} // namespace orvel

#include "passport_preset_picker_test.moc"
