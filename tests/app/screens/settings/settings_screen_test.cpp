/*
 * Drives the settings screen inside a running app and checks what a user would see: the side list,
 * switches of language and theme, clearing of temporary files, the account section and the privacy
 * section. The shared fixture registers a recording URL launcher and the settings route before the
 * base set-up, then reaches widgets by object name through whichever screen is on top of the
 * navigator. Effects that arrive later are awaited by polling a condition with a time limit, and
 * conditions that follow a rebuild look the widget up again. Account hooks and layout direction
 * outlive a test, so tear-down puts them back.
 */
#include "app/ui/flow/flow_fixture.h"
#include "support/account/private_keyring.h"
#include "support/ink_gap.h"

#include "core/formatters.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/theme_controller.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/account/auth_service.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/settings_rows.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Signing out clears the stored session, so the section needs a real keyring.
const auto* const settingsKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

// Takes the place of the platform's launcher: it notes the address and reports success, so a tap
// on a link leaves the desktop alone and a test can check what would have been opened.
class SettingsLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    // Kept in the order of opening. The privacy test checks the size first, then reads first() as
    // the policy and last() as the share mail.
    QList<QUrl> opened;
};

// The registry is handed the launcher by address, and the base fixture gets the registry the same
// way, so both are members here and live for the whole test, tear-down included.
class SettingsScreenTest : public orvel::testing::FlowAppTest {
protected:
    // The order matters: the launcher, the plugin pointer and the settings route have to be in
    // place before the base set-up runs, because a test pushes the route as soon as set-up is
    // done.
    void SetUp() override
    {
        registry.registerPlugin(QString::fromLatin1(UrlLauncherPlugin::channel), &launcher);
        plugins = &registry;
        registerSettingsScreen();
        FlowAppTest::SetUp();
    }
    void TearDown() override
    {
        // The hooks are shared state returned by reference. Without this reset, the opt-in hook
        // set by one test would still be there in the next, which may expect no e-mail row.
        settingsAccountHooks() = {};
        FlowAppTest::TearDown();
        // Direction belongs to the application and not to a window. Some tests end in Arabic or
        // Farsi and would leave the next one starting right to left.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Handles the pending events once after the push, so the page is in place when the caller
    // looks for its widgets. Gives null if the page on top isn't a settings screen.
    SettingsScreen* openSettings()
    {
        navigator()->push(destinationRoute(WorkspaceDestination::settings));
        QApplication::processEvents();
        return screen();
    }
    // Asked anew on each call and not stored, so it follows navigation: after another page is
    // pushed it is null, or that page's own settings screen, and after a pop it is the earlier one
    // again.
    SettingsScreen* screen() const
    {
        Route* top = navigator()->top();
        return top ? qobject_cast<SettingsScreen*>(top->content()) : nullptr;
    }
    // Null has two meanings: no settings screen is on top, or the screen has no child of this name
    // and type. With the default type a widget of whatever class matches by name alone.
    template <typename T = QWidget>
    T* find(const QString& name) const { return screen() ? screen()->findChild<T*>(name) : nullptr; }
    // Needs a settings screen on top, since the pointer is used unchecked. The event pass
    // afterwards lets the new section settle before the next lookup.
    void select(SettingsScreen::Section section)
    {
        screen()->select(section);
        QApplication::processEvents();
    }
    // Sends a press and release to the middle of the widget, so the widget's own mouse handling is
    // tested too. When the widget is missing, the assertion fails the test but leaves just this
    // helper; the calling test goes on with its next line.
    void click(const QString& name)
    {
        QWidget* target = find(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Gives an empty string for a missing row, so it can be polled while rows are being rebuilt
    // and printed in a failure message without a null check.
    QString subtitleOf(const QString& row) const
    {
        auto* shown = find<SettingsRow>(row);
        return shown ? shown->subtitle() : QString();
    }
    // More than a record: the picture is also checked against the theme, so a call to this can
    // fail a test.
    QImage keep(const QString& name) const
    {
        const QImage image = keepScreenshot(scope.get(), name);
        expectThemed(image, name);
        return image;
    }

    PluginRegistry registry;
    SettingsLauncher launcher;
};

TEST_F(SettingsScreenTest, OpensAtGeneralWithEverySectionAndGoesBackToTheTopOnAChange)
{
    ASSERT_NE(openSettings(), nullptr);
    EXPECT_EQ(screen()->section(), SettingsScreen::Section::general);
    // The cloud stores exist, so all eight are listed.
    EXPECT_EQ(screen()->shownSections().size(), 8);
    EXPECT_NE(find(QStringLiteral("settings-side-cloud")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("settingsVersion"))->text(), QStringLiteral("Orvel 4.9.1"));
    // The system theme is this desktop's.
    EXPECT_NE(find<SettingsRow>(QStringLiteral("settings-row-theme"))
                  ->accessibleText()
                  .indexOf(QStringLiteral("Follows your Linux setting by default")),
              -1);
    select(SettingsScreen::Section::language);
    auto* content = find<QScrollArea>(QStringLiteral("settingsContent"));
    // Scrolls as far down as the section allows, so that the later check for 0 shows the change of
    // section moved the content back to the top.
    content->verticalScrollBar()->setValue(content->verticalScrollBar()->maximum());
    click(QStringLiteral("settings-side-about"));
    ASSERT_TRUE(waitUntil([&] { return screen()->section() == SettingsScreen::Section::about; }, 2000));
    EXPECT_EQ(content->verticalScrollBar()->value(), 0);
    EXPECT_NE(find<SettingsRow>(QStringLiteral("settings-row-about"))->accessibleText().indexOf(QStringLiteral("4.9.1")), -1);
    // The about row lists the licences.
    click(QStringLiteral("settings-row-about"));
    EXPECT_EQ(topName(), QString::fromLatin1(settingsRoutes::licences));
}

// A build without any cloud store lists seven sections; the cloud one cannot be reached.
class SettingsWithoutCloudTest : public SettingsScreenTest {
protected:
    void SetUp() override
    {
        // Replaced before the base set-up, so the app starts with an empty provider list. The list
        // of sections then comes out one short: eight less the cloud one makes seven.
        cloudProviders = [](CloudTokenStore*) { return QList<CloudProvider*>{}; };
        SettingsScreenTest::SetUp();
    }
};

TEST_F(SettingsWithoutCloudTest, ListsSevenSectionsAndNoCloud)
{
    ASSERT_NE(openSettings(), nullptr);
    EXPECT_EQ(screen()->shownSections().size(), 7);
    EXPECT_FALSE(screen()->shownSections().contains(SettingsScreen::Section::cloud));
    EXPECT_EQ(find(QStringLiteral("settings-side-cloud")), nullptr);
}

// Goes from the system language to Arabic, Dari, English and back to the system, and waits after
// each click, since the switch ends after the click returns. The theme follows in the same window,
// to show that neither change needs a restart.
TEST_F(SettingsScreenTest, LanguageAndThemeSwitchTheWindowAtOnce)
{
    openSettings();
    select(SettingsScreen::Section::language);
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("settings-language-system"))->isChecked());
    click(QStringLiteral("settings-language-ar"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::layoutDirection() == Qt::RightToLeft; }, 2000));
    EXPECT_EQ(services->preferences()->getString(QStringLiteral("orvel_locale")), QStringLiteral("ar"));
    // The button is looked up on each poll because the switch may rebuild the list: a pointer
    // taken before it could be stale, and for a moment there may be no button at all.
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("settings-language-ar")) &&
                                       find<QAbstractButton>(QStringLiteral("settings-language-ar"))->isChecked(); }, 2000));
    // The expected title comes from the screen's own catalogue, so the test holds no translated
    // text and shows that title and catalogue changed together.
    EXPECT_EQ(find<QLabel>(QStringLiteral("settingsTitle"))->text(), catalogueOf(screen())->desktopSettingsLanguage());
    keep(QStringLiteral("settings-language-arabic"));
    click(QStringLiteral("settings-language-fa_AF"));
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("settings-language-fa_AF")) &&
                                       find<QAbstractButton>(QStringLiteral("settings-language-fa_AF"))->isChecked(); }, 2000));
    // fa and fa_AF share a language but are separate choices; matching on the language part alone
    // would mark both.
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("settings-language-fa"))->isChecked());
    click(QStringLiteral("settings-language-en"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::layoutDirection() == Qt::LeftToRight; }, 2000));
    keep(QStringLiteral("settings-language-english"));
    click(QStringLiteral("settings-language-system"));
    // Following the system is stored as no locale at all, not as the tag of the language the
    // system happens to use.
    ASSERT_TRUE(waitUntil([&] { return !services->locale()->locale(); }, 2000));

    select(SettingsScreen::Section::general);
    auto* track = find<SegmentTrack>(QStringLiteral("settings-theme"));
    ASSERT_NE(track, nullptr);
    // The track takes the click as a whole and works out the segment from the position, so the
    // click is aimed at the middle of segment 2, counted from 0, which stands for dark.
    QTest::mouseClick(track, Qt::LeftButton, {}, track->segmentRect(2).center().toPoint());
    // Three things are awaited in turn: the controller's mode, the theme of the window, and the
    // mark in the control itself. They may change at different moments, and a fault in one would
    // not show in the others.
    ASSERT_TRUE(waitUntil([&] { return services->theme()->mode() == ThemeMode::dark; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return app->themeScope()->theme() == OrvelApp::desktopDark(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return find<SegmentTrack>(QStringLiteral("settings-theme")) &&
                                       find<SegmentTrack>(QStringLiteral("settings-theme"))->selected().toInt() ==
                                           int(ThemeMode::dark); }, 2000));
}

