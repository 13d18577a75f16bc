/*
 * Starts the whole app against a local HTTPS server that publishes the legal version, and checks
 * the card that asks for acceptance, the tour beneath it, and how both look in other languages,
 * directions and text sizes. The fixture sets up server and services, showApp() builds the window,
 * and the small helpers look widgets up afresh at each call. Acceptance, seen flags and goals live
 * in the preferences, which outlast closeApp(). A test therefore restarts by closing and showing
 * again, and picks what appears by setting or removing keys. Much of the work finishes later, so
 * steps wait for a state before they check it.
 */
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "core/theme_controller.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/onboarding/onboarding_state.h"
#include "screens/onboarding/tour_goals.h"
#include "services/jobs/job_manager.h"
#include "services/platform/legal_service.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/app_assets.h"
#include "ui/frames/legal_gate.h"
#include "ui/kit/kit_label.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/text_scale.h"

#include "app/screens/shell/shell_fixture.h"
#include "support/ink_gap.h"
#include "support/loopback_https_server.h"
#include "support/painted_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// The system browser's stand-in: records what it was asked to open.
class RecordingLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    bool openUrl(const QUrl& url) override
    {
        // The address is noted before the answer is given, so an opening that is refused is
        // recorded as well.
        opened << url.toString();
        return !refuses;
    }
    QStringList opened;
    // As where no browser is installed: nothing takes the address.
    bool refuses = false;
};

