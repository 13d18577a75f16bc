/*
 * Runs the desktop app in a real window and checks what reaches the user: themes, languages and
 * text direction, the order of the frames around the pages, focus, the picker's questions, job
 * notifications and fonts. Tests change a setting through services, run the returned task to its
 * end and, where the view follows later by animation or events, poll with waitUntil(). app is the
 * root view and sits inside scope; services outlive both. All but the font test start from the
 * window that OrvelAppTest has shown.
 */
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/onboarding/onboarding_gate.h"
#include "screens/shell/desktop_shell.h"
#include "screens/shell/incoming_shares.h"
#include "screens/shell/shell_screen.h"
#include "services/jobs/job_manager.h"
#include "services/jobs/job_telemetry.h"
#include "services/platform/picker_service.h"
#include "ui/app_assets.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/desktop/desktop_tab_bar.h"
#include "ui/desktop/workspace_frame.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/job_events.h"
#include "ui/frames/frames.h"
#include "ui/frames/keyboard_dismisser.h"
#include "ui/frames/legal_gate.h"
#include "ui/frames/update_gate.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/navigation/route_observer.h"
#include "ui/theme/qt_theme.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/workspace_controller.h"

#include "app/window_gates.h"
#include "support/private_session_bus.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace orvel;

namespace {

// The label of the home's open button, in the language on screen.
QString openFileLabel(const ShellScreen* shell)
{
    // Looked up by object name on each call, so a poll sees the current state. Without such a
    // button the answer is an empty string, and a waiting test runs into its timeout instead of
    // following a null pointer.
    auto* open = shell->findChild<QPushButton*>(QStringLiteral("home-open-file"));
    return open ? open->text() : QString();
}

class OrvelAppTest : public orvel::testing::WindowTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp() and showWindow(), so both find the size in place.
        windowSize = {1100, 700};
        WindowTest::SetUp();
        showWindow();
    }

    bool settled(const OrvelTheme& target) const
    {
        // Compares whole themes by value. During a change the scope's theme passes through
        // mixtures that equal neither end, so this holds only once the animation has arrived.
        return app->themeScope()->theme() == target;
    }

    // Shows the root view in the light and then the dark theme and keeps
    // both, named by the language code.
    void keepThemedScreenshots(const QString& language)
    {
        // Dark comes last and stays on, so a dialog that a caller opens afterwards is drawn dark,
        // as the names of the dialog screenshots say.
        for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            orvel::testing::runTask(services->theme()->setMode(mode));
            const bool dark = mode == ThemeMode::dark;
            const OrvelTheme& target = dark ? OrvelApp::desktopDark() : OrvelApp::desktopLight();
            // A fatal check leaves just this helper. Callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE so that their own test stops as well.
            ASSERT_TRUE(orvel::testing::waitUntil([&] { return settled(target); }, 2000));
            keepScreenshot(scope.get(),
                           (dark ? QStringLiteral("orvel-dark-") : QStringLiteral("orvel-light-")) + language);
        }
    }
};

// Steps one frame down and checks the type of what is there. Both casts let null through, so calls
// can be nested and checked once at the end: one wrong link makes the whole chain null.
template <typename T>
T* chainChild(QWidget* frame)
{
    auto* pass = qobject_cast<PassThroughFrame*>(frame);
    return pass ? dynamic_cast<T*>(pass->child()) : nullptr;
}




} // namespace

TEST_F(OrvelAppTest, RendersInBothThemesAndSwitchesAtOnce)
{
    struct Case {
        ThemeMode mode;
        const OrvelTheme* theme;
        QString name;
    };
    // Light stands here twice so that the way back from dark is covered too.
    const Case cases[] = {
        {ThemeMode::light, &OrvelApp::desktopLight(), QStringLiteral("orvel-light-en")},
        {ThemeMode::dark, &OrvelApp::desktopDark(), QStringLiteral("orvel-dark-en")},
        {ThemeMode::light, &OrvelApp::desktopLight(), QStringLiteral("orvel-light-en-again")},
    };
    for (const Case& c : cases) {
        orvel::testing::runTask(services->theme()->setMode(c.mode));
        // The pixel below is compared exactly, so the animation has to be over before the
        // screenshot is taken.
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return settled(*c.theme); }, 2000)) << c.name.toStdString();
        const QImage image = keepScreenshot(scope.get(), c.name);
        ASSERT_FALSE(image.isNull());
        // The rail in the chrome colour, below the menu bar.
        EXPECT_EQ(image.pixelColor(2, image.height() / 2).rgb(), c.theme->desk->chrome.rgb()) << c.name.toStdString();
        // Widgets outside the scope take their colours from the application's palette, so it has
        // to change together with the scope's theme.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), c.theme->desk->base);
    }
    EXPECT_EQ(scope->window()->windowTitle(), QStringLiteral("Orvel"));
}

