#include "services/platform/host_lookup.h"
#include "services/platform/update_service.h"

#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

using orvel::hostResolves;
using orvel::testing::runTask;

// Names that need no server to answer: addresses, the system's own name
// table, names that are not names at all, and one too long for a query.
TEST(HostLookup, AnswersForAddressesAndNamesWithoutAskingTheNetwork)
{
    const struct {
        QString host;
        bool resolves;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), true},  {QStringLiteral("::1"), true},
        {QStringLiteral("localhost"), true},  {QString(), false},
        {QStringLiteral("bad..name"), false}, {orvel::testing::nameTooLongToLookUp(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runTask(hostResolves(c.host, std::chrono::seconds(10))), c.resolves) << c.host.toStdString();
    }
}

// A start without network asks the backend and finds no name: the TLS
// backend, which building the request would load, stays out of the process.
TEST(HostLookup, ABackendWhoseNameDoesNotResolveLoadsNoTls)
{
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    const orvel::UpdateCheck check =
        runTask(orvel::UpdateService::checkRequirement(QStringLiteral("https://bad..name")));
    EXPECT_FALSE(check.answered);
    EXPECT_EQ(orvel::testing::loadedLibrariesNamed({QStringLiteral("libssl"), QStringLiteral("opensslbackend")}),
              QStringList());
}

// Lookups that keep going until the application quits, each answer
// starting the next, so that answers are on their way as the loop ends.
struct LookupChains {
    int answers = 0;
    int quitAfter = 0;
    bool quitting = false;
};

QCoro::Task<void> keepLookingUp(std::shared_ptr<LookupChains> chains, QString host)
{
    while (!chains->quitting) {
        co_await hostResolves(host, std::chrono::seconds(10));
        if (++chains->answers == chains->quitAfter) {
            chains->quitting = true;
            QCoreApplication::quit();
        }
    }
}

// Quitting with lookups in flight ends the process cleanly. An answer that
// arrives as the application quits comes rarely, in about one start in a
// hundred, so the child runs many times and the first failure ends the test.
TEST(HostLookup, AProcessThatQuitsWithLookupsInFlightEndsCleanly)
{
    if (!orvel::testing::inFreshProcess()) {
        for (int run = 0; run < 600 && !HasFailure(); ++run) {
            orvel::testing::expectPassesInFreshProcess({{QStringLiteral("RES_OPTIONS"), QStringLiteral("attempts:0")}});
        }
        return;
    }
    auto chains = std::make_shared<LookupChains>();
    chains->quitAfter = 20;
    for (int chain = 0; chain < 8; ++chain) {
        keepLookingUp(chains, orvel::testing::nameTooLongToLookUp());
    }
    QCoreApplication::exec();
    EXPECT_TRUE(chains->quitting);
}

} // namespace