// What the side list shows: each of its widgets with its text, selection and place.
QStringList sideOf(SettingsScreen* screen)
{
    QStringList shown;
    auto* side = screen->findChild<QWidget*>(QStringLiteral("settingsSide"));
    // Direct children alone are listed. Widgets nested inside an item belong to that item and have
    // positions relative to it, which would mean nothing in this list.
    for (QWidget* child : side->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const auto* button = qobject_cast<QAbstractButton*>(child);
        const auto* label = qobject_cast<QLabel*>(child);
        const QRect at = child->geometry();
        // A checked button named settings-side-files with the text Files at 12,48 and 200 by 36 in
        // size gives: settings-side-files "Files" selected at 12,48 200x36. A hidden widget gets "
        // hidden" at the end, and one that is neither button nor label shows empty quotes. The
        // first arg call fills %1 to %3 together, the later ones a number each.
        shown << QStringLiteral("%1 \"%2\"%3 at %4,%5 %6x%7%8")
                     .arg(child->objectName(),
                          button      ? button->text()
                              : label ? label->text()
                                      : QString(),
                          button && button->isChecked() ? QStringLiteral(" selected") : QString())
                     .arg(at.x())
                     .arg(at.y())
                     .arg(at.width())
                     .arg(at.height())
                     .arg(child->isVisible() ? QString() : QStringLiteral(" hidden"));
    }
    return shown;
}

