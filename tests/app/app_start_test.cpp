#include "app_start.h"
#include "core/operation_error.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/library/library_service.h"
#include "services/platform/connectivity_service.h"
#include "services/platform/legal_service.h"
#include "services/platform/usage_events.h"
#include "services/plugins/incoming_files_plugin.h"
#include "ui/licence_registry.h"

#include "support/account/test_https_server.h"
#include "support/fresh_process.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmapCache>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace orvel;

namespace {

QStringList registeredFamilies(const QStringList& families)
{
    const QStringList known = QFontDatabase::families();
    QStringList found;
    for (const QString& family : families) {
        if (known.contains(family)) {
            found << family;
        }
    }
    return found;
}

// The host's side of a file named on the command line: handed to the first
// receiver at once. What is registered just after the hand-over is kept.
class FileHandedAtStart : public QObject, public IncomingFilesPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::IncomingFilesPlugin)
public:
    void setReceiver(std::function<void(QStringList)> receiver) override
    {
        if (receiver && !file.isEmpty()) {
            receiver({std::exchange(file, QString())});
            familiesAfterHandOver = registeredFamilies(families);
            handedOver = true;
        }
    }
    QString file;
    QStringList families;
    QStringList familiesAfterHandOver;
    bool handedOver = false;
};

class AppStartTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override { LicenceRegistry::clearForTests(); }
    void TearDown() override
    {
        // The window first (it reaches the services), then the services
        // with whatever they still have under way.
        root.reset();
        services.reset();
        LicenceRegistry::clearForTests();
        qunsetenv("ORVEL_ASSETS");
        qApp->setStyleSheet(QString());
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    StartupOptions options()
    {
        StartupOptions o;
        o.setRootView = [this](QWidget* view) { root.reset(view); };
        const QString base = tempDir.path();
        o.servicesOptions = [base] {
            AppServicesOptions s;
            s.preferencesFolder = QDir(base).filePath(QStringLiteral("private"));
            s.folders = StorageFolders::under(base);
            s.backendUrl = orvel::testing::closedBackendUrl();
            s.legalDomain = orvel::testing::closedLegalDomain();
            return s;
        };
        o.onServices = [this](std::unique_ptr<AppServices> s) { services = std::move(s); };
        return o;
    }

    std::unique_ptr<AppServices> services;
    std::unique_ptr<QWidget> root;
};

} // namespace

TEST_F(AppStartTest, UnsupportedPlatformShowsOnlyTheNoticeAndTouchesNothing)
{
    StartupOptions o = options();
    o.platformSupported = false;
    orvel::testing::runTask(startApplication(o));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(services, nullptr);
    EXPECT_EQ(root->findChild<QLabel*>()->text(), QStringLiteral("Orvel currently supports Android and iOS."));
    EXPECT_TRUE(QDir(tempDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(QPixmapCache::cacheLimit(), 40960); // KiB, 40 MiB
}

TEST_F(AppStartTest, RootViewAfterLoadingAndBackgroundServicesAfterTheFirstFrame)
{
    EXPECT_TRUE(isSupportedPlatform());
    orvel::testing::runTask(startApplication(options()));
    ASSERT_NE(services, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(services->storage()->isInitialized());
    EXPECT_EQ(&AppScope::of(root.get()), services.get());
    // The recent files are listed while the root view waits for its frame.
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return services->library()->hasRecentListedAhead(); }, 3000));
    // Not before the root view is on screen.
    QApplication::processEvents();
    EXPECT_FALSE(services->backgroundServicesStarted());
    root->resize(800, 500);
    // The host paints the first frame off screen before it shows the window:
    // that frame is not on screen yet.
    EXPECT_FALSE(root->grab().isNull());
    QApplication::processEvents();
    EXPECT_FALSE(services->backgroundServicesStarted());
    root->show();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return services->backgroundServicesStarted(); }, 3000));
    EXPECT_TRUE(services->connectivity()->initialized());
    // Taken by the home, or dropped: a later home lists the files itself.
    EXPECT_FALSE(services->library()->hasRecentListedAhead());
    root.reset();
}

// The window's first frame waits only for the faces it draws with (the
// host's off-screen paint of it included); the rest are registered once that
// frame is on screen, with the background services.
TEST_F(AppStartTest, TheFirstFrameWaitsOnlyForItsFacesAndTheRestFollowIt)
{
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    const QStringList later = {QStringLiteral("BricolageGrotesque"), QStringLiteral("MarkupLora"),
                               QStringLiteral("MarkupCaveat")};
    const auto registered = registeredFamilies;
    orvel::testing::runTask(startApplication(options()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(registered({QStringLiteral("MarkupInter"), QStringLiteral("JetBrainsMono")}).size(), 2);
    EXPECT_EQ(registered(later), QStringList());
    root->resize(800, 500);
    EXPECT_FALSE(root->grab().isNull());
    QApplication::processEvents();
    EXPECT_EQ(registered(later), QStringList());
    root->show();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return services->backgroundServicesStarted(); }, 3000));
    EXPECT_EQ(registered(later), later);
    root.reset();
}