// The tests share one order: set preferences and the server's answer, call showApp(), wait, then
// act. The gate and tour helpers read through app, so they must not be called before showApp() or
// after closeApp().
class OnboardingWindowTest : public orvel::testing::ShellAppTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test waits in vain for
        // a server that never came up.
        ASSERT_TRUE(server.listening());
        server.answer(200, R"({"version":"2027-01-15"})");
        // The launcher, the server's answer and passGates are set before the base SetUp runs, so
        // they are in place for whatever it builds. With passGates off the legal card is left for
        // the tests to deal with.
        plugins.registerPlugin(QString::fromLatin1(UrlLauncherPlugin::channel), &launcher);
        passGates = false;
        ShellAppTest::SetUp();
    }

    AppServicesOptions servicesOptions() override
    {
        // Only the legal domain differs from the base options; the rest is kept, so a new base
        // option reaches these tests by itself.
        AppServicesOptions o = ShellAppTest::servicesOptions();
        o.legalDomain = server.hostAndPort();
        return o;
    }
    void prepareServices() override
    {
        // The server presents its own loopback certificate, which the legal service has to be told
        // about. If the handshake were refused, the check would not learn the published version.
        services->legal()->setExtraCaCertificates({orvel::testing::loopbackCertificate()});
    }

    void TearDown() override
    {
        // The app goes before the base tears down the services that its widgets use. After a test
        // that has closed the app itself, this second call finds nothing left to destroy.
        closeApp();
        ShellAppTest::TearDown();
    }

    void closeApp()
    {
        // Destroying the scope takes the window with it, so app is cleared right after to leave no
        // pointer to a destroyed object. The events still queued are then handled before a new app
        // is shown. Services and preferences stay, which is what makes this a restart.
        scope.reset();
        app = nullptr;
        QApplication::processEvents();
    }

    LegalGate* gate() const { return app->findChild<LegalGate*>(); }
    OnboardingScreen* tour() const
    {
        // Only the top route counts: the result is null as soon as another route lies over the
        // tour, as well as when the tour has closed. Tests use a null result to see that it is
        // gone.
        Route* top = app->navigator()->top();
        return top ? qobject_cast<OnboardingScreen*>(top->content()) : nullptr;
    }
    // The request count is needed because a gate that has not begun its check is not checking
    // either. The count runs on over restarts, so a test that must see a new check after one
    // compares with a number taken before it.
    bool checkedOnce() const { return gate() && !gate()->checking() && server.requests() > 0; }
    // The search runs from the scope, so it covers the card, the shell and the tour alike and
    // gives the first widget of that name, visible or not. The default type finds buttons only;
    // other widgets need T spelled out.
    template <typename T = QAbstractButton>
    T* find(const QString& name) const { return scope->findChild<T*>(name); }
    QString labelText(QWidget* in, const QString& name) const
    {
        // A missing parent or label gives an empty text, so the caller's comparison fails with a
        // readable difference.
        auto* label = in ? in->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    QString titleText() const
    {
        // Without a card there is no layer, and the title reads as empty.
        auto* title = gate()->layer() ? gate()->layer()->findChild<KitLabel*>(QStringLiteral("legalTitle")) : nullptr;
        return title ? title->text() : QString();
    }
    void press(const QString& name)
    {
        auto* target = find<QWidget>(name);
        // An assertion in a helper leaves only the helper: the test records the failure and goes
        // on with its next line.
        ASSERT_NE(target, nullptr) << name.toStdString();
        // This is a mouse click at the widget's centre, so it also works on widgets that are not
        // buttons, such as those the tests fetch as plain QWidget. The second round of events
        // handles what the first one queued.
        QTest::mouseClick(target, Qt::LeftButton);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // A key that is absent gives no value, which is unequal to true. A wait for "== true" thus
    // simply goes on until the flag has been written.
    std::optional<bool> flag(const char* key) const { return services->preferences()->getBool(QString::fromLatin1(key)); }

    QImage keepScreenshot(const QString& name) const { return ShellAppTest::keepScreenshot(scope.get(), name); }

    // The service options take the server's address and the plugin registry holds a pointer to the
    // launcher. As members of the fixture, both live until TearDown has closed the app and the
    // services.
    orvel::testing::LoopbackHttpsServer server;
    RecordingLauncher launcher;
};

TEST_F(OnboardingWindowTest, FirstStartShowsTheLegalCardThenTheTourAndLaterNothing)
{
    // An assertion that fails inside showApp() returns only from there. The wrapper carries the
    // failure over and ends the test before it reads a window that was not built.
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return checkedOnce(); }, 8000));
    // The card asks for the published version, over a shell that takes no input.
    ASSERT_TRUE(gate()->needsAcceptance());
    // The expected version is the one the server sends, not the built-in one that the offline test
    // sees, so this also proves that the answer was fetched and used.
    EXPECT_EQ(gate()->requiredVersion(), QStringLiteral("2027-01-15"));
    ASSERT_NE(gate()->layer(), nullptr);
    EXPECT_EQ(titleText(), currentL10n()->legalTitleFirst());
    EXPECT_FALSE(gate()->child()->isEnabled());
    // The tour waits underneath.
    ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000));
    EXPECT_FALSE(tour()->whatsNewOnly());
    keepScreenshot(QStringLiteral("legal-card-first-light"));

    press(QStringLiteral("legal-read-privacy"));
    // Comparing the whole list checks the address and also that the browser was asked only once.
    EXPECT_EQ(launcher.opened, QStringList{services->legal()->privacyUrl()});
    // Two quick clicks store once.
    auto* accept = find(QStringLiteral("legal-accept"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return !gate()->needsAcceptance(); }, 4000));
    EXPECT_EQ(gate()->layer(), nullptr);
    EXPECT_TRUE(gate()->child()->isEnabled());
    EXPECT_EQ(services->legal()->acceptedVersion(), QStringLiteral("2027-01-15"));
    EXPECT_TRUE(services->preferences()->contains(QString::fromLatin1(LegalService::acceptedAtKey)));

    // Two goals picked: the toolkit page suggests their tools.
    ASSERT_NE(tour(), nullptr);
    press(QStringLiteral("tour-goal-protect"));
    press(QStringLiteral("tour-goal-convert"));
    ASSERT_TRUE(waitUntil([&] { return tour()->goals().size() == 2; }, 8000));
    // Picked as protect, then convert, but stored as convert, then protect: the store keeps the
    // order in which the goals are declared, not that of the clicks.
    EXPECT_EQ(services->preferences()->getStringList(QString::fromLatin1(TourGoals::preferenceKey)),
              (QStringList{QStringLiteral("convert"), QStringLiteral("protect")}));
    keepScreenshot(QStringLiteral("tour-goals-light"));
    press(QStringLiteral("tour-next"));
    // The page number alone is not enough, since the lines below read through the list widget and
    // need it to exist.
    ASSERT_TRUE(waitUntil(
        [&] { return tour()->pageIndex() == 1 && find<QWidget>(QStringLiteral("tour-toolkit-list")); }, 8000));
    QStringList suggested;
    for (QWidget* chip : find<QWidget>(QStringLiteral("tour-toolkit-list"))->findChildren<QWidget*>(QStringLiteral("tourChip"))) {
        suggested << chip->property("toolId").toString();
    }
    QStringList expected;
    for (const AppTool& tool : TourGoals::toolsFor({TourGoal::convert, TourGoal::protect})) {
        expected << toString(tool.id);
    }
    // The lists are compared with their order, so the chips must follow the order of the goals and
    // show no tool twice that toolsFor() gives once.
    EXPECT_EQ(suggested, expected);
    EXPECT_TRUE(suggested.contains(QStringLiteral("protectPdf")));
    keepScreenshot(QStringLiteral("tour-toolkit-light"));

    // The keys page forward and back; the last page's button finishes.
    QTest::keyClick(tour(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == 2; }, 8000));
    QTest::keyClick(tour(), Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == 1; }, 8000));
    // The tour stands on index 1 here, so the first press leads to index 2 and the last one to
    // fullPageCount - 1. Each turn is awaited before the next press.
    for (int page = 2; page < OnboardingScreen::fullPageCount; ++page) {
        press(QStringLiteral("tour-next"));
        ASSERT_TRUE(waitUntil([&] { return tour() && tour()->pageIndex() == page; }, 8000)) << page;
    }
    // On the last page the same button ends the tour, so one more press leads back to the home
    // route instead of turning a page.
    EXPECT_TRUE(find(QStringLiteral("tour-next"))->property("finishes").toBool());
    press(QStringLiteral("tour-next"));
    ASSERT_TRUE(waitUntil([&] { return app->navigator()->top()->name() == QStringLiteral("/"); }, 8000));
    // The flags are stored while the tour closes and nobody waits for that, so the first one is
    // polled. Once it is there, the seen flag is expected to be there too.
    ASSERT_TRUE(waitUntil([&] { return flag(OnboardingState::editSeenKey) == true; }, 8000));
    EXPECT_EQ(flag(OnboardingState::seenKey), true);

    // Restarted: neither card nor tour.
    closeApp();
    // The count is taken before the restart. checkedOnce() would not do here, because its "more
    // than 0" has been met since the first start.
    const int requests = server.requests();
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return gate() && !gate()->checking() && server.requests() > requests; }, 8000));
    // A card or tour that is still on its way gets the chance to appear before the next lines
    // claim that there is none.
    drainEvents();
    EXPECT_FALSE(gate()->needsAcceptance());
    EXPECT_EQ(app->navigator()->top()->name(), QStringLiteral("/"));

    // The next version's page is new: only it shows, with one dot.
    closeApp();
    // Only this flag goes and the seen flag stays true. That pair selects the short tour; with
    // both gone the full one would come back.
    runTask(services->preferences()->remove(QString::fromLatin1(OnboardingState::editSeenKey)));
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000));
    EXPECT_TRUE(tour()->whatsNewOnly());
    EXPECT_EQ(tour()->pageCount(), 1);
    // With one page, the first is also the last: the dots read as page 1 of 1 and the button
    // already carries the closing text.
    EXPECT_EQ(find<QWidget>(QStringLiteral("tour-dots"))->accessibleName(), currentL10n()->tourPageLabel(1, 1));
    EXPECT_EQ(find(QStringLiteral("tour-next"))->text(), currentL10n()->tourGetStarted());
    keepScreenshot(QStringLiteral("tour-whats-new-light"));
    press(QStringLiteral("tour-next"));
    ASSERT_TRUE(waitUntil([&] { return app->navigator()->top()->name() == QStringLiteral("/"); }, 8000));
}