TEST_F(OrvelAppTest, ThemeChangeAnimatesThroughIntermediateColours)
{
    // Starts from a settled light theme, so a mixture seen later belongs to the switch to dark.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return settled(OrvelApp::desktopLight()); }, 2000));
    bool sawIntermediate = false;
    QObject::connect(app->themeScope(), &ThemeScope::themeChanged, [&] {
        const auto& now = app->themeScope()->theme();
        // One theme in between is enough, and |= keeps the finding: the last signal, which brings
        // the dark theme itself, does not clear it.
        sawIntermediate |= !(now == OrvelApp::desktopLight()) && !(now == OrvelApp::desktopDark());
    });
    orvel::testing::runTask(services->theme()->setMode(ThemeMode::dark));
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return settled(OrvelApp::desktopDark()); }, 2000));
    EXPECT_TRUE(sawIntermediate);
}

TEST_F(OrvelAppTest, LanguageSwitchesLiveWithDirection)
{
    // The same shell object is asked before and after the switch, so the test fails if the
    // language only shows in a newly built one.
    auto* shell = app->findChild<ShellScreen*>();
    ASSERT_NE(shell, nullptr);
    const auto arabic = lookupAppLocalizations(Locale(QStringLiteral("ar")));
    orvel::testing::runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    EXPECT_EQ(app->shownLocale().languageCode(), QStringLiteral("ar"));
    // The locale has changed when the task ends, but the label may follow a few events later, so
    // this one is polled.
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return openFileLabel(shell) == arabic->desktopOpenFileButton(); }, 2000));
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("ar"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    ASSERT_NO_FATAL_FAILURE(keepThemedScreenshots(QStringLiteral("ar")));
    // A dialog over the right-to-left window puts its actions at the start.
    auto dialog = showErrorDialog(app->navigator(), std::make_exception_ptr(std::runtime_error("disk")), [] {});
    auto* overlay = scope->findChild<DialogOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->dialog()->layoutDirection(), Qt::RightToLeft);
    keepScreenshot(scope.get(), QStringLiteral("orvel-dark-ar-dialog"));
    // Rejecting the dialog lets the task held in dialog finish. Waiting for that keeps the open
    // question from reaching into the next language switch.
    overlay->dialog()->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return dialog.isReady(); }, 2000));

    // Dari resolves to fa_AF and loads its own catalogue.
    orvel::testing::runTask(services->locale()->setLocale(Locale(QStringLiteral("fa"), QStringLiteral("AF"))));
    EXPECT_EQ(app->shownLocale().toString(), QStringLiteral("fa_AF"));
    // The language code is fa for both Persian catalogues, so the full locale and the catalogue's
    // own code are compared here.
    EXPECT_EQ(app->catalogue()->localeCode(), QStringLiteral("fa_AF"));

    // No chosen language: the device's languages again (English here, or
    // whatever the test machine prefers among the offered ones).
    orvel::testing::runTask(services->locale()->setLocale(std::nullopt));
    // Builds the expected answer with the app's own resolver, from the system language without its
    // region: a system set to Austrian German is looked up as "de". That is why just the language
    // codes are compared below.
    const Locale device = resolveAppLocale({Locale(QLocale::languageToCode(QLocale::system().language()))},
                                           AppLocalizations::appLocales());
    EXPECT_EQ(app->shownLocale().languageCode(), device.languageCode());
}

// Every translated language: its own texts in the shell's caption, its
// direction, and the root view (light and dark) and the error dialog kept as
// screenshots to look at.
// The file dialog is the toolkit's: its buttons follow the language on
// screen, and go back to English with it.
TEST_F(OrvelAppTest, TheFileDialogsButtonsFollowTheLanguage)
{
    // Builds a new dialog on each call, as the button texts are set when the dialog is made. An
    // empty string stands for a missing button and fails the comparison.
    const auto cancelOfAFileDialog = [&] {
        QFileDialog dialog(app);
        // The platform's own dialog has no Qt widgets to search; Qt's version has a button box
        // whose texts come from the translation in use.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        return buttons && buttons->button(QDialogButtonBox::Cancel) ? buttons->button(QDialogButtonBox::Cancel)->text()
                                                                    : QString();
    };
    // English comes last, after two other languages, so the test also shows that their translation
    // is taken away again.
    const struct {
        const char* language;
        QString cancel;
    } cases[] = {
        {"de", QStringLiteral("Abbrechen")}, {"ar", QString::fromUtf8("ألغِ")}, {"en", QStringLiteral("Cancel")}};
    for (const auto& c : cases) {
        orvel::testing::runTask(services->locale()->setLocale(Locale(QString::fromLatin1(c.language))));
        // Button texts may carry an ampersand that marks the shortcut letter, as in "&Cancel"; it
        // is removed before comparing.
        EXPECT_EQ(cancelOfAFileDialog().remove(QLatin1Char('&')), c.cancel) << c.language;
    }
}