// After a switch of language the side list is the one a screen built in the
// new language shows: no item of the old language left behind, one section
// selected.
TEST_F(SettingsScreenTest, SideListAfterALanguageSwitchIsTheFreshOne)
{
    openSettings();
    select(SettingsScreen::Section::language);
    // The rounds build on one another in the same screen: German to Arabic turns the direction
    // round, Arabic to English turns it back, so left-overs of an earlier round would show in a
    // later one.
    const struct {
        const char* language;
        const char* name;
    } switches[] = {{"de", "german"}, {"ar", "arabic"}, {"en", "english"}};
    for (const auto& to : switches) {
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(to.language))));
        // Setting the locale and the screen taking up its catalogue are separate steps, so the
        // screen's own code is awaited. A prefix is compared, which also accepts a code with a
        // region after the language.
        ASSERT_TRUE(waitUntil(
            [&] { return catalogueOf(screen())->localeCode().startsWith(QLatin1String(to.language)); }, 2000));
        QApplication::processEvents();
        // List and picture are taken before the second screen is pushed. After that, screen()
        // means the new one, and widgets of a covered page could count as hidden.
        const QStringList switched = sideOf(screen());
        const auto picture = [](SettingsScreen* s) {
            return s->findChild<QWidget*>(QStringLiteral("settingsSide"))->grab().toImage();
        };
        const QImage switchedPicture = picture(screen());
        keep(QStringLiteral("settings-side-switched-") + QString::fromLatin1(to.name));
        SettingsScreen* const switchedScreen = screen();
        // The reference: a screen built when the language is already set, so it has nothing to
        // switch from.
        navigator()->push(new Route(QStringLiteral("/settings-fresh"), new SettingsScreen));
        QApplication::processEvents();
        SettingsScreen* fresh = screen();
        ASSERT_NE(fresh, switchedScreen);
        // A new screen opens at the general section. Without this the two lists would differ in
        // the selected item alone.
        fresh->select(SettingsScreen::Section::language);
        QApplication::processEvents();
        // Joined into one text with a line for each widget, so a failure points at the widgets
        // that differ.
        EXPECT_EQ(switched.join(QLatin1Char('\n')).toStdString(), sideOf(fresh).join(QLatin1Char('\n')).toStdString())
            << to.language;
        EXPECT_EQ(switched.filter(QStringLiteral(" selected")).size(), 1) << to.language;
        // The pictures catch what the text list leaves out, such as icons, colours and fonts.
        EXPECT_TRUE(switchedPicture == picture(fresh)) << to.language;
        navigator()->pop();
        QApplication::processEvents();
        // The next round has to switch this same older screen. Were the fresh one still on top,
        // the test would go on with a screen that has no history of switches.
        ASSERT_EQ(screen(), switchedScreen);
    }
}

