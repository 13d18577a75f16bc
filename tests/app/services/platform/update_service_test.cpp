/*
 * Checks how version strings compare, when a backend configuration demands an update and which
 * backend answers count at all. The first two tests run static functions over tables of input and
 * expected result; the third calls a local HTTPS server whose handler returns whatever answer the
 * test has set beforehand. The configuration cases assume that the running version is 4.9.1, so
 * their versions have to move along with it.
 */
#include "services/platform/update_service.h"

#include "support/account/test_https_server.h"
#include "support/run_task.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using orvel::UpdateService;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::TestHttpsServer;
using orvel::testing::runTask;

HttpAnswer updateAnswer(int status, QByteArray body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

QJsonObject configOf(const char* json)
{
    // Malformed text gives an empty object, so a typo in a case reads as an empty configuration
    // instead of failing to parse.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(UpdateServiceTest, VersionsCompareAsThreeWholeNumbers)
{
    // Parts compare as numbers, so 10 beats 9. A missing or unreadable part counts as 0, and
    // whatever follows the third number is ignored.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"4.10.0", "4.9.1", 1}, {"4.9.1", "4.9.1+23", 0}, {"4.9.1", "4.9.1.7", 0}, {"5", "5.0.0", 0},
        {"4.x.1", "4.0.1", 0},  {"5.0.0-beta", "5.0.0", 0}, {"4.9", "4.9.1", -1}, {" 4.9.2 ", "4.9.1", 1},
    };
    for (const auto& c : cases) {
        const int compared = UpdateService::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign of the result matters: 7 becomes 1 and -7 becomes -1.
        EXPECT_EQ((compared > 0) - (compared < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UpdateServiceTest, TheConfigurationRequiresAnUpdateOnlyAboveThisVersion)
{
    // With 4.9.1 running, a latest version of 4.9.2 requires an update on windows but not on
    // linux. A minimum equal to the running version requires nothing, and neither does one with a
    // suffix, although plain 5.0 does. A store address that is not a string is dropped while the
    // requirement stands.
    const struct {
        const char* config;
        const char* platform;
        bool required;
        const char* store; // nullptr: none
    } cases[] = {
        {R"({"minVersion":{"windows":"4.9.0"},"latestVersion":{"windows":"4.9.2"}})", "windows", true, nullptr},
        // Desktops that do not update themselves follow only the lowest supported version.
        {R"({"minVersion":{"linux":"4.9.0"},"latestVersion":{"linux":"4.9.2"}})", "linux", false, nullptr},
        {R"({"minVersion":{"linux":" 4.9.1 "}})", "linux", false, nullptr},
        {R"({"minVersion":{"linux":"5.0"},"storeUrl":{"linux":"https://orvel.app/get"}})", "linux", true,
         "https://orvel.app/get"},
        {R"({"minVersion":{"linux":"5.0"},"storeUrl":{"linux":7}})", "linux", true, nullptr},
        {R"({"minVersion":{"linux":"5.0-beta"}})", "linux", false, nullptr},
        {R"({"minVersion":{"windows":"9.0.0"}})", "linux", false, nullptr},
    };
    for (const auto& c : cases) {
        const auto requirement = UpdateService::requirementFromConfig(configOf(c.config), QString::fromLatin1(c.platform));
        EXPECT_EQ(requirement.has_value(), c.required) << c.config;
        // A failed EXPECT does not end the test, so the optional is checked again before it is
        // read.
        if (requirement) {
            EXPECT_EQ(requirement->storeUrl.has_value(), c.store != nullptr) << c.config;
            if (c.store && requirement->storeUrl) {
                EXPECT_EQ(requirement->storeUrl->toString(), QString::fromLatin1(c.store));
            }
        }
    }
}

TEST(UpdateServiceTest, OnlyAUsableAnswerOfTheBackendCounts)
{
    TestHttpsServer::trustTestCertificate();
    // The handler uses answer and paths by reference; declared before the server, they are
    // destroyed after it.
    HttpAnswer answer;
    QStringList paths;
    TestHttpsServer server([&](const HttpRequest& request) {
        paths << request.path;
        return answer;
    });
    const struct {
        int status;
        const char* body;
        bool answered;
        bool required;
    } cases[] = {
        {200, R"({"minVersion":{"linux":"9.0.0"}})", true, true},
        {200, R"({})", true, false},
        {500, R"({"minVersion":{"linux":"9.0.0"}})", false, false},
        {200, R"([1,2])", false, false},
        {200, R"({"minVersion":"9.0.0"})", false, false},
    };
    for (const auto& c : cases) {
        answer = updateAnswer(c.status, QByteArray(c.body));
        const orvel::UpdateCheck check = runTask(UpdateService::checkRequirement(server.baseUrl() + QStringLiteral("/")));
        // An empty requirement alone is ambiguous: {} means no update is needed, while a 500 means
        // nobody knows. answered tells them apart.
        EXPECT_EQ(check.answered, c.answered) << c.body;
        EXPECT_EQ(check.requirement.has_value(), c.required) << c.body;
    }
    // One request for each case, so a failed answer is not retried; the extra slash on the base
    // does not show in the path.
    EXPECT_EQ(paths.size(), 5);
    EXPECT_EQ(paths.value(0), QStringLiteral("/app/config"));

    // Silence past the time limit, and no backend at all, count as not answered.
    answer.never = true;
    EXPECT_FALSE(runTask(UpdateService::checkRequirement(server.baseUrl(), std::chrono::milliseconds(200))).answered);
    EXPECT_FALSE(runTask(UpdateService::checkRequirement(QString())).answered);
}

} // namespace