// Goes through sixteen locales in one window, each starting from the state the one before left
// behind. The expected texts come from a catalogue looked up separately, not from the one the app
// holds, so an app that kept its old catalogue fails. Each round keeps three screenshots: light,
// dark and the dialog.
TEST_F(OrvelAppTest, EveryLanguageShowsItsTextsInTheRootViewAndTheErrorDialog)
{
    auto* shell = app->findChild<ShellScreen*>();
    ASSERT_NE(shell, nullptr);
    struct Case {
        QString language;
        QString region;
        QString name;
        bool rightToLeft;
    };
    // An empty region asks for the plain language: fa alone gives the catalogue "fa", fa with AF
    // gives "fa_AF". Four entries run right to left, so the direction has to change both ways
    // within the loop.
    const Case cases[] = {
        {"de", "", "de", false}, {"fr", "", "fr", false}, {"es", "", "es", false}, {"cs", "", "cs", false},
        {"fa", "", "fa", true},  {"fa", "AF", "fa_AF", true}, {"hi", "", "hi", false}, {"it", "", "it", false},
        {"pt", "", "pt", false}, {"nl", "", "nl", false}, {"sv", "", "sv", false}, {"pl", "", "pl", false},
        {"ro", "", "ro", false}, {"tr", "", "tr", false}, {"ur", "", "ur", true},  {"ps", "", "ps", true},
    };
    for (const Case& c : cases) {
        // Names the language in each failure of this round, also in those raised inside
        // keepThemedScreenshots().
        SCOPED_TRACE(c.name.toStdString());
        const Locale locale(c.language, c.region);
        const auto catalogue = lookupAppLocalizations(locale);
        orvel::testing::runTask(services->locale()->setLocale(locale));
        EXPECT_EQ(app->catalogue()->localeCode(), c.name);
        EXPECT_TRUE(orvel::testing::waitUntil([&] { return openFileLabel(shell) == catalogue->desktopOpenFileButton(); }, 2000));
        const Qt::LayoutDirection direction = c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        EXPECT_EQ(QApplication::layoutDirection(), direction);
        ASSERT_NO_FATAL_FAILURE(keepThemedScreenshots(c.name));
        auto dialog = showErrorDialog(app->navigator(), std::make_exception_ptr(std::runtime_error("disk")), [] {});
        auto* overlay = scope->findChild<DialogOverlay*>();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->dialog()->layoutDirection(), direction);
        keepScreenshot(scope.get(), QStringLiteral("orvel-dark-") + c.name + QStringLiteral("-dialog"));
        overlay->dialog()->reject();
        // The dialog must be answered before the next round, which searches the scope for a
        // DialogOverlay again and takes the first it finds.
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return dialog.isReady(); }, 2000));
    }
}

TEST_F(OrvelAppTest, RouteFrameWrapsTheNavigatorInItsOrder)
{
    auto* dismisser = app->findChild<KeyboardDismisser*>();
    ASSERT_NE(dismisser, nullptr);
    // From the outside in: KeyboardDismisser, UpdateGate, LegalGate, DesktopShell, WorkspaceFrame.
    // Each step yields null if the one before did, so the single check on frame covers them all
    // and makes shell usable further down.
    auto* update = chainChild<UpdateGate>(dismisser);
    auto* legal = update ? dynamic_cast<LegalGate*>(update->child()) : nullptr;
    auto* shell = legal ? dynamic_cast<DesktopShell*>(legal->child()) : nullptr;
    auto* frame = shell ? dynamic_cast<WorkspaceFrame*>(shell->child()) : nullptr;
    ASSERT_NE(frame, nullptr);
    // The frame holds the deck of navigators, the home one first and on screen.
    EXPECT_EQ(frame->child(), app->workspace()->deck());
    EXPECT_EQ(app->navigator()->parentWidget(), app->workspace()->deck());
    EXPECT_EQ(app->navigator(), app->homeNavigator());
    EXPECT_EQ(shell->workspace(), app->workspace());
    EXPECT_EQ(app->workspace()->navigator(), app->navigator());
    // The home chain is the navigator's first page.
    auto* jobEvents = dynamic_cast<JobEvents*>(app->navigator()->routes().first()->content());
    ASSERT_NE(jobEvents, nullptr);
    // Reads from the inside out: JobEvents holds PushMessages, which holds IncomingShares, which
    // holds OnboardingGate. The shell screen is the innermost child.
    auto* onboarding = chainChild<OnboardingGate>(chainChild<IncomingShares>(chainChild<PushMessages>(jobEvents)));
    ASSERT_NE(onboarding, nullptr);
    EXPECT_NE(qobject_cast<ShellScreen*>(onboarding->child()), nullptr);
}

