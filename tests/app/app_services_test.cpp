/*
 * Exercises the AppServices registry: how it is wired, how it loads stored state, how it limits
 * slow loads, and how it behaves when deleted in mid-work. Most tests build a registry over a
 * temporary folder and closed network addresses, drive its coroutines with runTask, then read the
 * result from the services it holds. State from an earlier run is written to the preferences
 * folder before the registry is built. Two smaller groups check which addresses AuthService
 * accepts and how a widget finds its registry through AppScope.
 */
#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "core/preference_store.h"
#include "core/programming_error.h"
#include "core/theme_controller.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/account/auth_service.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_provider.h"
#include "services/jobs/job_manager.h"
#include "services/library/documents_service.h"
#include "services/library/shared_documents_service.h"
#include "services/office/office_preview_service.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/connectivity_service.h"
#include "services/platform/crash_reporter.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/legal_service.h"
#include "services/platform/tool_usage_service.h"
#include "services/platform/usage_events.h"
#include "services/signing/notifications_service.h"

#include "support/image_pdf_fixture.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvel;
using namespace std::chrono_literals;

namespace {

class AppServicesTest : public orvel::testing::TempDirTest {
protected:
    // The limit is the time guarded allows a load; tests of time-outs pass 50ms so that they need
    // not wait out the default of eight seconds.
    AppServicesOptions options(std::chrono::milliseconds limit = 8000ms) const
    {
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        // The slash is added on purpose: the graph test expects backendUrl() to come back without
        // it.
        o.backendUrl = orvel::testing::closedBackendUrl() + QLatin1Char('/');
        o.legalDomain = orvel::testing::closedLegalDomain();
        o.loadLimit = limit;
        return o;
    }

    // Writes preferences the way an earlier run left them.
    void storePreferences(const std::function<QCoro::Task<void>(PreferenceStore*)>& write) const
    {
        // The store lives only inside this helper, and flush is run to its end before it goes, so
        // the registry built afterwards reads finished preferences.
        PreferenceStore store(path(QStringLiteral("private")));
        orvel::testing::runTask(write(&store));
        orvel::testing::runTask(store.flush());
    }
};

// The flag is written when the timer fires, even if the caller has stopped waiting, so the bool
// must outlive the task.
QCoro::Task<void> sleepThen(std::chrono::milliseconds delay, bool* finished)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    *finished = true;
}

// The co_return is never reached, but it makes this a coroutine. Without it the exception would be
// thrown at the call itself, before guarded received a task.
QCoro::Task<void> failing()
{
    throw std::runtime_error("load broke");
    co_return;
}

// The flag is set just before the throw, so a test can tell that the late failure has come and
// then look for its report.
QCoro::Task<void> failingAfter(std::chrono::milliseconds delay, bool* throwing)
{
    bool slept = false;
    co_await sleepThen(delay, &slept);
    *throwing = true;
    throw std::runtime_error("late load broke");
}

} // namespace

TEST_F(AppServicesTest, GraphIsCompleteAndWiredWithoutInputOrOutput)
{
    AppServices services(options());
    // Building the graph must leave the disk alone: no preferences file appears, and theme and
    // locale still have their defaults.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("private/preferences.json"))));
    EXPECT_EQ(services.theme()->mode(), ThemeMode::system);
    EXPECT_FALSE(services.locale()->locale());
    EXPECT_EQ(services.backendUrl(), orvel::testing::closedBackendUrl());
    // 200 MiB, that is 200 * 1024 * 1024 bytes.
    EXPECT_EQ(services.officePreview()->cacheLimit(), 209715200);
    EXPECT_EQ(services.incomingView()->channel(), QStringLiteral("orvel/viewer"));
    ASSERT_EQ(services.cloudProviders().size(), 3);
    EXPECT_EQ(services.cloudProviders()[0]->id(), QStringLiteral("google_drive"));
    EXPECT_EQ(services.cloudProviders()[2]->id(), QStringLiteral("dropbox"));
    // The backup service must work on the same providers, in the same order, as the registry
    // lists.
    EXPECT_EQ(services.cloud()->providers(), services.cloudProviders());
    // Hooks set by the graph.
    services.incomingView()->onOpened(QStringLiteral("/a.pdf"), QStringLiteral("content://x"));
    services.incomingView()->onOpened(QStringLiteral("/b.pdf"), QStringLiteral("file:///b.pdf"));
    orvel::testing::runTask(services.documents()->load());
    ASSERT_EQ(services.documents()->recentEntries().size(), 1);
    EXPECT_EQ(services.documents()->recentEntries().first().location, QStringLiteral("content://x"));
    // The hook itself is checked first, and the assertion ends the test if it is unset; only then
    // is it called, and it reports no user.
    ASSERT_TRUE(services.shared()->currentUser);
    EXPECT_FALSE(services.shared()->currentUser());
}