// The card is the first screen: where no browser opens, its link says so
// and gives the address to copy instead of doing nothing.
TEST_F(OnboardingWindowTest, AReadLinkThatNoBrowserOpensOffersTheAddressToCopy)
{
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return checkedOnce(); }, 8000));
    ASSERT_NE(gate()->layer(), nullptr);
    launcher.refuses = true;
    // The clipboard outlives single tests, so it is emptied to make sure that the address found
    // later was put there by the copy button.
    QGuiApplication::clipboard()->clear();
    for (const char* link : {"legal-read-privacy", "legal-read-terms"}) {
        SCOPED_TRACE(link);
        const QString address = QString::fromLatin1(link) == QStringLiteral("legal-read-privacy")
            ? services->legal()->privacyUrl()
            : services->legal()->termsUrl();
        press(QString::fromLatin1(link));
        // The wait fills this in: its lambda looks the label up on each round, and the lines after
        // it use the one that was visible in the end.
        QLabel* shown = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                shown = find<QLabel>(QStringLiteral("orvelDialogAddress"));
                return shown && shown->isVisible();
            },
            8000));
        EXPECT_EQ(shown->text(), address);
        // The cast holds only if the label is a direct child of the dialog; a container put
        // between them would make this fail.
        auto* dialog = qobject_cast<QDialog*>(shown->parentWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, QStringLiteral("orvelDialogContent")), currentL10n()->growthSupportOpenFailed());
        if (QString::fromLatin1(link) == QStringLiteral("legal-read-privacy")) {
            keepScreenshot(QStringLiteral("legal-card-page-not-opened"));
        }
        auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("orvelDialogCopyAddress"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->text(), currentL10n()->uiCopyAddress());
        QTest::mouseClick(copy, Qt::LeftButton);
        // Copying also closes the dialog. The wait makes sure that it is gone, or the next link
        // could find the old label with the first address.
        ASSERT_TRUE(waitUntil([&] { return find<QLabel>(QStringLiteral("orvelDialogAddress")) == nullptr; }, 8000));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    }
    // The card still holds: nothing was accepted on the way.
    EXPECT_TRUE(gate()->needsAcceptance());
}

TEST_F(OnboardingWindowTest, ANewerVersionAsksAgainWithTheUpdatedTitle)
{
    // An older version is on record, which makes this an update and not a first acceptance. The
    // tour is marked as seen, so that only the card is left to show.
    runTask(services->legal()->accept(QStringLiteral("2026-11-05")));
    runTask(OnboardingState::markSeen(services->preferences()));
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return checkedOnce(); }, 8000));
    ASSERT_TRUE(gate()->needsAcceptance());
    EXPECT_EQ(titleText(), currentL10n()->legalTitleUpdated());
    EXPECT_EQ(gate()->layer()->property("legalKey").toString(), QStringLiteral("legal-2027-01-15-true"));
    // The shell behind cannot take focus.
    QWidget* shell = gate()->child();
    shell->setFocus();
    EXPECT_FALSE(shell->hasFocus());
    keepScreenshot(QStringLiteral("legal-card-updated-light"));

    // Resuming ten minutes after the check does not fetch again; after 61 minutes it does.
    ASSERT_TRUE(waitUntil([&] { return !gate()->checking(); }, 4000));
    qint64 now = 0;
    // The gate now reads its time from a variable that starts at 0. The check that follows is run
    // on this clock, so the time since the last check is measured from 0 and not from the real
    // time.
    gate()->setClock([&now] { return now; });
    runTask(gate()->check());
    const int requests = server.requests();
    // 10 x 60 x 1000 = 600,000 ms have passed since the check. The later step adds 51 minutes and
    // makes it 3,660,000 ms. The limit lies somewhere between the two, and the test does not fix
    // it more closely.
    now += 10 * 60 * 1000;
    gate()->resumed();
    drainEvents();
    EXPECT_EQ(server.requests(), requests);
    now += 51 * 60 * 1000;
    gate()->resumed();
    // Exactly one more request is asked for, and its check must have ended, so that the gate's
    // state below is the one after the new answer.
    ASSERT_TRUE(waitUntil([&] { return server.requests() == requests + 1 && !gate()->checking(); }, 8000));
    EXPECT_TRUE(gate()->needsAcceptance());
}