// The window's keyboard observer hears a replaced page as it hears a pushed
// one: the text field of the page on top loses the focus, although that page
// itself stays.
TEST_F(OrvelAppTest, ReplacingAPageEndsTextEditing)
{
    // Two pages are pushed and the lower one is replaced, so the page with the text field stays on
    // top throughout. Any loss of focus then comes from the replacement being heard, not from the
    // page going away.
    Navigator* navigator = app->navigator();
    auto* below = new Route(QStringLiteral("below"), new QWidget);
    navigator->push(below);
    auto* page = new QWidget;
    auto* field = new QLineEdit(page);
    navigator->push(new Route(QStringLiteral("typing"), page));
    QApplication::processEvents();
    field->setFocus(Qt::OtherFocusReason);
    // Focus needs an active window, which may take a few events. Without this wait the last check
    // could pass on a field that never had the focus.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return field->hasFocus(); }, 2000));

    QList<Route*> heard;
    const auto seen = QObject::connect(&routeObserver(), &RouteObserver::replaced,
                                       [&heard](Route* fresh, Route* old) { heard << fresh << old; });
    auto* fresh = new Route(QStringLiteral("below-again"), new QWidget);
    navigator->replace(below, fresh);
    // The observer is shared and outlives the test, while the slot writes to the local list, so
    // the connection ends here.
    QObject::disconnect(seen);
    // Exactly one signal, with the new route first and the replaced one second; a second signal
    // would make the list longer.
    EXPECT_EQ(heard, (QList<Route*>{fresh, below}));
    EXPECT_EQ(navigator->top()->content(), page);
    // Still visible, so the focus was taken from the field and not lost by hiding it.
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(OrvelAppTest, PickerHooksShowErrorsAboveTheRouteAndGoWithTheView)
{
    PickerService* picker = services->picker();
    // Fatal, because the next line calls the hook and an empty one cannot be called.
    ASSERT_TRUE(picker->onError);
    auto shown = picker->onError(std::make_exception_ptr(std::runtime_error("pick failed")));
    EXPECT_NE(scope->findChild<DialogOverlay*>(), nullptr);
    // Asking for the photo source shows the sheet over the navigator; choosing "Files" answers files.
    QCoro::Task<std::optional<PhotoSource>> asking = picker->askPhotoSource();
    QAbstractButton* files = nullptr;
    // The sheet is built while the task in asking is suspended, so the button is searched for
    // until it exists. The search starts at the window, not at the navigator.
    ASSERT_TRUE(orvel::testing::waitUntil([&] {
        files = scope->window()->findChild<QAbstractButton*>(QStringLiteral("photo-source-filesButton"));
        return files != nullptr;
    }, 3000));
    EXPECT_EQ(files->text(), QStringLiteral("Files"));
    files->click();
    // Clicking answers the question; running the task to its end then yields the chosen source.
    auto source = orvel::testing::runTask(std::move(asking));
    EXPECT_EQ(source, PhotoSource::files);
    // The picker belongs to the services and lives on after the view. Its hooks reach into the
    // view, so they have to be empty once the view is gone.
    scope.reset();
    EXPECT_FALSE(picker->onError);
    EXPECT_FALSE(picker->askPhotoSource);
}

namespace {

// The co_return makes this a coroutine that ends at once, with no result and no outputs.
JobTask<void> quickWork(JobReport, std::shared_ptr<CancelToken>)
{
    co_return;
}

} // namespace

// Submits one job for each state of the window and checks which way its end is told. With the
// window active, finishedAway is emitted and the bus stays quiet; otherwise a notification goes
// out and the signal does not come. The bus is private to the test, so nothing reaches the real
// desktop, and where none can be started the test is skipped.
TEST_F(OrvelAppTest, AJobEndingWhileTheWindowIsAwayIsToldByTheDesktopsNotifications)
{
    orvel::testing::PrivateSessionBus bus;
    if (!bus.start()) {
        GTEST_SKIP() << "no dbus-daemon to start";
    }
    orvel::testing::NotificationsOnBus desktop;
    ASSERT_TRUE(desktop.serveOn(bus.connect(QStringLiteral("notifications"))));
    JobManager* jobs = services->jobs();
    jobs->bridge().setNotificationBus(bus.connect(QStringLiteral("orvel")));
    JobManager::Timing timing;
    timing.quickJob = std::chrono::milliseconds(0); // a job without outputs is still announced
    jobs->setTiming(timing);
    QWidget* window = scope->window();
    // Undoes each way of leaving: showNormal() ends the minimised state, and setActiveWindow()
    // restores what the last case set to null.
    const auto bringBack = [window] {
        window->showNormal();
        window->activateWindow();
        QApplication::setActiveWindow(window);
    };
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool notified;
    };
    const Case cases[] = {
        {"in front", [] {}, false},
        {"minimised", [window] { window->showMinimized(); }, true},
        // Another program took the focus: none of Orvel's windows is active.
        {"behind another program", [] { QApplication::setActiveWindow(nullptr); }, true},
    };
    for (const Case& c : cases) {
        bringBack();
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return QApplication::activeWindow() == window; }, 3000)) << c.name;
        // Summaries add up over the rounds, so each round compares with the count it started from.
        const qsizetype before = desktop.summaries.size();
        c.leave();
        // Created anew in each round, so its count starts at zero.
        QSignalSpy away(jobs, &JobManager::finishedAway);
        orvel::testing::runTask(jobs->submit<void>(QString::fromLatin1(c.name), quickWork));
        if (c.notified) {
            // The notification travels over the bus and may arrive after the job's task has ended.
            // A job named "minimised" is announced as "minimised finished".
            ASSERT_TRUE(orvel::testing::waitUntil([&] { return desktop.summaries.size() == before + 1; }, 5000))
                << c.name;
            EXPECT_EQ(desktop.summaries.last(), QStringLiteral("%1 finished").arg(QString::fromLatin1(c.name)));
            EXPECT_EQ(away.count(), 0) << c.name;
        } else {
            ASSERT_TRUE(orvel::testing::waitUntil([&] { return away.count() == 1; }, 5000)) << c.name;
            EXPECT_EQ(desktop.summaries.size(), before) << c.name;
        }
    }
    bringBack();
}