// A file handed in at start can open its screen before the first frame's
// callback has registered the faces that frame did not draw with.
TEST_F(AppStartTest, AFileHandedInAtStartFindsEveryFaceForItsScreen)
{
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    const QString file = path(QStringLiteral("handed.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("handed in\n");
    }
    // The plugins outlive the services, which the tear-down deletes.
    static FileHandedAtStart handed;
    handed.file = file;
    handed.families = {QStringLiteral("BricolageGrotesque"), QStringLiteral("MarkupLora"),
                       QStringLiteral("MarkupCaveat")};
    static PluginRegistry plugins;
    plugins.registerPlugin(QString::fromLatin1(IncomingFilesPlugin::channel), &handed);
    StartupOptions o = options();
    const auto defaults = o.servicesOptions;
    o.servicesOptions = [defaults] {
        AppServicesOptions s = defaults();
        s.plugins = &plugins;
        return s;
    };
    orvel::testing::runTask(startApplication(o));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(registeredFamilies(handed.families), QStringList());
    root->resize(800, 500);
    root->show();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return handed.handedOver; }, 3000));
    EXPECT_EQ(handed.familiesAfterHandOver, handed.families);
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return services->backgroundServicesStarted(); }, 3000));
    root.reset();
}

TEST_F(AppStartTest, UsageEventsGoOutOnlyOnceTheFirstFrameIsOnScreen)
{
    // A user who accepted the terms and counts usage, with the installation's
    // event still due from an earlier start: "app_open" and "app_install".
    orvel::testing::TestHttpsServer::trustTestCertificate();
    QStringList events;
    orvel::testing::TestHttpsServer server([&](const orvel::testing::HttpRequest& request) {
        if (request.path == QStringLiteral("/events")) {
            events << request.json().value(QStringLiteral("name")).toString();
        }
        return orvel::testing::HttpAnswer::json(204, {});
    });
    const QString preferencesFolder = QDir(tempDir.path()).filePath(QStringLiteral("private"));
    {
        PreferenceStore preferences(preferencesFolder);
        LegalService legal(&preferences, QStringLiteral("127.0.0.1:1"));
        orvel::testing::runTask(legal.accept(LegalService::lowestVersion));
        orvel::testing::runTask(preferences.setBool(QString::fromLatin1(usageCountsKey), true));
        orvel::testing::runTask(preferences.setBool(QString::fromLatin1(installPendingKey), true));
    }
    StartupOptions o = options();
    const QString base = tempDir.path();
    const QString backend = server.baseUrl();
    o.servicesOptions = [base, preferencesFolder, backend] {
        AppServicesOptions s;
        s.preferencesFolder = preferencesFolder;
        s.folders = StorageFolders::under(base);
        s.backendUrl = backend;
        s.legalDomain = orvel::testing::closedLegalDomain();
        return s;
    };
    orvel::testing::runTask(startApplication(o));
    ASSERT_NE(root, nullptr);
    root->resize(800, 500);
    EXPECT_FALSE(root->grab().isNull());
    // Both events are ready to go and wait for the frame on screen: a post let
    // go before it would have left the hold.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return services->events()->heldPosts() == 2; }, 5000))
        << services->events()->heldPosts();
    orvel::testing::drainEvents();
    EXPECT_EQ(services->events()->heldPosts(), 2);
    EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();

    root->show();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return events.size() == 2; }, 5000)) << events.join(u',').toStdString();
    events.sort();
    EXPECT_EQ(events, (QStringList{QStringLiteral("app_install"), QStringLiteral("app_open")}));
    root.reset();
}

TEST_F(AppStartTest, FontLicencesAreReadOnlyWhenAskedFor)
{
    registerFontLicenses();
    EXPECT_EQ(LicenceRegistry::sourceCount(), 1);
    EXPECT_EQ(assetStringReads(), 0);
    QStringList families;
    LicenceRegistry::collect([&](const LicenceEntry& entry) {
        families << entry.packages;
        EXPECT_GT(entry.paragraphs.size(), 10);
        return true;
    });
    EXPECT_EQ(families.size(), 9);
    EXPECT_EQ(families.first(), QStringLiteral("Bricolage Grotesque"));
    EXPECT_EQ(families.last(), QStringLiteral("Caveat"));
    EXPECT_EQ(assetStringReads(), 9);
    // A second walk is served from the cache; a consumer that stops early reads no further.
    int seen = 0;
    LicenceRegistry::collect([&](const LicenceEntry&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(assetStringReads(), 9);
}

TEST_F(AppStartTest, MissingLicenceAssetFailsOnlyTheLicencePage)
{
    qputenv("ORVEL_ASSETS", tempDir.path().toUtf8());
    orvel::testing::runTask(startApplication(options()));
    EXPECT_NE(root, nullptr);
    EXPECT_THROW(LicenceRegistry::collect([](const LicenceEntry&) { return true; }), OperationError);
    root.reset();
}

#include "app_start_test.moc"