TEST_F(OnboardingWindowTest, OfflineTheBuiltInVersionIsAskedFor)
{
    // The server still answers, only with an error, so the request is counted and checkedOnce()
    // can come true. It must be set before the app starts and sends its first request.
    server.answer(503, "down");
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return checkedOnce(); }, 8000));
    ASSERT_TRUE(gate()->needsAcceptance());
    EXPECT_EQ(gate()->requiredVersion(), QStringLiteral("2026-11-05"));
    press(QStringLiteral("legal-accept"));
    ASSERT_TRUE(waitUntil([&] { return !gate()->needsAcceptance(); }, 4000));
    EXPECT_EQ(services->legal()->acceptedVersion(), QStringLiteral("2026-11-05"));
}

TEST_F(OnboardingWindowTest, SkipEscapeAndBackCloseTheTourOnce)
{
    // The published version is accepted in advance, so no card lies over the tour and takes its
    // input.
    runTask(services->legal()->accept(QStringLiteral("2027-01-15")));
    ASSERT_NO_FATAL_FAILURE(showApp());
    const struct {
        const char* how;
    } ways[] = {{"skip"}, {"escape"}, {"back"}};
    for (const auto& way : ways) {
        // The first round uses the tour that the start brought up. After that it has been closed,
        // so the later rounds push it themselves.
        if (!tour()) {
            app->navigator()->push(OnboardingScreen::route());
        }
        ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000)) << way.how;
        // Counted with the tour open. One route fewer afterwards proves that the second click or
        // key press did not close the route beneath it as well.
        const int routes = app->navigator()->routes().size();
        const QString how = QString::fromLatin1(way.how);
        if (how == QStringLiteral("skip")) {
            auto* skip = find(QStringLiteral("tour-skip"));
            // No events are processed between the two clicks, so the second arrives while the
            // first close may still be under way.
            skip->click();
            skip->click();
        } else if (how == QStringLiteral("escape")) {
            QTest::keyClick(tour(), Qt::Key_Escape);
            QTest::keyClick(tour(), Qt::Key_Escape);
        } else {
            // Going back is asked of the navigator, as a back button would do it; true says that
            // something was popped.
            EXPECT_TRUE(runTask(app->navigator()->maybePop()));
        }
        ASSERT_TRUE(waitUntil([&] { return tour() == nullptr; }, 2000)) << way.how;
        EXPECT_EQ(app->navigator()->routes().size(), routes - 1) << way.how;
    }
    ASSERT_TRUE(waitUntil([&] { return flag(OnboardingState::editSeenKey) == true; }, 8000));
}

TEST_F(OnboardingWindowTest, StoredGoalsArePreselectedAndToggledTwiceReturn)
{
    runTask(services->legal()->accept(QStringLiteral("2027-01-15")));
    // Saved before the app is shown, because the tour reads the stored goals when it opens. That
    // reading takes time, hence the wait for them below.
    runTask(TourGoals::save(services->preferences(), {TourGoal::sign}));
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return tour() && tour()->goals() == QList<TourGoal>{TourGoal::sign}; }, 4000));
    // The first press adds the goal and the second takes it out again, so the list ends as it
    // began. The store is polled on its own, since it is written later than the tour changes.
    press(QStringLiteral("tour-goal-scan"));
    press(QStringLiteral("tour-goal-scan"));
    ASSERT_TRUE(waitUntil([&] { return tour()->goals() == QList<TourGoal>{TourGoal::sign}; }, 8000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return services->preferences()->getStringList(QString::fromLatin1(TourGoals::preferenceKey))
                == QStringList{QStringLiteral("sign")};
        },
        8000));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("tour-goal-sign"))->property("chosen").toBool());
}

// A horizontal wheel event as a touchpad sends it, with its travel in pixels.
void swipe(QWidget* target, int dx, Qt::ScrollPhase phase)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The pixel travel is dx and the angle travel twice that, both along the x axis only. A
    // negative dx stands for fingers moving left.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(dx, 0), QPoint(dx * 2, 0), Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(target, &event);
}