TEST_F(AppServicesTest, InitializeLoadsStoredStateAndSetsUpStorage)
{
    storePreferences([](PreferenceStore* store) -> QCoro::Task<void> {
        co_await store->setString(QString::fromLatin1(ThemeController::preferenceKey), QStringLiteral("dark"));
        co_await store->setString(QString::fromLatin1(LocaleController::preferenceKey), QStringLiteral("fa_AF"));
        co_await store->setString(QString::fromLatin1(JobManager::historyKey), QStringLiteral("{not json"));
    });
    AppServices services(options());
    // Counted from before initialize, so the single change expected below is the one the restore
    // makes.
    int cloudChanges = 0;
    QObject::connect(services.cloud(), &CloudBackupService::changed, [&] { ++cloudChanges; });
    orvel::testing::runTask(services.initialize());
    EXPECT_EQ(services.theme()->mode(), ThemeMode::dark);
    ASSERT_TRUE(services.locale()->locale());
    EXPECT_EQ(localeTag(*services.locale()->locale()), QStringLiteral("fa_AF"));
    EXPECT_TRUE(services.storage()->isInitialized());
    EXPECT_TRUE(QFileInfo(services.storage()->libraryRoot()).isDir());
    EXPECT_TRUE(services.toolUsage()->loaded());
    // An unreadable job history does not stop the cloud restore after it.
    EXPECT_EQ(cloudChanges, 1);
    EXPECT_TRUE(services.cloud()->automatic());
    EXPECT_FALSE(services.cloud()->wifiOnly());
}

TEST_F(AppServicesTest, GuardedReportsFailuresAndTimeOutsWithoutCancelling)
{
    AppServices services(options(50ms));
    // The load writes here after guarded has returned, so the test must wait for it before this
    // variable goes out of scope.
    bool slowFinished = false;
    // The load needs 300ms and the limit is 50ms, so guarded returns first, with the flag still
    // false and one non-fatal report that carries the label "slow".
    orvel::testing::runTask(services.guarded(sleepThen(300ms, &slowFinished), true, QStringLiteral("slow")));
    EXPECT_FALSE(slowFinished);
    ASSERT_EQ(services.crashReporter()->reports().size(), 1);
    EXPECT_FALSE(services.crashReporter()->reports()[0].fatal);
    EXPECT_EQ(services.crashReporter()->reports()[0].stack, QStringLiteral("slow"));
    // Not cancelled: the load finishes later all the same.
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return slowFinished; }, 2000));

    // This load fails at once, well inside the limit; the report carries the exception's own text.
    orvel::testing::runTask(services.guarded(failing(), true, QStringLiteral("broken")));
    ASSERT_EQ(services.crashReporter()->reports().size(), 2);
    EXPECT_EQ(services.crashReporter()->reports()[1].error, QStringLiteral("load broke"));

    // Without a limit a slow load is simply awaited.
    bool unlimitedFinished = false;
    // 120ms is past the 50ms limit, but false switches the limit off, so the load completes and
    // the count stays at 2.
    orvel::testing::runTask(services.guarded(sleepThen(120ms, &unlimitedFinished), false, QStringLiteral("storage")));
    EXPECT_TRUE(unlimitedFinished);
    EXPECT_EQ(services.crashReporter()->reports().size(), 2);
}