TEST_F(SettingsScreenTest, ClearingTemporaryFilesShowsTheNewSize)
{
    // The file is written before the screen opens, so the first size shown already counts it: 300
    // * 1024 = 307200 bytes.
    const QString temp = services->storage()->systemTempFolder();
    QDir().mkpath(temp);
    QFile junk(QDir(temp).filePath(QStringLiteral("left-over.bin")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300 * 1024, 'x'));
    junk.close();
    openSettings();
    select(SettingsScreen::Section::files);
    // Built with the same formatter and catalogue as the app uses, so neither rounding nor wording
    // is repeated here. The row is asked whether it contains this text, since its subtitle may
    // hold more.
    const QString before = catalogueOf(screen())->appTempUsage(formatBytes(300 * 1024));
    ASSERT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("settings-row-storage")).contains(before); }, 4000))
        << subtitleOf(QStringLiteral("settings-row-storage")).toStdString();
    keep(QStringLiteral("settings-files-before-clearing"));
    click(QStringLiteral("settings-row-clear-temp"));
    // An empty size leaves the fixed words of the message, and trimming drops the space before the
    // gap, so the check accepts whatever size was freed. This works as long as the size stands at
    // the end of the sentence.
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(catalogueOf(screen())->appTempFreed(QString()).trimmed()); }, 4000))
        << snackText().toStdString();
    const QString after = catalogueOf(screen())->appTempUsage(formatBytes(0));
    ASSERT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("settings-row-storage")).contains(after); }, 4000))
        << subtitleOf(QStringLiteral("settings-row-storage")).toStdString();
    EXPECT_EQ(screen()->section(), SettingsScreen::Section::files);
    // The folder is empty by now, so a second tap has to say there was nothing to clear instead of
    // reporting a freed size of zero.
    click(QStringLiteral("settings-row-clear-temp"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == catalogueOf(screen())->appTempNothing(); }, 4000));
}

// Keeps a job active until the test sets the flag. The wait is a chain of short naps that are
// awaited, not a blocking loop. The pointer is taken by value, so the coroutine holds its own
// share of the flag while it is suspended.
JobTask<void> holdUntil(std::shared_ptr<bool> release)
{
    while (!*release) {
        JobTask<void> nap = jobSleep(std::chrono::milliseconds(10));
        co_await std::move(nap);
    }
}