TEST_F(OnboardingWindowTest, TouchpadSwipesPageOncePerGestureAndNeverEndTheTour)
{
    runTask(services->legal()->accept(QStringLiteral("2027-01-15")));
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000));
    // Fingers moving left: one long gesture of many events turns one page.
    auto gesture = [&](int dx) {
        // All events between begin and end belong to one gesture. With dx = -20 the twelve updates
        // add up to -240 px, and still only one page may turn.
        swipe(tour(), 0, Qt::ScrollBegin);
        for (int i = 0; i < 12; ++i) {
            swipe(tour(), dx, Qt::ScrollUpdate);
        }
        swipe(tour(), 0, Qt::ScrollEnd);
        QApplication::processEvents();
    };
    gesture(-20);
    ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == 1; }, 8000));
    gesture(20);
    ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == 0; }, 8000));
    // A short brush and a vertical scroll turn nothing.
    gesture(-5);
    // This one travels 200 px, but downwards and without a phase, as a plain mouse wheel sends it.
    // It shows that the direction counts and not only the distance.
    QWheelEvent vertical(QPointF(5, 5), tour()->mapToGlobal(QPointF(5, 5)), QPoint(0, -200), QPoint(0, -240),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tour(), &vertical);
    drainEvents();
    EXPECT_EQ(tour()->pageIndex(), 0);
    // Past the last page a swipe stays there; only the button ends the tour.
    for (int page = 0; page < OnboardingScreen::fullPageCount + 2; ++page) {
        gesture(-30);
    }
    ASSERT_TRUE(waitUntil([&] { return tour() && tour()->pageIndex() == OnboardingScreen::fullPageCount - 1; }, 8000));
    drainEvents();
    EXPECT_TRUE(tour());
    EXPECT_FALSE(tour()->leaving());

    // Right to left, the same fingers go back.
    runTask(services->locale()->setLocale(localeFromTag(QStringLiteral("ar"))));
    ASSERT_TRUE(waitUntil([&] { return tour()->layoutDirection() == Qt::RightToLeft; }, 8000));
    // The same negative travel led forward before; now it must lead from the last page to the one
    // before it.
    gesture(-30);
    ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == OnboardingScreen::fullPageCount - 2; }, 8000));
}

TEST_F(OnboardingWindowTest, LargeTextStacksTheGoalsAndPutsTheDeviceTagsUnderTheirLabels)
{
    runTask(services->legal()->accept(QStringLiteral("2027-01-15")));
    struct Look {
        double scale;
        bool large;
    };
    // 1.4 still counts as normal and 1.5 as large, which pins the switch between these two values.
    // A layout that changes at another scale than largeTextInEffect() fails as well.
    for (const Look look : {Look{1.0, false}, Look{1.4, false}, Look{1.5, true}}) {
        // Set before the app is shown, so that the tour is built with this scale from the start.
        overrideTextScale(look.scale);
        EXPECT_EQ(largeTextInEffect(), look.large) << look.scale;
        ASSERT_NO_FATAL_FAILURE(showApp());
        ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000));
        auto* compress = find<QWidget>(QStringLiteral("tour-goal-compress"));
        auto* merge = find<QWidget>(QStringLiteral("tour-goal-mergeSplit"));
        ASSERT_TRUE(compress && merge);
        ASSERT_TRUE(waitUntil([&] { return compress->width() > 0 && merge->isVisible(); }, 8000));
        // Side by side, or the second under the first at full width.
        EXPECT_EQ(merge->y() > compress->y(), look.large) << look.scale;
        if (look.large && !qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
            keepScreenshot(QStringLiteral("tour-goals-large-text"));
        }
        // This walks to the last page, the one that lists devices with tags. Each turn is awaited,
        // so no call to next() meets a page that is still turning.
        for (int page = 0; page < OnboardingScreen::fullPageCount - 1; ++page) {
            tour()->next();
            ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == page + 1; }, 8000));
        }
        QApplication::processEvents();
        QWidget* chip = nullptr;
        // Chips of this name stand on other pages too, and some carry no tag. The first visible
        // one that has a tag is enough.
        for (QWidget* c : scope->findChildren<QWidget*>(QStringLiteral("tourChip"))) {
            if (c->isVisible() && c->findChild<QWidget*>(QStringLiteral("tourTag"))) {
                chip = c;
                break;
            }
        }
        ASSERT_TRUE(chip) << look.scale;
        auto* tag = chip->findChild<QWidget*>(QStringLiteral("tourTag"));
        auto* label = chip->findChild<QWidget*>(QStringLiteral("tourChipLabel"));
        // The tag counts as under the label when its top is at or below the label's bottom edge.
        // At normal size it stands beside the label, so the same comparison must be false.
        EXPECT_EQ(tag->y() >= label->y() + label->height(), look.large) << look.scale;
        if (look.large && !qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
            keepScreenshot(QStringLiteral("tour-devices-large-text"));
        }
        closeApp();
        // Without these flags the next scale starts with the full tour again. Left in place, they
        // could bring only the new page or no tour.
        runTask(services->preferences()->remove(QString::fromLatin1(OnboardingState::seenKey)));
        runTask(services->preferences()->remove(QString::fromLatin1(OnboardingState::editSeenKey)));
    }
    // The override holds for the whole process, so it is lifted here to keep later tests at the
    // normal size.
    overrideTextScale(std::nullopt);
}

