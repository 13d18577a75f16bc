#include "services/platform/host_lookup.h"
#include "services/platform/update_service.h"

#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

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

} // namespace