// The stages depend on their order: the file must survive the refusal while a job is active, so
// that the double tap has something to clear, and the folder itself is replaced by a file after
// both.
TEST_F(SettingsScreenTest, ClearingWaitsForJobsTakesOneTapAtATimeAndReportsAFailure)
{
    const QString temp = services->storage()->systemTempFolder();
    const QString junk = QDir(temp).filePath(QStringLiteral("left-over.bin"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    openSettings();
    select(SettingsScreen::Section::files);

    // A queued or running job: only the busy snack, nothing deleted.
    auto release = std::make_shared<bool>(false);
    auto held = services->jobs()->submit<void>(QStringLiteral("Held"), [release](JobReport, std::shared_ptr<CancelToken>) {
        return holdUntil(release);
    });
    // The tap has to meet a job that already counts as active, or the clearing would go ahead and
    // delete the file.
    ASSERT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 1; }, 2000));
    click(QStringLiteral("settings-row-clear-temp"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == catalogueOf(screen())->appTempBusy(); }, 2000)) << snackText().toStdString();
    EXPECT_TRUE(QFile::exists(junk));
    *release = true;
    // The held job is run to its end and the count awaited, because a tap made while it still
    // counted would get the busy message again.
    runTask(std::move(held));
    ASSERT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 2000));

    // Two taps before the first clearing ends clear once.
    const int changes = services->storage()->tempChanges();
    QWidget* clear = find(QStringLiteral("settings-row-clear-temp"));
    // Sent directly and not through click(), which handles events afterwards and could let the
    // first clearing end before the second tap.
    QTest::mouseClick(clear, Qt::LeftButton);
    // On a loaded machine the worker can finish before the first tap awaits
    // it; the first clearing has then ended and the second tap rightly
    // clears again.
    const bool firstEnded = services->storage()->tempChanges() != changes;
    QTest::mouseClick(find(QStringLiteral("settings-row-clear-temp")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(catalogueOf(screen())->appTempFreed(QString()).trimmed()); }, 4000))
        << snackText().toStdString();
    drainEvents(); // what is queued has run: no wrong second change
    // If the counter stood at 3 before the taps, one clearing makes it 4. It may be 5 when the
    // first had ended before the second tap, because then both were allowed to run.
    EXPECT_EQ(services->storage()->tempChanges(), changes + (firstEnded ? 2 : 1));
    EXPECT_FALSE(QFile::exists(junk));

    // A temporary folder that cannot be made again is an error, and the next tap clears again.
    ASSERT_TRUE(QDir(temp).removeRecursively());
    // A plain file now has the folder's path, so a folder can't be made there and the clearing has
    // to fail.
    QFile blocker(temp);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(QStringLiteral("settings-row-clear-temp"));
    DialogOverlay* overlay = nullptr;
    // An overlay without a dialog isn't enough: both are awaited, as the dialog is used right
    // after. The assignment inside the condition keeps the overlay that was found.
    ASSERT_TRUE(waitUntil([&] { return (overlay = scope->findChild<DialogOverlay*>()) && overlay->dialog(); }, 4000));
    overlay->dialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return !scope->findChild<DialogOverlay*>(); }, 2000));
    // The file has to go first, since it holds the path that the folder needs.
    ASSERT_TRUE(QFile::remove(temp));
    ASSERT_TRUE(QDir().mkpath(temp));
    // A failure must also end the clearing as far as the one-at-a-time rule goes. If the row still
    // took itself for busy, this tap would do nothing and no message would come.
    click(QStringLiteral("settings-row-clear-temp"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == catalogueOf(screen())->appTempNothing(); }, 4000)) << snackText().toStdString();
}

