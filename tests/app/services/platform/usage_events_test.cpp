/*
 * Checks when usage events may leave the app: only with the terms accepted and usage counts on,
 * only over https, and not while posts are held or after the service is gone. The fixture's server
 * appends each request to received and the hook appends each event name to hooked, so a test can
 * tell a post from a local notice. Events and preference writes are coroutines: a test either runs
 * one to its end with runTask, or keeps the task to look at the state halfway.
 */
#include "services/platform/usage_events.h"

#include "core/preference_store.h"
#include "services/platform/legal_service.h"

#include "support/account/test_https_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using orvel::LegalService;
using orvel::PreferenceStore;
using orvel::UsageEvents;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::TestHttpsServer;
using orvel::testing::runTask;

HttpAnswer eventsAnswer(int status, QByteArray body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

class UsageEventsTest : public orvel::testing::TempDirTest {
protected:
    // Runs once, before the first fixture and therefore before its server member is built.
    static void SetUpTestSuite() { TestHttpsServer::trustTestCertificate(); }

    void SetUp() override
    {
        preferences = std::make_unique<PreferenceStore>(path(QStringLiteral("private")));
        legal = std::make_unique<LegalService>(preferences.get(), QStringLiteral("127.0.0.1:1"));
    }

    std::unique_ptr<UsageEvents> events(QString base)
    {
        // The service gets raw pointers to preferences and legal and a hook that writes into the
        // fixture, so it must be gone before they are.
        return std::make_unique<UsageEvents>(std::move(base), [this](const QString& name) { hooked << name; },
                                             preferences.get(), legal.get());
    }
    void acceptTerms() { runTask(legal->accept(LegalService::lowestVersion)); }

    // Members are destroyed in reverse order: the server goes before received, which its handler
    // fills, and legal before the preferences it was given.
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<LegalService> legal;
    QStringList hooked;
    QList<HttpRequest> received;
    TestHttpsServer server{[this](const HttpRequest& request) {
        received.append(request);
        return eventsAnswer(204, QByteArray());
    }};
};

TEST_F(UsageEventsTest, EventsGoOutOnlyWithUsageCountsOnAndTheTermsAccepted)
{
    auto usage = events(server.baseUrl() + QStringLiteral("//"));
    // Terms not accepted yet: nothing, not even the hook.
    runTask(usage->log(QStringLiteral("tool_opened")));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(hooked.isEmpty());

    // The service has already met this installation without accepted terms, so accepting them now
    // leaves counts on. Accepting before any service has run leaves them off, as a later test
    // shows.
    acceptTerms();
    runTask(usage->log(QStringLiteral("tool_opened"), QStringLiteral("palette")));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).path, QStringLiteral("/events"));
    EXPECT_TRUE(received.at(0).header("authorization").isEmpty());
    // source is sent only when log() is given one; the installation event further down has no such
    // key.
    EXPECT_EQ(received.at(0).json(), (QJsonObject{{"name", "tool_opened"}, {"platform", "linux"},
                                                  {"appVersion", "4.9.1"}, {"source", "palette"}}));
    EXPECT_EQ(hooked, QStringList{QStringLiteral("tool_opened")});

    runTask(usage->setEnabled(false));
    runTask(usage->log(QStringLiteral("edit_saved")));
    // Switching counts off silences the hook as well as the post.
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(hooked.size(), 1);

    // A backend that is not https gets nothing.
    runTask(usage->setEnabled(true));
    // Same server and port, only the scheme differs, so a post that slipped through would be
    // attempted against a live listener.
    auto plain = events(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    runTask(plain->log(QStringLiteral("edit_saved")));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(UsageEventsTest, ANewInstallationIsCountedOnceWhenTheTermsAreAccepted)
{
    auto usage = events(server.baseUrl());
    runTask(usage->logStartup());
    EXPECT_TRUE(received.isEmpty());
    // Comparing the optional with true also fails when the key is missing, so this proves that the
    // mark was written.
    EXPECT_EQ(preferences->getBool(QString::fromLatin1(orvel::installPendingKey)), true);

    acceptTerms();
    runTask(usage->logInstallIfPending());
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).json(),
              (QJsonObject{{"name", "app_install"}, {"platform", "linux"}, {"appVersion", "4.9.1"}}));
    // The installation is the backend's count only.
    EXPECT_TRUE(hooked.isEmpty());
    // value_or is needed because an optional holding false still converts to true; a removed key
    // and a stored false both pass.
    EXPECT_FALSE(preferences->getBool(QString::fromLatin1(orvel::installPendingKey)).value_or(false));
    // The start does not wait for the event; it goes out all the same.
    runTask(usage->logStartup());
    ASSERT_TRUE(orvel::testing::waitUntil([this] { return received.size() == 2; }));
    EXPECT_EQ(received.at(1).json().value(QStringLiteral("name")).toString(), QStringLiteral("app_open"));
}