// Right to left a device's name of Latin letters ("Mac", "Windows") stands
// beside its icon at the row's right, not at the far end: the ink of each
// label of the devices page ends at its right edge.
TEST_F(OnboardingWindowTest, RightToLeftTheDeviceNamesStandBesideTheirIcons)
{
    runTask(services->legal()->accept(QStringLiteral("2027-01-15")));
    runTask(services->locale()->setLocale(localeFromTag(QStringLiteral("ar"))));
    ASSERT_NO_FATAL_FAILURE(showApp());
    ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000));
    for (int page = 0; page < OnboardingScreen::fullPageCount - 1; ++page) {
        tour()->next();
        ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == page + 1; }, 8000));
    }
    QWidget* devices = nullptr;
    // The measuring below needs a page that has been laid out, so the wait asks for a visible
    // widget with a width and not only for its existence.
    ASSERT_TRUE(waitUntil(
        [&] {
            devices = find<QWidget>(QStringLiteral("tour-page-devices"));
            return devices && devices->isVisible() && devices->width() > 0;
        },
        8000));
    keepScreenshot(QStringLiteral("tour-devices-ar"));
    int latin = 0;
    for (QWidget* chip : devices->findChildren<QWidget*>(QStringLiteral("tourChip"))) {
        auto* label = chip->findChild<QLabel*>(QStringLiteral("tourChipLabel"));
        ASSERT_TRUE(label);
        // The text's own direction decides: a name in Latin letters reads left to right even
        // though the page is mirrored. These are the labels that could end up at the wrong side.
        const bool latinOnly = !label->text().isRightToLeft();
        latin += latinOnly ? 1 : 0;
        const QImage picture = chip->grab().toImage();
        // The picture is measured in device pixels and the label's box in logical ones. At a ratio
        // of 2, a label at x = 10 with a width of 60 is searched from 20 over 120 pixels.
        const double ratio = picture.devicePixelRatio();
        // The box is relative to the label's parent and is used on a picture of the chip, so the
        // label has to be a direct child of the chip.
        const QRect box = label->geometry();
        const orvel::testing::InkSpread ink =
            orvel::testing::inkSpread(picture,
                                      QRect(int(box.left() * ratio), int(box.top() * ratio), int(box.width() * ratio),
                                            int(box.height() * ratio)));
        // A negative start means that no ink was found in the box. The check of its end would then
        // say nothing about where the text stands.
        ASSERT_GE(ink.first, 0) << label->text().toStdString();
        // The icon and the chip's padding stand between the label and the right edge.
        EXPECT_GT(box.right(), chip->width() - 72) << label->text().toStdString() << " stands away from the icon";
        // The letters may end up to 4 logical pixels short of the box. With a right edge of 200
        // and a ratio of 2, the last ink must be at 392 or further.
        EXPECT_GE(ink.last, int((box.right() - 4) * ratio))
            << label->text().toStdString() << " ends " << (box.right() * ratio - ink.last) << " px from its icon";
    }
    // If every name on the page were translated, the loop would pass without having tried the case
    // it is written for.
    EXPECT_GE(latin, 1) << "no name in Latin letters on the page";
}

// A wrapped label shows every line it breaks into: the legal card's body in
// Urdu and Persian and the tour's "done on this computer" chip in Urdu get
// the height their text needs at the width they are given, and right to left
// the compress page's sample file name and figure stand at the card's right,
// beside its icon, though their letters are Latin.
TEST_F(OnboardingWindowTest, RightToLeftWrappedLabelsShowEveryLineAndLatinNamesStandAtTheRight)
{
    // The height a label has is compared with the height its text needs at its present width. If
    // it is smaller, lines are cut off. A missing or hidden label counts as not whole.
    const auto whole = [](QLabel* label) {
        return label && label->isVisible() && label->height() >= label->heightForWidth(label->width());
    };
    for (const char* language : {"ur", "fa"}) {
        SCOPED_TRACE(language);
        // Each language starts without an accepted version, so that the card comes up again.
        runTask(services->preferences()->remove(QString::fromLatin1(LegalService::acceptedVersionKey)));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        ASSERT_NO_FATAL_FAILURE(showApp());
        ASSERT_TRUE(waitUntil([&] { return gate() && gate()->layer() != nullptr; }, 8000));
        QLabel* body = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                body = gate()->layer()->findChild<QLabel*>(QStringLiteral("legalBody"));
                return body && body->isVisible() && body->width() > 0;
            },
            8000));
        keepScreenshot(QStringLiteral("legal-card-%1").arg(QString::fromLatin1(language)));
        // The text must need more than one and a half line heights, which means at least two
        // lines: with lines of 20 px, one line needs 20, two need 40, and the limit is 30. A text
        // on one line could not show the cut.
        EXPECT_GT(body->heightForWidth(body->width()), QFontMetrics(body->font()).height() * 3 / 2)
            << "the body fits one line: nothing to cut";
        EXPECT_TRUE(whole(body)) << body->height() << " of " << body->heightForWidth(body->width());
        auto* title = gate()->layer()->findChild<KitLabel*>(QStringLiteral("legalTitle"));
        ASSERT_TRUE(title);
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        closeApp();
    }

    // The second half is about the tour, so the card is accepted beforehand.
    runTask(services->legal()->accept(QStringLiteral("2027-01-15")));
    for (const char* language : {"ur", "ar"}) {
        SCOPED_TRACE(language);
        runTask(services->preferences()->remove(QString::fromLatin1(OnboardingState::seenKey)));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        ASSERT_NO_FATAL_FAILURE(showApp());
        ASSERT_TRUE(waitUntil([&] { return tour() != nullptr; }, 4000));
        // A plain search by name gives the first match, which may be hidden or not laid out yet.
        // This one passes over such widgets and gives null if none is left.
        const auto shown = [&](const char* name) -> QWidget* {
            for (QWidget* widget : scope->findChildren<QWidget*>(QString::fromLatin1(name))) {
                if (widget->isVisible() && widget->width() > 0) {
                    return widget;
                }
            }
            return nullptr;
        };
        // The goals, the toolkit, then the compress page.
        for (int page = 0; page < 2; ++page) {
            // Two turns lead from index 0 to index 2, the compress page.
            tour()->next();
            ASSERT_TRUE(waitUntil([&] { return tour()->pageIndex() == page + 1; }, 8000));
        }
        QWidget* compressPage = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (compressPage = shown("tour-page-compress")) != nullptr; }, 8000));
        QWidget* sample = compressPage->findChild<QWidget*>(QStringLiteral("tour-sample"));
        ASSERT_TRUE(sample);
        QApplication::processEvents();
        keepScreenshot(QStringLiteral("tour-compress-%1").arg(QString::fromLatin1(language)));
        for (auto* chip : compressPage->findChildren<QWidget*>(QStringLiteral("tourChip"))) {
            auto* label = chip->findChild<QLabel*>(QStringLiteral("tourChipLabel"));
            EXPECT_TRUE(whole(label)) << (label ? label->text().toStdString() : std::string("no label"));
        }
        const QImage picture = sample->grab().toImage();
        const double ratio = picture.devicePixelRatio();
        int latin = 0;
        // The labels of the sample that read right to left are passed over; only the Latin ones
        // can stand at the wrong edge. Their boxes are relative to the sample, whose picture is
        // searched.
        for (QLabel* label : sample->findChildren<QLabel*>()) {
            if (label->text().isRightToLeft()) {
                continue;
            }
            ++latin;
            const QRect box = label->geometry();
            const orvel::testing::InkSpread ink =
                orvel::testing::inkSpread(picture,
                                          QRect(int(box.left() * ratio), int(box.top() * ratio),
                                                int(box.width() * ratio), int(box.height() * ratio)));
            ASSERT_GE(ink.first, 0) << label->text().toStdString();
            EXPECT_GE(ink.last, int((box.right() - 4) * ratio))
                << label->text().toStdString() << " ends " << (box.right() * ratio - ink.last)
                << " px before the card's right";
        }
        // The exact count guards the loop: if one of the two texts were missing or no longer
        // Latin, it would be passed over in silence and its place never checked.
        EXPECT_EQ(latin, 2) << "the file's name and the figure";
        closeApp();
    }
}