// One open screen is taken from signed out to signed in and back, without being opened again, so
// the section has to follow the session by itself.
TEST_F(SettingsScreenTest, AccountSectionFollowsTheSessionAndSignsOut)
{
    openSettings();
    select(SettingsScreen::Section::account);
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings-account-name"))->text(), catalogueOf(screen())->appSignInOrCreate());
    EXPECT_EQ(find(QStringLiteral("settings-row-security")), nullptr);
    EXPECT_EQ(find(QStringLiteral("settings-sign-out")), nullptr);
    keep(QStringLiteral("settings-account-signed-out"));
    // The account screens are not there yet: a page naming them opens and goes back.
    click(QStringLiteral("settings-account-open"));
    EXPECT_EQ(topName(), QString::fromLatin1(settingsRoutes::account));
    // Back to the settings screen, or the lookups below would find nothing: find() searches the
    // top page alone.
    navigator()->pop();
    QApplication::processEvents();
    ASSERT_NE(screen(), nullptr);

    // Puts a session in place directly, with no sign-in dialogue. The two spaces in the name are
    // deliberate input for the initials checked below.
    services->auth()->takeSessionForTests({QStringLiteral("u1"), QStringLiteral("Ada  Byron King"), QStringLiteral("ada@example.com"),
                                true, false});
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("settings-sign-out")) != nullptr; }, 2000));
    // Two words count and King is left out. The empty piece between the two spaces must not count
    // as the second word, or the avatar would show A alone.
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings-account-avatar"))->text(), QStringLiteral("AB"));
    EXPECT_NE(find(QStringLiteral("settings-account-verified")), nullptr);
    EXPECT_NE(find(QStringLiteral("settings-row-security")), nullptr);
    // No opt-in service yet: no e-mail row.
    EXPECT_EQ(find(QStringLiteral("settings-row-marketing")), nullptr);
    // The offer may or may not have appeared by now, so this doesn't wait for one to come. If it
    // is there it is dismissed and its end awaited, to keep it out of the picture and away from
    // the next click.
    if (auto* overlay = scope->findChild<DialogOverlay*>(); overlay && overlay->dialog()) {
        overlay->dialog()->reject();
        ASSERT_TRUE(waitUntil([&] { return !scope->findChild<DialogOverlay*>(); }, 10000))
            << "the dismissed cloud offer stayed open";
    }
    keep(QStringLiteral("settings-account-signed-in"));
    click(QStringLiteral("settings-sign-out"));
    // The user and the button are awaited together, since the session can be gone a moment before
    // the section is redrawn.
    ASSERT_TRUE(waitUntil([&] { return !services->auth()->user() && find(QStringLiteral("settings-sign-out")) == nullptr; }, 2000));
    EXPECT_EQ(find(QStringLiteral("settings-row-security")), nullptr);
}

// An opt-in change that hangs until the test releases it. The call is counted before the wait, so
// a second call would show in the count while the first is still pending. The arguments are taken
// by value and so last through the suspension.
QCoro::Task<void> slowOptIn(AuthService* auth, bool value, std::shared_ptr<int> calls, std::shared_ptr<Latch> release)
{
    ++*calls;
    co_await release->wait();
    // Copied after the wait, so the copy has the session as it is then and changes the one field.
    // Somebody must still be signed in, because the user is dereferenced unchecked.
    AccountUser user = *auth->user();
    user.marketingOptIn = value;
    auth->takeSessionForTests(user);
}

TEST_F(SettingsScreenTest, OneOptInChangeAtATime)
{
    auto calls = std::make_shared<int>(0);
    auto release = std::make_shared<Latch>();
    // Set before the section is shown, because without an opt-in service the account section has
    // no e-mail row and so no switch to click.
    settingsAccountHooks().setMarketingOptIn = [calls, release](AuthService* auth, bool value) {
        return slowOptIn(auth, value, calls, release);
    };
    services->auth()->takeSessionForTests({QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("a@example.com"), false, false});
    openSettings();
    select(SettingsScreen::Section::account);
    click(QStringLiteral("settings-marketing-switch"));
    // The switch is already on while the change still hangs at the latch: it shows the wanted
    // value before the answer has come.
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("settings-marketing-switch")) &&
                                       find<QAbstractButton>(QStringLiteral("settings-marketing-switch"))->isChecked(); }, 2000));
    click(QStringLiteral("settings-marketing-switch"));
    drainEvents();
    // The events are drained first, so that a second call, had the tap started one, would have
    // been counted by now.
    EXPECT_EQ(*calls, 1);
    release->release();
    ASSERT_TRUE(waitUntil([&] { return services->auth()->user()->marketingOptIn; }, 2000));
    // Still on after the answer: the second tap was dropped, not put aside to switch it off later.
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("settings-marketing-switch")) &&
                                       find<QAbstractButton>(QStringLiteral("settings-marketing-switch"))->isChecked(); }, 2000));
}