TEST_F(AppServicesTest, GraphHoldsTheRealPdfService)
{
    AppServices services(options());
    orvel::testing::runTask(services.initialize());
    ASSERT_NE(services.pdf(), nullptr);
    // The PDF service has to share the registry's own storage and image services, not hold
    // separate ones; hence the comparison of pointers.
    EXPECT_EQ(services.pdf()->storage(), services.storage());
    EXPECT_EQ(services.pdf()->images(), services.images());
    const QString input = path(QStringLiteral("two.pdf"));
    orvel::testing::writeFileBytes(input, orvel::testing::photoPdf(2, 3, 200, 280));
    EXPECT_EQ(orvel::testing::runTask(services.pdf()->inspect(input)).pageCount, 2);
}

TEST_F(AppServicesTest, LocaleReportValues)
{
    struct Case {
        std::optional<Locale> chosen;
        QLocale device;
        QString expected;
    };
    // Without a choice the device's locale is reported behind "device:". A chosen locale wins over
    // the device and has no prefix, and one without a country is just its language.
    const Case cases[] = {
        {std::nullopt, QLocale(QLocale::German, QLocale::Germany), QStringLiteral("device:de_DE")},
        {Locale(QStringLiteral("fa"), QStringLiteral("AF")), QLocale(QLocale::German, QLocale::Germany),
         QStringLiteral("fa_AF")},
        {Locale(QStringLiteral("ar")), QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("ar")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppServices::localeReportValue(c.chosen, c.device), c.expected);
    }
}

TEST_F(AppServicesTest, BackgroundServicesStartOnce)
{
    AppServices services(options());
    EXPECT_FALSE(services.connectivity()->initialized());
    services.startBackgroundServices();
    // The second call must change nothing: the refresh count below would be 2 if it started the
    // services again.
    services.startBackgroundServices();
    EXPECT_TRUE(services.backgroundServicesStarted());
    EXPECT_TRUE(services.connectivity()->initialized());
    EXPECT_EQ(services.notifications()->refreshes(), 1);
}

TEST_F(AppServicesTest, TelemetryNotAllowedSwitchesBothCollectorsOff)
{
    AppServices services(options());
    orvel::testing::runTask(services.applyTelemetry());
    EXPECT_EQ(services.firebase()->collection(), false);
    EXPECT_FALSE(services.meta()->collection());
    // Usage counts were missing and the terms never accepted: stored as on.
    EXPECT_EQ(services.preferences()->getBool(QString::fromLatin1(usageCountsKey)), true);
}

// The folder is new, so this counts as a first installation: it is marked as seen at once, while
// its event stays pending.
TEST_F(AppServicesTest, StartupEventMarksAFirstInstallation)
{
    AppServices services(options());
    orvel::testing::runTask(services.events()->logStartup());
    EXPECT_EQ(services.preferences()->getBool(QString::fromLatin1(installSeenKey)), true);
    // Terms never accepted: the installation event waits.
    EXPECT_EQ(services.preferences()->getBool(QString::fromLatin1(installPendingKey)), true);
}