namespace {

// Where a widget sits: its class and name and those of its parents, from the window down.
QString widgetPath(const QWidget* widget)
{
    QStringList names;
    // Walks up through the parents and puts each in front, so the window ends up first. A widget
    // without an object name shows as its class and a bare "#".
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        names.prepend(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName());
    }
    return names.join(QStringLiteral(" > "));
}

// Built as the program builds it (app/main.cpp): the window is there first,
// the root view is built under a style sheet hold and put into it.
class FirstScreenFontTest : public orvel::testing::WindowTest {};

} // namespace

// A widget left in the platform's font draws nothing in it, but its size hint
// (a scroll area's reads its font's height) loads that font's face and its
// fallbacks before the first frame.
TEST_F(FirstScreenFontTest, EveryWidgetOfTheFirstScreenCarriesTheApplicationsFont)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    {
        // Lives until the end of this block, so the hold covers building the view and putting it
        // into the window, and ends before the window is shown.
        const StyleSheetHold styleOnce;
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        // This makes window the parent of the scope, which the fixture's pointer owns as well. The
        // guard below is declared after window and so runs before it is destroyed; without it the
        // scope would be deleted twice.
        layout->addWidget(scope.get());
    }
    // The scope goes with the fixture, not with the window.
    const auto release = qScopeGuard([this] { scope->setParent(nullptr); });
    window.resize(windowSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Handles what showing the window has queued, so that widgets have their final fonts when they
    // are read.
    QApplication::processEvents();
    ASSERT_NE(app->findChild<ShellScreen*>(), nullptr);

    const QString family = QApplication::font().family();
    // Checks the reference itself first: if the application's font were not the theme's, widgets
    // agreeing with it would prove nothing.
    EXPECT_EQ(family, qtDefaultFont(OrvelApp::desktopLight()).family());
    QStringList others;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // Looks at the family alone, so sizes and weights may differ. All strays are collected
        // with their paths, and one failure lists them together.
        if (w->font().family() != family) {
            others.append(w->font().family() + QStringLiteral(": ") + widgetPath(w));
        }
    }
    EXPECT_TRUE(others.isEmpty()) << others.join(QLatin1Char('\n')).toStdString();
}