TEST_F(SettingsScreenTest, PrivacyOpensThePolicyAndTheUsageSwitchIsStored)
{
    openSettings();
    select(SettingsScreen::Section::privacy);
    click(QStringLiteral("settings-row-privacy-policy"));
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().toString(), services->legal()->privacyUrl());
    // Terms accepted in the fixture, so the counts default to off.
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("settings-usage-switch")) != nullptr; }, 2000));
    // The starting state is read, not assumed, so the check is that the stored value becomes its
    // opposite whatever the default was.
    const bool was = find<QAbstractButton>(QStringLiteral("settings-usage-switch"))->isChecked();
    click(QStringLiteral("settings-usage-switch"));
    ASSERT_TRUE(waitUntil([&] { return services->preferences()->getBool(QStringLiteral("usage_counts_enabled")) == !was; }, 2000));

    select(SettingsScreen::Section::general);
    click(QStringLiteral("settings-row-share"));
    ASSERT_EQ(launcher.opened.size(), 2);
    EXPECT_EQ(launcher.opened.last().scheme(), QStringLiteral("mailto"));
    // Decoded before the search, so percent signs in the address can't hide the name.
    EXPECT_TRUE(launcher.opened.last().query(QUrl::FullyDecoded).contains(QStringLiteral("Orvel")));
    // The tour row replays the full tour.
    auto* show = find(QStringLiteral("settings-row-tour"))->findChild<QAbstractButton*>(QStringLiteral("settingsRowAction"));
    ASSERT_NE(show, nullptr);
    // The button's name says nothing about the tour, which is why it was looked up inside its row
    // and not on the whole screen.
    show->click();
    QApplication::processEvents();
    EXPECT_EQ(topName(), QString::fromLatin1(OnboardingScreen::routeName));
}

TEST(SettingsInitials, FirstLettersOfTwoWords)
{
    // The first letters of the first two words, in capitals: a third word is ignored, blank input
    // gives an empty string, and tabs and outer spaces separate like single spaces. A letter with
    // a combining mark keeps the mark, and a four-byte character is taken whole, not as half of a
    // surrogate pair.
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"Ada Byron King", "AB"}, {"   ", ""}, {"", ""}, {"ada", "A"}, {" zoë\tmüller ", "ZM"},
                 {"e\xCC\x81mile zola", "E\xCC\x81Z"}, {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80S"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsScreen::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    }
}

// Each side item's title stands beside its icon at the item's leading edge,
// right to left as left to right.
TEST_F(SettingsScreenTest, SideTitlesStandBesideTheirIconsInEitherDirection)
{
    openSettings();
    for (const char* language : {"en", "ar", "fa"}) {
        setLanguage(QString::fromLatin1(language));
        const bool rtl = QString::fromLatin1(language) != u"en";
        if (QString::fromLatin1(language) == u"ar") {
            keep(QStringLiteral("settings-side-arabic"));
        }
        for (SettingsScreen::Section section : screen()->shownSections()) {
            // Indexed by the value of the section, so the order must be that of the enum. A
            // section added in the middle of the enum needs its name at the same place here and in
            // RendersEverySection.
            static const char* names[] = {"general", "files",   "account",  "signatures",
                                          "cloud",   "privacy", "language", "about"};
            auto* item =
                find<QAbstractButton>(QStringLiteral("settings-side-") + QString::fromLatin1(names[int(section)]));
            ASSERT_NE(item, nullptr);
            const QImage picture = item->grab().toImage();
            const double ratio = picture.devicePixelRatio();
            // The middle half of the item, in pixels of the picture: at height 40 and ratio 2 it
            // begins at 20 and is 40 high, out of 80. The top and bottom quarters are left out of
            // the measurement.
            const QRect band(0, int(item->height() * ratio / 4), picture.width(), int(item->height() * ratio / 2));
            const orvel::testing::InkSpread ink = orvel::testing::inkSpread(picture, band);
            // A negative first column means that no ink was found, and the measurements below
            // would have no meaning.
            ASSERT_GE(ink.first, 0) << language << ", " << item->text().toStdString();
            // The limit is 16 logical pixels, so 32 in a picture of ratio 2. A title pushed to the
            // far side of the item leaves a much wider gap.
            EXPECT_LE(ink.widestGap, int(16 * ratio)) << language << ", " << item->text().toStdString()
                                                      << ": the title stands " << ink.widestGap << " px from its icon";
            // The icon is 12 from the leading edge.
            const int leading = rtl ? int(item->width() * ratio) - 1 - ink.last : ink.first;
            // Right to left, the distance is counted from the right: in an item 200 wide at ratio
            // 1 with its last ink in column 187, it is 200 - 1 - 187 = 12. Values from 9 to 15
            // pass.
            EXPECT_NEAR(leading / ratio, 12, 3) << language << ", " << item->text().toStdString();
        }
    }
}