TEST(AuthServiceTest, OnlyBareHttpsAddressesBuild)
{
    struct Case {
        const char* url;
        const char* expected; // nullptr: refused
    };
    // Trailing slashes are cut, while a port or a path is kept. Plain http, the placeholder host,
    // a fragment, a query, a user name and an empty address are refused.
    const Case cases[] = {
        {"https://api.example.test", "https://api.example.test"},
        {"https://api.example.test///", "https://api.example.test"},
        {"https://api.example.test:8443/", "https://api.example.test:8443"},
        {"http://api.example.test", nullptr},
        {"https://api.example.test/v1/", "https://api.example.test/v1"},
        {"https://YOUR-ORVEL-SERVICE.example", nullptr},
        {"https://api.example.test#top", nullptr},
        {"https://api.example.test?x=1", nullptr},
        {"https://user@api.example.test", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        if (c.expected) {
            EXPECT_EQ(AuthService(QString::fromLatin1(c.url)).baseUrl(), QString::fromLatin1(c.expected)) << c.url;
        } else {
            EXPECT_THROW(AuthService(QString::fromLatin1(c.url)), ProgrammingError) << c.url;
        }
    }
    // Leaving the address out is allowed, although passing an empty one throws.
    EXPECT_NO_THROW(AuthService());
}

TEST_F(AppServicesTest, ScopeLookupFromViewsAndOutside)
{
    AppServices services(options());
    auto* child = new QWidget;
    auto* inner = new QWidget(child);
    // Declared after the registry, so it is destroyed first and never holds a pointer to a dead
    // one.
    AppScope scope(&services, child);
    // inner is not handed to the scope itself; it is found through child, its parent.
    EXPECT_EQ(&AppScope::of(inner), &services);
    EXPECT_EQ(&AppScope::of(&scope), &services);
    QWidget outside;
    EXPECT_THROW(AppScope::of(&outside), ProgrammingError);
}

TEST_F(AppServicesTest, ALoadThatTimesOutAndThenFailsIsReportedOnceAndNotFatal)
{
    // The limit passes at 50ms and the load fails at 200ms, so guarded has already reported the
    // time-out when the exception comes.
    AppServices services(options(50ms));
    // As at start-up: failures of tasks nobody awaits are fatal reports.
    AppServices* reporter = &services;
    // If the late failure counted as one nobody awaits, this reporter would add a second, fatal
    // report, which the checks at the end would catch.
    setTaskFailureReporter(
        [reporter](std::exception_ptr error, const QString& context) { reporter->reportError(error, context, true); });
    bool lateFailure = false;
    orvel::testing::runTask(services.guarded(failingAfter(200ms, &lateFailure), true, QStringLiteral("late")));
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return lateFailure; }, 10000));
    QCoreApplication::processEvents(); // lets a report of the late failure, if any, arrive
    // The reporter is global and points at this test's registry, so it is cleared before the
    // assertion that could leave the test early.
    setTaskFailureReporter({});
    ASSERT_EQ(services.crashReporter()->reports().size(), 1);
    EXPECT_FALSE(services.crashReporter()->reports()[0].fatal);
    EXPECT_EQ(services.crashReporter()->reports()[0].stack, QStringLiteral("late"));
}

// The registry can be deleted whatever it has under way: each step that
// resumes after it finds its service gone and ends, touching nothing freed.
TEST_F(AppServicesTest, TheRegistryCanBeDeletedWhateverItHasUnderWay)
{
    struct Case {
        const char* name;
        // A user who counts usage, accepted the terms and has an installation
        // event due; else a first start, nothing stored.
        bool counting;
        // Whether initialize() has run to its end before the step under test begins.
        bool initialized;
        std::function<QCoro::Task<void>(AppServices&)> start;
    };
    const auto initialize = [](AppServices& s) { return s.initialize(); };
    const QList<Case> cases = {
        {"loading its state", true, false, initialize},
        {"loading its state at a first start", false, false, initialize},
        {"marking a first start", true, true, [](AppServices& s) { return s.events()->logStartup(); }},
        {"with its posts held", true, true,
         [](AppServices& s) {
             // With posts held, the event logged next is still waiting when the registry is
             // deleted.
             s.events()->holdPosts();
             return s.events()->log(QStringLiteral("tool_opened"));
         }},
        {"applying the telemetry consent", true, true, [](AppServices& s) { return s.applyTelemetry(); }},
        {"starting its background services", true, true,
         [](AppServices& s) -> QCoro::Task<void> {
             // This task is finished as soon as it returns; what the row tests is the work the
             // services have left running behind it.
             s.startBackgroundServices();
             co_return;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool counting = c.counting;
        storePreferences([counting](PreferenceStore* store) -> QCoro::Task<void> {
            // The rows share one preferences folder, so each clears what the one before it stored.
            co_await store->clear();
            if (counting) {
                co_await store->setString(QString::fromLatin1(LegalService::acceptedVersionKey),
                                          LegalService::lowestVersion);
                co_await store->setBool(QString::fromLatin1(usageCountsKey), true);
                co_await store->setBool(QString::fromLatin1(installPendingKey), true);
            }
        });
        auto services = std::make_unique<AppServices>(options());
        if (c.initialized) {
            orvel::testing::runTask(services->initialize());
        }
        // A QCoro task starts running at the call and returns at its first suspension, so the step
        // is part-way through when the next line deletes the registry.
        QCoro::Task<void> task = c.start(*services);
        services.reset();
        // The task must still come to an end by itself; a step left waiting for a deleted service
        // would run into the time-out.
        EXPECT_TRUE(orvel::testing::waitUntil([&task] { return task.isReady(); }));
        // Lets events already queued run now, so that trouble they cause shows up under this row's
        // name.
        orvel::testing::drainEvents();
    }
}