// Held posts wait, counted, until they are let go, while the hook hears each
// event at once; a post after the release goes at once.
TEST_F(UsageEventsTest, HeldPostsWaitUntilTheyAreLetGo)
{
    acceptTerms();
    // Accepting first, with no switch stored, would count as an old acceptance and turn counts
    // off, so the switch is set by hand.
    runTask(preferences->setBool(QString::fromLatin1(orvel::usageCountsKey), true));
    auto usage = events(server.baseUrl());
    usage->holdPosts();
    // A task starts running when it is called, so both events are under way before either is
    // awaited.
    QCoro::Task<void> first = usage->log(QStringLiteral("tool_opened"));
    QCoro::Task<void> second = usage->log(QStringLiteral("edit_saved"));
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return usage->heldPosts() == 2; }));
    // Gives a post that ignored the hold the chance to go out before the checks.
    orvel::testing::drainEvents();
    EXPECT_EQ(usage->heldPosts(), 2);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(hooked, (QStringList{QStringLiteral("tool_opened"), QStringLiteral("edit_saved")}));

    usage->releasePosts();
    // The count drops at the release itself, before the two tasks have finished.
    EXPECT_EQ(usage->heldPosts(), 0);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(received.size(), 2);
    runTask(usage->log(QStringLiteral("pdf_saved")));
    EXPECT_EQ(received.size(), 3);
    EXPECT_EQ(usage->heldPosts(), 0);
}

TEST_F(UsageEventsTest, SomeoneWhoAcceptedTermsBeforeTheSwitchExistedHasCountsOff)
{
    acceptTerms();
    auto usage = events(server.baseUrl());
    EXPECT_FALSE(runTask(orvel::telemetryAllowed(preferences.get(), legal.get())));
    // The refusal is written down as false, not just assumed from a missing key.
    EXPECT_EQ(preferences->getBool(QString::fromLatin1(orvel::usageCountsKey)), false);
    runTask(usage->logStartup());
    EXPECT_TRUE(received.isEmpty());
    // An installation that accepted earlier is not new, so no install event is left waiting.
    EXPECT_FALSE(preferences->getBool(QString::fromLatin1(orvel::installPendingKey)).value_or(false));
}

// Each way an event can be under way when the service is deleted: it ends
// without touching the service, and nothing goes out.
TEST_F(UsageEventsTest, AnEventUnderWayWhenTheServiceGoesEndsQuietly)
{
    const QString counts = QString::fromLatin1(orvel::usageCountsKey);
    const QString pending = QString::fromLatin1(orvel::installPendingKey);
    struct Case {
        const char* name;
        bool termsAccepted;
        bool installPending;
        bool postsHeld;
        std::function<QCoro::Task<void>(UsageEvents&)> start;
    };
    const QList<Case> cases = {
        // Waiting for the first frame to let posts go.
        {"log, posts held", true, false, true, [](UsageEvents& e) { return e.log(QStringLiteral("tool_opened")); }},
        // Writing down that the installation was counted.
        {"install, pending", true, true, false, [](UsageEvents& e) { return e.logInstallIfPending(); }},
        // Writing down the first start.
        {"startup, first", false, false, false, [](UsageEvents& e) { return e.logStartup(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case stored; the third case needs to start without accepted
        // terms or a recorded first start.
        runTask(preferences->clear());
        if (c.termsAccepted) {
            acceptTerms();
            runTask(preferences->setBool(counts, true));
        }
        if (c.installPending) {
            runTask(preferences->setBool(pending, true));
        }
        auto usage = events(server.baseUrl());
        if (c.postsHeld) {
            usage->holdPosts();
        }
        QCoro::Task<void> task = c.start(*usage);
        // If the event had already finished, deleting the service would prove nothing.
        ASSERT_FALSE(task.isReady());
        // The coroutine is suspended here and its reference to the service dangles from now on, so
        // it may not use a member when it resumes.
        usage.reset();
        EXPECT_TRUE(orvel::testing::waitUntil([&task] { return task.isReady(); }));
        // Lets late writes and queued events finish first, since a stray post could still follow
        // them.
        runTask(preferences->flush());
        orvel::testing::drainEvents();
        EXPECT_TRUE(received.isEmpty());
        received.clear();
    }
}

} // namespace