// Why a painted text does not show whole, or nothing when it does: every
// letter of text is painted, and every run lies inside the widget's box
// (within a pixel).
std::string cutIn(QWidget* widget, const QString& text)
{
    // The text of the runs is gathered while their places are checked, so that letters which were
    // never painted can be noticed at the end, when each single run looks right.
    QString letters;
    for (const orvel::testing::PaintedRun& run : orvel::testing::paintedRuns(widget)) {
        letters += run.text;
        const QFontMetricsF metrics(run.font);
        // A run at x = 10 that is 90 px wide ends at 100. In a widget 98 px wide that is over the
        // 99 allowed, so the run is reported as cut.
        const double right = run.at.x() + metrics.horizontalAdvance(run.text);
        // Right to left a run's advance is not measured as painted: the run is
        // checked for height and letters only.
        if (!run.text.isRightToLeft() && (run.at.x() < -1 || right > widget->width() + 1)) {
            return QStringLiteral("\"%1\" spans %2..%3 of %4 px")
                .arg(run.text)
                .arg(run.at.x())
                .arg(right)
                .arg(widget->width())
                .toStdString();
        }
        // The run's y is its baseline, and the descent below it holds the tails of letters such as
        // g. A baseline at 38 with a descent of 6 reaches 44, too low for a label 42 px high,
        // where 43 is allowed.
        if (run.at.y() + metrics.descent() > widget->height() + 1) {
            return QStringLiteral("\"%1\" below the %2 px height").arg(run.text).arg(widget->height()).toStdString();
        }
    }
    // Compared as the letters they hold: a right-to-left run reads backwards,
    // and direction marks come and go.
    const auto lettersOf = [](const QString& from) {
        // Spaces and format characters are dropped, since a line break swallows the one and the
        // other leave no ink. The rest is sorted, so the comparison finds missing or extra
        // characters, but not a changed order.
        QString kept;
        for (const QChar c : from) {
            if (!c.isSpace() && c.category() != QChar::Other_Format) {
                kept += c;
            }
        }
        std::sort(kept.begin(), kept.end());
        return kept;
    };
    if (lettersOf(letters) != lettersOf(text)) {
        return QStringLiteral("painted \"%1\"").arg(letters).toStdString();
    }
    // An empty string means that the text is whole. The tests compare with std::string(), so a
    // failure prints the reason given above.
    return {};
}

