/*
 * Checks how the online state follows from two sources: the connection kinds a platform plugin
 * reports and a name lookup of the backend's host. A fake plugin answers with kinds the test sets,
 * counts the queries and keeps the change handler, which the test calls to play a network change.
 * The hosts are chosen so that no name server is needed.
 */
#include "services/platform/connectivity_service.h"

#include "core/plugin_registry.h"
#include "services/plugins/connectivity_plugin.h"

#include "support/offline_addresses.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// The platform's answer, set by the test (a cable pulled, a network up).
class SetConnectivity : public QObject, public ConnectivityPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::ConnectivityPlugin)
public:
    QStringList kinds{"ethernet"};
    std::function<void()> handler;
    // Shows whether a refresh asked the platform again or joined a check already under way.
    int queries = 0;
    QStringList connectionKinds() override
    {
        ++queries;
        return kinds;
    }
    void setChangeHandler(std::function<void()> h) override { handler = std::move(h); }
};

class ConnectivityServiceTest : public ::testing::Test {
protected:
    // Registered before a test builds its service, which finds the plugin through this registry.
    void SetUp() override { plugins.registerPlugin(ConnectivityPlugin::channel, &platform); }
    SetConnectivity platform;
    PluginRegistry plugins;
};

TEST_F(ConnectivityServiceTest, NoConnectionIsOfflineWithoutALookupAndAChangeRechecks)
{
    ConnectivityService service(&plugins, "https://localhost/api");
    EXPECT_EQ(service.probeHost(), "localhost");
    EXPECT_TRUE(service.online()); // before the first check
    service.initialize();
    EXPECT_TRUE(runTask(service.refresh()));
    // Stops the test here if initialize() set no handler, since calling an empty std::function
    // throws.
    ASSERT_TRUE(platform.handler);

    platform.kinds = {"none"};
    int changes = 0;
    QObject::connect(&service, &ConnectivityService::changed, [&] { ++changes; });
    platform.handler();
    // The handler returns before the recheck is done, so the new state has to be waited for.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return !service.online(); }));
    EXPECT_EQ(changes, 1);
    // An empty list means offline just as "none" does.
    platform.kinds = {};
    EXPECT_FALSE(runTask(service.refresh()));
}

TEST_F(ConnectivityServiceTest, AKindChangeWhileOnlineIsHeardThoughOnlineStays)
{
    // With no address there is no host to look up, so the kinds alone decide.
    ConnectivityService service(&plugins, QString());
    service.initialize();
    EXPECT_TRUE(runTask(service.refresh()));
    int onlineFlips = 0;
    int platformChanges = 0;
    QObject::connect(&service, &ConnectivityService::changed, [&] { ++onlineFlips; });
    QObject::connect(&service, &ConnectivityService::connectionsChanged, [&] { ++platformChanges; });
    platform.kinds = {"mobile"};
    platform.handler();
    platform.kinds = {"wifi"};
    platform.handler();
    EXPECT_TRUE(runTask(service.refresh()));
    // Both handler calls are announced, though the state stays online and changed() is not
    // emitted.
    EXPECT_EQ(platformChanges, 2);
    EXPECT_EQ(onlineFlips, 0);
}

TEST_F(ConnectivityServiceTest, QuickRefreshesShareOneCheck)
{
    ConnectivityService service(&plugins, "https://localhost/api");
    // All three are requested before any is waited for, so the later two find the first check
    // still open and share its answer.
    auto a = service.refresh();
    auto b = service.refresh();
    auto c = service.refresh();
    EXPECT_TRUE(runTask(std::move(a)));
    EXPECT_TRUE(runTask(std::move(b)));
    EXPECT_TRUE(runTask(std::move(c)));
    EXPECT_EQ(service.checksStarted(), 1);
    EXPECT_EQ(platform.queries, 1);
}

TEST_F(ConnectivityServiceTest, AHostThatDoesNotResolveIsOffline)
{
    // A valid address whose name is too long for any query, so the lookup
    // fails on the machine without asking a name server.
    const QString host = orvel::testing::nameTooLongToLookUp();
    ConnectivityService service(&plugins, QStringLiteral("https://%1/api").arg(host));
    EXPECT_EQ(service.probeHost(), host);
    EXPECT_FALSE(runTask(service.refresh()));
    EXPECT_FALSE(service.online());
    // An address that cannot be parsed leaves the host empty, and the service then counts as
    // online from the connection kind instead of failing a lookup.
    ConnectivityService unparsable(&plugins, "::not a url::");
    EXPECT_TRUE(unparsable.probeHost().isEmpty());
    EXPECT_TRUE(runTask(unparsable.refresh()));
}

} // namespace

#include "connectivity_service_test.moc"