// In every language each side title is shown whole: a long one is set a
// little smaller instead of being cut (a cut one carries its whole title as
// a tooltip).
TEST_F(SettingsScreenTest, SideTitlesAreWholeInEveryLanguage)
{
    openSettings();
    for (const Locale& locale : AppLocalizations::appLocales()) {
        const QString tag = localeTag(locale);
        setLanguage(tag);
        // How a title is fitted depends on the width it gets, so the layout has to be finished
        // before the tooltips are read.
        settleWindow();
        for (auto* item : screen()->findChildren<QAbstractButton*>()) {
            if (!item->objectName().startsWith(QStringLiteral("settings-side-")) || !item->isVisibleTo(screen())) {
                continue;
            }
            EXPECT_TRUE(item->toolTip().isEmpty())
                << tag.toStdString() << ": \"" << item->text().toStdString() << "\" is cut";
        }
    }
    setLanguage(QStringLiteral("en"));
}

// In every language the language list shows each name and "System default"
// whole, beside the mark of the chosen one.
TEST_F(SettingsScreenTest, TheLanguageListShowsEveryNameWholeInEveryLanguage)
{
    openSettings();
    for (const Locale& locale : AppLocalizations::appLocales()) {
        const QString tag = localeTag(locale);
        setLanguage(tag);
        select(SettingsScreen::Section::language);
        settleWindow();
        if (tag == u"hi") {
            keep(QStringLiteral("settings-language-hindi"));
        }
        int items = 0;
        for (auto* item : screen()->findChildren<QAbstractButton*>()) {
            if (!item->objectName().startsWith(QStringLiteral("settings-language-")) || !item->isVisibleTo(screen())) {
                continue;
            }
            ++items;
            // The first label found in the item is taken to be its name, so a label added before
            // it would be measured instead.
            auto* label = item->findChild<QLabel*>();
            ASSERT_NE(label, nullptr) << item->objectName().toStdString();
            const QRect shown = label->contentsRect();
            // Compares the natural width of the text in the font really used with the room inside
            // the label's margins, so a cut text is found without looking at the picture.
            EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()), shown.width())
                << tag.toStdString() << ": \"" << label->text().toStdString() << "\"";
            // A label's geometry is relative to its parent, so this comparison needs the label to
            // be a direct child of the item.
            EXPECT_TRUE(item->rect().contains(label->geometry()))
                << tag.toStdString() << ", " << label->text().toStdString();
        }
        // One item for each language and one for "System default". The count also keeps the loop
        // from passing because no item matched the name.
        EXPECT_EQ(items, languageNames().size() + 1) << tag.toStdString();
    }
}

TEST_F(SettingsScreenTest, RendersEverySection)
{
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    services->auth()->takeSessionForTests({QStringLiteral("u1"), QStringLiteral("Ada Byron"), QStringLiteral("ada@example.com"), true, true});
    // The cloud offer that follows a sign-in is not what these pictures show.
    auto offer = [&] {
        // An overlay counts once it has a dialog. Asking for both here lets the code below reject
        // the dialog without another check.
        auto* overlay = scope->findChild<DialogOverlay*>();
        return overlay && overlay->dialog() ? overlay : nullptr;
    };
    // Waits up to 3 seconds for the offer and goes on without it if none comes. This is done
    // before the screen opens, so the offer can't turn up in the middle of the pictures.
    if (waitUntil([&] { return offer() != nullptr; }, 3000)) {
        offer()->dialog()->reject();
        ASSERT_TRUE(waitUntil([&] { return offer() == nullptr; }, 10000)) << "the dismissed cloud offer stayed open";
    }
    openSettings();
    for (const auto& look : looks) {
        setTheme(look.mode);
        setLanguage(QString::fromLatin1(look.language));
        // With all eight sections listed, three looks make 24 pictures, named by section and look,
        // such as settings-files-dark.
        for (SettingsScreen::Section section : screen()->shownSections()) {
            select(section);
            settleWindow();
            static const char* names[] = {"general", "files", "account", "signatures", "cloud", "privacy", "language", "about"};
            keep(QStringLiteral("settings-") + QString::fromLatin1(names[int(section)]) + QStringLiteral("-") +
                 QString::fromLatin1(look.name));
        }
    }
}

} // namespace

#include "settings_screen_test.moc"
