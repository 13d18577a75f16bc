// The two badge counts following the signed-in account, against the local
// HTTPS backend.
#include "services/signing/notifications_service.h"

#include "signing_test_fixture.h"

#include <QSignalSpy>

using orvel::NotificationPage;
using orvel::NotificationsService;
using orvel::testing::adaEmail;
using orvel::testing::benEmail;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Ada is signed in before each test so that she can send, while ben starts signed out. Each test
// then picks the moment his client begins to fetch counts.
class NotificationsServiceTest : public orvel::testing::SigningTest {
protected:
    void SetUp() override
    {
        SigningTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // sign-in below would still run on a fixture that was never finished.
        if (IsSkipped()) {
            return;
        }
        ada.signIn(adaEmail);
    }
};

TEST_F(NotificationsServiceTest, CountsFollowSignInAndSignOut)
{
    sendFromAda({person(benEmail)});
    sendFromAda({person(benEmail)}, false, QStringLiteral("Other.pdf"));
    // Two requests already wait for Ben, but nobody is signed in on his client, so there is no
    // account to count for.
    EXPECT_EQ(ben.notifications->unreadCount(), 0);
    EXPECT_FALSE(ben.notifications->available());

    // Signing in fetches both numbers without being asked.
    ben.signIn(benEmail);
    // Only the awaiting count is waited for. The unread count is read right after it without a
    // wait, so both numbers have to be in place together.
    ASSERT_TRUE(waitUntil([&] { return ben.notifications->awaitingSignatureCount() == 2; }));
    EXPECT_EQ(ben.notifications->unreadCount(), 2);

    const NotificationPage page = runTask(ben.notifications->list());
    ASSERT_EQ(page.notifications.size(), 2);
    EXPECT_EQ(page.unread, 2);
    EXPECT_TRUE(page.notifications.at(0).requestId.has_value());
    // One of two ids is marked, so the count goes from 2 to 1 with no refresh asked for in
    // between.
    runTask(ben.notifications->markRead({page.notifications.at(0).id}));
    EXPECT_EQ(ben.notifications->unreadCount(), 1);
    runTask(ben.notifications->markAllRead());
    EXPECT_EQ(ben.notifications->unreadCount(), 0);

    // Signing out clears the badges and says so once.
    QSignalSpy changed(ben.notifications.get(), &NotificationsService::changed);
    // The spy is made only now, after the marking above, so it counts the signal of the sign-out
    // alone.
    runTask(ben.auth->signOut());
    EXPECT_EQ(ben.notifications->unreadCount(), 0);
    EXPECT_EQ(ben.notifications->awaitingSignatureCount(), 0);
    EXPECT_EQ(changed.size(), 1);
    runTask(ben.notifications->refresh());
    EXPECT_EQ(changed.size(), 1) << "nothing to clear, nothing to say";
}

TEST_F(NotificationsServiceTest, AnUnverifiedUserHasNoInboxCount)
{
    backend->addAccount(QStringLiteral("dee@example.test"), orvel::testing::signingPassword, QStringLiteral("Dee"), false);
    sendFromAda({person(QStringLiteral("dee@example.test"))});
    // Taken before the sign-in, so the comparison at the end covers both the automatic fetch and
    // the explicit refresh: neither may ask for the inbox.
    const int inboxReads = backend->count(QStringLiteral("/inbox"));
    ben.signIn(QStringLiteral("dee@example.test"));
    ASSERT_TRUE(waitUntil([&] { return ben.notifications->unreadCount() == 1; }));
    runTask(ben.notifications->refresh());
    EXPECT_EQ(ben.notifications->awaitingSignatureCount(), 0);
    EXPECT_EQ(backend->count(QStringLiteral("/inbox")), inboxReads);
}

TEST_F(NotificationsServiceTest, MarkReadWithoutACountToReadNeverGoesBelowZero)
{
    sendFromAda({person(benEmail)});
    sendFromAda({person(benEmail)});
    ben.signIn(benEmail);
    ASSERT_TRUE(waitUntil([&] { return ben.notifications->unreadCount() == 2; }));
    backend->intercept = [](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // Failing this path keeps the unread count from being read back, so the number after
        // markRead comes from the client's own subtraction. Returning nullopt lets the backend
        // answer as usual.
        if (request.path == QLatin1String("/notifications")) {
            return HttpAnswer::json(500, {{QStringLiteral("error"), QStringLiteral("Down")}});
        }
        return std::nullopt;
    };
    // Three ids against an unread count of 2 would give 2 - 3 = -1; the count has to stop at 0.
    runTask(ben.notifications->markRead({QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")}));
    EXPECT_EQ(ben.notifications->unreadCount(), 0);
    // Nothing was marked on the backend, so the next refresh shows its count.
    backend->intercept = nullptr;
    sendFromAda({person(benEmail)});
    runTask(ben.notifications->refresh());
    EXPECT_EQ(ben.notifications->unreadCount(), 3);
    // A refresh that fails in part keeps both numbers as they were.
    backend->intercept = [](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // Only the inbox fails now. The backend has a fourth notification, so an unread count
        // still at 3 shows that one good answer is not applied without the other.
        if (request.path == QLatin1String("/inbox")) {
            return HttpAnswer::json(500, {{QStringLiteral("error"), QStringLiteral("Down")}});
        }
        return std::nullopt;
    };
    sendFromAda({person(benEmail)});
    runTask(ben.notifications->refresh());
    EXPECT_EQ(ben.notifications->unreadCount(), 3);
    EXPECT_EQ(ben.notifications->awaitingSignatureCount(), 3);
}

TEST_F(NotificationsServiceTest, AnAnswerForTheAccountSignedOutMeanwhileIsDropped)
{
    sendFromAda({person(benEmail)});
    ben.signIn(benEmail);
    ASSERT_TRUE(waitUntil([&] { return ben.notifications->unreadCount() == 1; }));
    // Ben's next counts come slowly; Ada signs in on his computer meanwhile.
    backend->intercept = [](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // Requests with another authorization ending go on to the backend, so only the chosen
        // session gets the made-up count. 7 matches nothing sent here and would give a late answer
        // away.
        if (request.path == QLatin1String("/notifications") && request.header("authorization").endsWith("-2")) {
            HttpAnswer answer = HttpAnswer::json(200, {{QStringLiteral("notifications"), QJsonArray()},
                                                       {QStringLiteral("unread"), 7},
                                                       {QStringLiteral("nextBefore"), QJsonValue::Null}});
            answer.delayMs = 300;
            return answer;
        }
        return std::nullopt;
    };
    // Started but not awaited, so the sign-in on the next line overtakes it. Only afterwards is it
    // run to its end, when its answer belongs to the previous account.
    auto slow = ben.notifications->refresh();
    ben.signIn(adaEmail);
    runTask(std::move(slow));
    ASSERT_TRUE(waitUntil([&] { return backend->count(QStringLiteral("/notifications")) >= 3; }));
    runTask(ben.notifications->refresh());
    EXPECT_NE(ben.notifications->unreadCount(), 7);
    EXPECT_EQ(ben.notifications->awaitingSignatureCount(), 0) << "Ada has nothing to sign";
}

} // namespace
