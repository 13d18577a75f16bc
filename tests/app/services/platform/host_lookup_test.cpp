#include "services/platform/host_lookup.h"
#include "services/platform/update_service.h"

#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using orvel::hostResolves;
using orvel::testing::runTask;

// Names that need no server to answer: addresses, the system's own name
// table, and names that are not names at all.
TEST(HostLookup, AnswersForAddressesAndNamesWithoutAskingTheNetwork)
{
    const struct {
        const char* host;
        bool resolves;
    } cases[] = {
        {"127.0.0.1", true}, {"::1", true}, {"localhost", true}, {"", false}, {"bad..name", false},
    };
    for (const auto& c : cases) {
        const QString host = QString::fromLatin1(c.host);
        EXPECT_EQ(runTask(hostResolves(host, std::chrono::seconds(10))), c.resolves) << c.host;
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