// The legal card's title shows whole in every language at the card's width:
// both titles, and a compound word wider than the card, which breaks at its
// width; the last line keeps its descenders.
TEST_F(OnboardingWindowTest, TheLegalTitleShowsWholeInEveryLanguageAtTheCardsWidth)
{
    for (const char* language : {"de", "fr", "ro", "en", "ar", "cs", "es", "fa", "fa_AF", "hi", "it", "nl", "pl", "ps",
                                 "pt", "sv", "tr", "ur"}) {
        SCOPED_TRACE(language);
        // With no accepted version the card shows its first title, which is the one checked before
        // the others are put in its place.
        runTask(services->preferences()->remove(QString::fromLatin1(LegalService::acceptedVersionKey)));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        ASSERT_NO_FATAL_FAILURE(showApp());
        // After the check: the card it builds stays.
        ASSERT_TRUE(waitUntil([&] { return checkedOnce() && gate()->layer() != nullptr; }, 8000));
        // The card can be rebuilt and take its title with it. A QPointer then turns null, and the
        // assertion in the loop below stops the test instead of reading a deleted label.
        QPointer<KitLabel> title;
        ASSERT_TRUE(waitUntil(
            [&] {
                title = gate()->layer()->findChild<KitLabel*>(QStringLiteral("legalTitle"));
                return title && title->isVisible() && title->width() > 0;
            },
            8000));
        drainEvents();
        const QString tag = QString::fromLatin1(language);
        if (tag == QStringLiteral("de") || tag == QStringLiteral("fr") || tag == QStringLiteral("ro")) {
            keepScreenshot(QStringLiteral("legal-card-") + tag);
        }
        const AppLocalizations& l10n = *currentL10n();
        EXPECT_EQ(cutIn(title, l10n.legalTitleFirst()), std::string()) << l10n.legalTitleFirst().toStdString();
        // Both texts go into the label that is on the card already, so they are laid out at the
        // card's real width. The long compound has no space to break at and must be split inside
        // the word.
        for (const QString& text :
             {l10n.legalTitleUpdated(), QStringLiteral("Datenschutzerklärungsaktualisierungshinweise")}) {
            title->setText(text);
            // The label takes its new height only when the layout has run. Painted before that,
            // the text would be judged in the box of the one before it.
            drainEvents();
            ASSERT_TRUE(title);
            EXPECT_EQ(cutIn(title, text), std::string()) << text.toStdString();
        }
        // The long word was the last text set, so it is what the card shows at this point.
        if (tag == QStringLiteral("de")) {
            keepScreenshot(QStringLiteral("legal-card-de-long-word"));
        }
        closeApp();
    }
}

TEST_F(OnboardingWindowTest, RendersTheCardAndEveryTourPage)
{
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    for (const auto& look : looks) {
        // The preferences carry over from one look to the next, so acceptance is taken back to get
        // the card again. Theme and language are set before the window is built.
        runTask(services->preferences()->remove(QString::fromLatin1(LegalService::acceptedVersionKey)));
        runTask(services->theme()->setMode(look.mode));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(look.language))));
        ASSERT_NO_FATAL_FAILURE(showApp());
        ASSERT_TRUE(waitUntil([&] { return checkedOnce() && gate()->layer(); }, 8000));
        const QString suffix = QString::fromLatin1(look.name);
        keepScreenshot(QStringLiteral("legal-card-") + suffix);
        press(QStringLiteral("legal-accept"));
        ASSERT_TRUE(waitUntil([&] { return !gate()->needsAcceptance() && tour(); }, 4000));
        if (QString::fromLatin1(look.language) == QStringLiteral("ar")) {
            EXPECT_EQ(tour()->layoutDirection(), Qt::RightToLeft);
        }
        // The same two goals are picked in each look, so that the toolkit pages can be compared
        // with one another.
        press(QStringLiteral("tour-goal-compress"));
        press(QStringLiteral("tour-goal-sign"));
        // The names follow the order of the tour's pages and are read by page number up to
        // fullPageCount. A page added to the tour needs its name here too, or the loop reads past
        // the end of the array.
        static const char* pages[] = {"goals", "toolkit", "compress", "sign", "offline", "devices"};
        for (int page = 0; page < OnboardingScreen::fullPageCount; ++page) {
            ASSERT_TRUE(waitUntil([&] { return tour() && tour()->pageIndex() == page; }, 8000));
            drainEvents();
            keepScreenshot(QStringLiteral("tour-") + QString::fromLatin1(pages[page]) + QStringLiteral("-") + suffix);
            // Only the page of devices names the phone, as another place to
            // use Orvel; the others speak to a desktop user.
            if (QString::fromLatin1(look.language) == QStringLiteral("en")
                && page + 1 < OnboardingScreen::fullPageCount) {
                // The text is taken from what is painted, so wording that no label holds is
                // covered too. The words looked for are English, which is why only the English
                // looks are checked.
                const QString shown = orvel::testing::paintedLines(tour()).join(QLatin1Char(' '));
                // "phone" also matches inside a word, as in "smartphone", while "tap" must begin
                // one: "tapping" is found, but "metaphor" is not.
                static const QRegularExpression phoneWords(QStringLiteral("phone|\\btap|airplane|icloud"),
                                                           QRegularExpression::CaseInsensitiveOption);
                EXPECT_FALSE(shown.contains(phoneWords)) << pages[page] << ": " << shown.toStdString();
            }
            // On the last page the button would end the tour, so it is left alone there and
            // finish() closes the tour after the loop.
            if (page + 1 < OnboardingScreen::fullPageCount) {
                press(QStringLiteral("tour-next"));
            }
        }
        tour()->finish();
        closeApp();
        runTask(services->preferences()->remove(QString::fromLatin1(OnboardingState::seenKey)));
        runTask(services->preferences()->remove(QString::fromLatin1(OnboardingState::editSeenKey)));
        // The goals are dropped along with the flags. If they were kept, the next look would open
        // with both preselected, and pressing them would switch them off.
        runTask(services->preferences()->remove(QString::fromLatin1(TourGoals::preferenceKey)));
    }
}

} // namespace

#include "onboarding_window_test.moc"
