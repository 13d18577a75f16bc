// The backend session against a local HTTPS backend and the private keyring
// of this binary (see secure_store_test.cpp).
#include "services/account/auth_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "core/preference_store.h"
#include "core/programming_error.h"
#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using orvel::AccountUser;
using orvel::AuthFailure;
using orvel::AuthService;
using orvel::currentL10n;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::runTask;
using orvel::testing::TestAccountBackend;
using orvel::testing::waitUntil;

namespace {

// Drives an AuthService with real requests to a local account backend and a real keyring entry,
// and checks the session from three sides: the user and status the service reports, the requests
// the backend received, and what the entry holds. A test arranges a failure at the backend by
// expiring or revoking tokens or by intercepting a path, then runs the service's tasks to their
// end. A second service over the same entry stands for a restarted program. Restore leaves a
// confirmation running, and the fixture's teardown waits for its own service alone, so further
// services need their own wait.
const QString sessionPassword = QStringLiteral("correct horse battery");

// Runs the task to its end and hands back the AuthFailure it threw, so a test can check message,
// status and code together. Another exception type passes through and fails the test. When nothing
// is thrown, the failure is recorded and an empty AuthFailure returned, so the caller's checks
// still run.
template <typename Task>
AuthFailure authFailureOfTask(Task task)
{
    try {
        runTask(std::move(task));
    } catch (const AuthFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no AuthFailure";
    return AuthFailure(QString());
}

class AuthServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A mode that is not empty marks a child process whose keyring is in another state.
        // Skipping leaves service empty and auth null, and googletest still calls TearDown, which
        // is why both are checked there.
        if (!orvel::testing::PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        // The entry is named after the running test, for example OrvelTests-RenewalOutcomes, so a
        // session one test leaves behind is not restored by another.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        service = QStringLiteral("OrvelTests-%1").arg(QString::fromLatin1(info->name()));
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(QStringLiteral("ada@example.test"), sessionPassword, QStringLiteral("Ada Lovelace"), true);
        auth = makeAuth();
    }

    void TearDown() override
    {
        // Waits before the entry is cleared, because a confirmation still under way may itself
        // change or delete the stored session.
        if (auth) {
            waitForQuiet(*auth);
        }
        if (!service.isEmpty()) {
            runTask(orvel::SecureSessionStore(orvel::SecureStore(service)).clear());
        }
    }

    // An empty base means the fixture's backend. Calls share the keyring entry, so a second
    // service finds what the first one stored. No preference store is passed, so these services
    // work without the signed-out marker.
    std::unique_ptr<AuthService> makeAuth(const QString& base = {})
    {
        return std::make_unique<AuthService>(base.isEmpty() ? backend->baseUrl() : base,
                                             orvel::SecureSessionStore(orvel::SecureStore(service)));
    }

    // Reads through a fresh store, so the result is what the keyring holds and not what a service
    // remembers; nullopt means there is no entry.
    std::optional<QString> stored() { return runTask(orvel::SecureSessionStore(orvel::SecureStore(service)).read()); }

    // Background confirmations started by restore end before the test looks.
    void waitForQuiet(AuthService& service)
    {
        // The parameter hides the fixture's member of the same name, so this asks the given
        // service. A timeout is reported but does not stop the test.
        EXPECT_TRUE(waitUntil([&] { return !service.restoring() && !service.confirming(); }));
    }

    // The blanks around the address are deliberate: tests that sign in this way then expect the
    // user's email without them.
    void signIn() { runTask(auth->signIn(QStringLiteral(" ada@example.test "), sessionPassword)); }

    QString service;
    std::unique_ptr<TestAccountBackend> backend;
    // Declared after backend and so destroyed before it: the service goes while its server still
    // exists.
    std::unique_ptr<AuthService> auth;
};

TEST(ApiUrlConfigured, OnlyBareHttpsAddressesPass)
{
    struct Case {
        const char* url;
        bool configured;
    };
    // A port and a path are allowed; another scheme, credentials, a query, a fragment or a missing
    // host are not. The two placeholder hosts differ in letter case alone, so the placeholder must
    // be recognised whatever its case.
    const Case cases[] = {
        {"https://api.example.test", true},
        {"https://api.example.test:8443/v1", true},
        {"http://api.example.test", false},
        {"ftp://api.example.test", false},
        {"https://user:pw@api.example.test", false},
        {"https://api.example.test?x=1", false},
        {"https://api.example.test#part", false},
        {"https://YOUR-ORVEL-SERVICE.example.test", false},
        {"https://YOUR-ORVel-SERVICE.example.test", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvel::apiUrlConfigured(QString::fromLatin1(c.url)), c.configured) << c.url;
    }
    // All trailing slashes go, not just one: /v1/// becomes /v1, so a path such as /auth/me can be
    // appended without doubling the slash.
    EXPECT_EQ(AuthService::normalizeBase(QStringLiteral("https://api.example.test/v1///")),
              QStringLiteral("https://api.example.test/v1"));
    try {
        AuthService::normalizeBase(QStringLiteral("http://api.example.test"));
        ADD_FAILURE() << "an http address was taken";
    } catch (const orvel::ProgrammingError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("ORVEL_API_URL is not a bare https URL.")));
    }
}

TEST_F(AuthServiceTest, TheBackendAddressComesFromTheEnvironmentElseThePrivateConfigElseTheBuild)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(QStringLiteral("config/api.json"));
    // The variable would win over the file, so it is saved and cleared for the test. qgetenv gives
    // a null array for an unset variable and an empty one for a variable set to nothing, which is
    // how the end of the test knows whether to put it back.
    const QByteArray saved = qgetenv(AuthService::backendUrlVariable);
    qunsetenv(AuthService::backendUrlVariable);
    // Creates the config folder on first use and replaces the whole file on later calls.
    // ASSERT_TRUE needs a function returning void and leaves just this lambda when it fails.
    const auto writeConfig = [&](const QByteArray& text) {
        QDir().mkpath(QFileInfo(config).absolutePath());
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // Neither the variable nor the file exists yet, so the address given at build time is the one
    // left.
    EXPECT_EQ(AuthService::configuredBackendUrl(root.path()), AuthService::buildBackendUrl());

    // The local backend named in the private folder's file is the one signed in to.
    writeConfig(QJsonDocument(QJsonObject{{QStringLiteral("ORVEL_API_URL"), backend->baseUrl()}}).toJson());
    ASSERT_EQ(AuthService::configuredBackendUrl(root.path()), backend->baseUrl());
    // Replaces the fixture's service, so that signIn and the wait in TearDown work on the one
    // built from the configured address.
    auth = makeAuth(AuthService::configuredBackendUrl(root.path()));
    signIn();
    ASSERT_TRUE(auth->user().has_value());
    EXPECT_EQ(auth->user()->email, QStringLiteral("ada@example.test"));

    // The environment wins over the file.
    qputenv(AuthService::backendUrlVariable, "https://elsewhere.example.test");
    EXPECT_EQ(AuthService::configuredBackendUrl(root.path()), QStringLiteral("https://elsewhere.example.test"));
    qunsetenv(AuthService::backendUrlVariable);

    // A file that does not say it is refused with the message that names both places.
    for (const QByteArray& damaged : {QByteArray("{\"apiUrl\": \"https://x.example.test\"}"), QByteArray("not json"),
                                      QByteArray("{\"ORVEL_API_URL\": \"http://plain.example.test\"}")}) {
        // The three texts fail in different ways: valid JSON without the expected key, no JSON at
        // all, and the right key with an http address.
        writeConfig(damaged);
        try {
            // Reading the address and constructing the service stand in one try, so the refusal
            // may come from either step as long as the message is the same.
            AuthService refused(AuthService::configuredBackendUrl(root.path()));
            ADD_FAILURE() << "taken: " << damaged.constData();
        } catch (const orvel::ProgrammingError& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("environment variable ORVEL_API_URL")));
            EXPECT_TRUE(error.message().contains(QStringLiteral("config/api.json")));
        }
    }
    if (!saved.isNull()) {
        qputenv(AuthService::backendUrlVariable, saved);
    }
}

TEST_F(AuthServiceTest, SignUpVerifySignOutAndSignInAgainAfterARestart)
{
    const QString email = QStringLiteral("grace@example.test");
    const QString password = QStringLiteral("twelve chars!");
    int notices = 0;
    QObject::connect(auth.get(), &AuthService::changed, [&] { ++notices; });

    EXPECT_EQ(runTask(auth->signUp(QStringLiteral(" ") + email, true, QStringLiteral(" Grace Hopper "), password)),
              QStringLiteral("Check your email for a 6-digit code."));
    // A reference into the backend's request list, so it is read before the next request is added
    // to that list.
    const HttpRequest& signUp = backend->requests.last();
    EXPECT_EQ(signUp.json().value(QStringLiteral("name")).toString(), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(signUp.json().value(QStringLiteral("privacyAcknowledged")), QJsonValue(true));
    EXPECT_FALSE(auth->user());
    EXPECT_EQ(stored(), std::nullopt); // sign-up stores nothing

    runTask(auth->signIn(email, password));
    ASSERT_TRUE(auth->user());
    EXPECT_EQ(auth->user()->name, QStringLiteral("Grace Hopper"));
    // Signing in works before the address is verified; the user just carries the flag as false.
    EXPECT_FALSE(auth->user()->emailVerified);
    EXPECT_TRUE(stored().has_value());
    EXPECT_GT(notices, 0);

    // A wrong code fails with the backend's own text, status and code and leaves the session as it
    // was. The right code is then taken even with blanks around it.
    const AuthFailure wrong = authFailureOfTask(auth->verifyEmail(QStringLiteral("000000")));
    EXPECT_EQ(wrong.message(), QStringLiteral("That code is not right. Try again."));
    EXPECT_EQ(wrong.status(), 400);
    EXPECT_EQ(wrong.code(), QStringLiteral("bad_code"));
    EXPECT_FALSE(auth->user()->emailVerified);
    runTask(auth->verifyEmail(QStringLiteral(" 123456 ")));
    EXPECT_TRUE(auth->user()->emailVerified);

    // A new process: the session comes back from the keyring, stale until
    // the background refresh confirms it.
    auto again = makeAuth();
    // Staleness is sampled at each change notice, because it passes once the confirmation succeeds
    // and a look afterwards would miss it. The connection has to be made before restore for the
    // same reason.
    bool sawStale = false;
    QObject::connect(again.get(), &AuthService::changed, [&] { sawStale = sawStale || again->statusStale(); });
    runTask(again->restore());
    ASSERT_TRUE(again->user());
    EXPECT_TRUE(again->user()->emailVerified);
    EXPECT_TRUE(sawStale);
    // The confirmation ends only once its answer is applied.
    EXPECT_TRUE(again->confirming());
    EXPECT_TRUE(waitUntil([&] { return !again->confirming(); }));
    EXPECT_FALSE(again->statusStale());
    EXPECT_EQ(again->statusMessage(), std::nullopt);

    // Counted beforehand so that exactly one request is charged to this sign-out. It must carry
    // the refresh token in its body, and the entry must be gone afterwards, which leaves the third
    // service nothing to restore.
    const int signOuts = backend->count(QStringLiteral("/auth/sign-out"));
    runTask(again->signOut());
    EXPECT_FALSE(again->user());
    EXPECT_EQ(backend->count(QStringLiteral("/auth/sign-out")), signOuts + 1);
    EXPECT_TRUE(backend->requests.last().json().value(QStringLiteral("refreshToken")).isString());
    EXPECT_EQ(stored(), std::nullopt);
    auto third = makeAuth();
    runTask(third->restore());
    EXPECT_FALSE(third->user());
}

TEST_F(AuthServiceTest, RestartsOfASignedInASignedOutAndAnEarlierInstall)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString marker = QString::fromLatin1(orvel::SecureSessionStore::markerKey);
    // Each start reads the preferences from disk, as a new process does.
    struct Start {
        // Declared before auth because the service's store holds a plain pointer to it: auth is
        // destroyed first. Moving a Start moves the owning pointers and not the objects, so that
        // pointer stays valid.
        std::unique_ptr<orvel::PreferenceStore> preferences;
        std::unique_ptr<AuthService> auth;
    };
    const auto start = [&] {
        Start made;
        made.preferences = std::make_unique<orvel::PreferenceStore>(folder.path());
        made.auth = std::make_unique<AuthService>(
            backend->baseUrl(), orvel::SecureSessionStore(orvel::SecureStore(service), made.preferences.get()));
        runTask(made.auth->restore());
        return made;
    };

    Start first = start();
    EXPECT_FALSE(first.auth->user());
    runTask(first.auth->signIn(QStringLiteral("ada@example.test"), sessionPassword));
    Start signedIn = start();
    ASSERT_TRUE(signedIn.auth->user());
    EXPECT_EQ(signedIn.auth->user()->email, QStringLiteral("ada@example.test"));

    const std::optional<QString> session = stored();
    ASSERT_TRUE(session);
    runTask(signedIn.auth->signOut());
    // Sign-out leaves the marker at "none" in the preferences, which the next start reads before
    // it would turn to the keyring.
    EXPECT_EQ(signedIn.preferences->getString(marker), QStringLiteral("none"));
    // The keyring is not asked: the entry put back behind the marker's back
    // stays unseen.
    orvel::SecureSessionStore entry{orvel::SecureStore(service)};
    // This store has no preferences, so writing through it brings the session back into the
    // keyring while the marker still says "none". If restore read the entry anyway, the next start
    // would show a user.
    runTask(entry.write(*session));
    Start signedOut = start();
    EXPECT_FALSE(signedOut.auth->user());
    EXPECT_EQ(signedOut.auth->statusMessage(), std::nullopt);
    EXPECT_FALSE(signedOut.auth->restoring());

    // An install whose session was stored before the marker existed.
    runTask(signedOut.preferences->remove(marker));
    Start earlier = start();
    ASSERT_TRUE(earlier.auth->user());
    EXPECT_EQ(earlier.auth->user()->email, QStringLiteral("ada@example.test"));
    // TearDown waits for the fixture's own service alone, so these four are waited for here,
    // before they are destroyed.
    for (Start* each : {&first, &signedIn, &signedOut, &earlier}) {
        waitForQuiet(*each->auth);
    }
}

TEST_F(AuthServiceTest, TwoExpiredRequestsShareOneRenewal)
{
    signIn();
    backend->expireAccessTokens();
    const int before = backend->count(QStringLiteral("/auth/me"));
    // Both requests are started before either is run to its end, so both meet the expired token
    // while no renewal has finished. Running them one after the other would let the second use the
    // new token and prove nothing about sharing.
    auto first = auth->authenticatedJson("GET", QStringLiteral("/auth/me"));
    auto second = auth->authenticatedJson("GET", QStringLiteral("/auth/me"));
    const QJsonObject a = runTask(std::move(first));
    const QJsonObject b = runTask(std::move(second));
    EXPECT_EQ(a.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
              QStringLiteral("ada@example.test"));
    EXPECT_EQ(b, a);
    EXPECT_EQ(backend->count(QStringLiteral("/auth/refresh")), 1);
    // Each sent twice: with the old token, then once with the new one.
    EXPECT_EQ(backend->count(QStringLiteral("/auth/me")), before + 4);
    const QByteArray renewed = backend->requests.last().header("authorization");
    EXPECT_NE(renewed, QByteArray("Bearer access-1"));
    EXPECT_TRUE(auth->user());
}

TEST_F(AuthServiceTest, RenewalOutcomes)
{
    // The status and text are those of the AuthFailure the caller sees, with status 0 where the
    // answer was unusable. The last field is checked against both the user in memory and the
    // keyring entry, which must agree.
    struct Case {
        const char* name;
        std::function<void(TestAccountBackend&)> arrange;
        int status;
        QString text;
        bool signedInAfter;
    };
    const Case cases[] = {
        {"refresh token refused", [](TestAccountBackend& b) { b.expireAccessTokens(); b.revokeRefreshTokens(); }, 401,
         QStringLiteral("Your session has ended. Please sign in again."), false},
        {"still refused after renewal",
         [](TestAccountBackend& b) {
             // The renewal itself succeeds here, but the repeated request is refused again. That
             // second 401 ends the session with the backend's text instead of starting another
             // renewal.
             b.expireAccessTokens();
             b.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
                 if (r.path == QLatin1String("/auth/me")) {
                     return HttpAnswer::json(401, {{QStringLiteral("error"), QStringLiteral("Not you.")}});
                 }
                 return std::nullopt;
             };
         },
         401, QStringLiteral("Not you."), false},
        {"refresh fails otherwise",
         [](TestAccountBackend& b) {
             // A 503 from the renewal says nothing about whether the refresh token is still good,
             // so the failure reaches the caller and the session is kept.
             b.expireAccessTokens();
             b.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
                 if (r.path == QLatin1String("/auth/refresh")) {
                     return HttpAnswer::json(503, {{QStringLiteral("error"), QStringLiteral("Down for a moment.")}});
                 }
                 return std::nullopt;
             };
         },
         503, QStringLiteral("Down for a moment."), true},
        {"401 without JSON: no renewal",
         [](TestAccountBackend& b) {
             // A 401 carrying HTML is not an answer in the backend's JSON form, so it is taken as
             // a bad response and not as an expired token. The session survives and the refresh
             // count must not move.
             b.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
                 if (r.path == QLatin1String("/auth/me")) {
                     HttpAnswer html;
                     html.status = 401;
                     html.contentType = "text/html";
                     html.body = "<html>login</html>";
                     return html;
                 }
                 return std::nullopt;
             };
         },
         0, currentL10n()->coreAuthBadResponse(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's intercept is removed before signing in. Cases that end the session
        // get a new one here, while the last case goes on with the session the 503 case kept.
        // Arranging follows the sign-in, so that expiry and revocation hit the tokens in use.
        backend->intercept = nullptr;
        if (!auth->user()) {
            signIn();
        }
        c.arrange(*backend);
        const int refreshes = backend->count(QStringLiteral("/auth/refresh"));
        const AuthFailure failure = authFailureOfTask(auth->refreshProfile());
        EXPECT_EQ(failure.status(), c.status);
        EXPECT_EQ(failure.message(), c.text);
        EXPECT_EQ(auth->user().has_value(), c.signedInAfter);
        EXPECT_EQ(stored().has_value(), c.signedInAfter);
        if (c.status == 0) {
            EXPECT_EQ(backend->count(QStringLiteral("/auth/refresh")), refreshes);
        }
        // A kept session whose profile could not be refreshed is marked stale and carries the
        // refresh message, besides the exception thrown to the caller.
        if (c.signedInAfter) {
            EXPECT_TRUE(auth->statusStale());
            EXPECT_EQ(auth->statusMessage(), currentL10n()->coreAuthStatusRefresh());
        }
    }
}

TEST_F(AuthServiceTest, AnswersThatAreNotJsonObjects)
{
    backend->intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        HttpAnswer answer;
        if (r.path == QLatin1String("/auth/sign-in")) {
            answer.body = "<html>maintenance</html>";
            answer.contentType = "text/html";
            return answer;
        }
        if (r.path == QLatin1String("/auth/forgot-password") || r.path == QLatin1String("/empty")) {
            answer.body.clear();
            return answer;
        }
        if (r.path == QLatin1String("/list")) {
            answer.body = "[1, 2]";
            return answer;
        }
        if (r.path == QLatin1String("/latin1")) {
            // The byte e9 is é in ISO-8859-1 but is not valid UTF-8 where it stands, so the name
            // comes out right only if the charset in the header is followed.
            answer.contentType = "application/json; charset=ISO-8859-1";
            answer.body = "{\"name\": \"Ren\xe9\"}";
            return answer;
        }
        return std::nullopt;
    };
    const AuthFailure html = authFailureOfTask(auth->signIn(QStringLiteral("ada@example.test"), sessionPassword));
    EXPECT_EQ(html.message(), currentL10n()->coreAuthBadResponse());
    EXPECT_EQ(html.status(), 0);
    EXPECT_FALSE(auth->user());
    // An empty body is a bad answer for account operations...
    EXPECT_EQ(authFailureOfTask(auth->forgotPassword(QStringLiteral("ada@example.test"))).message(),
              currentL10n()->coreAuthBadResponse());

    // Puts a session in place directly, because the intercept above answers sign-in with HTML and
    // the authenticated calls below need a token.
    auth->takeSessionForTests(AccountUser{QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("a@b.c")},
                              QStringLiteral("access-x"));
    // ...and an empty object for the authenticated client, which decodes by
    // the answer's charset and fails with the decoding error otherwise.
    EXPECT_TRUE(runTask(auth->authenticatedJson("GET", QStringLiteral("/empty"))).isEmpty());
    EXPECT_EQ(runTask(auth->authenticatedJson("GET", QStringLiteral("/latin1"))).value(QStringLiteral("name")),
              QJsonValue(QStringLiteral("Ren\u00e9")));
    EXPECT_THROW(runTask(auth->authenticatedJson("GET", QStringLiteral("/list"))), orvel::InvalidInputError);
}

TEST_F(AuthServiceTest, NoAnswerInTimeOrNoServerIsNoConnection)
{
    // Listening on port 0 lets the system pick a free port, and closing the server leaves an
    // address where nothing answers. The port is read before closing, since serverPort gives 0
    // once the server no longer listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    auto offline = makeAuth(nowhere);
    const AuthFailure unreachable = authFailureOfTask(offline->signIn(QStringLiteral("a@b.c"), sessionPassword));
    EXPECT_EQ(unreachable.message(), currentL10n()->coreAuthNoConnection());
    EXPECT_EQ(unreachable.status(), 0);

    signIn();
    backend->intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (r.path == QLatin1String("/slow")) {
            HttpAnswer hung;
            hung.never = true;
            return hung;
        }
        return std::nullopt;
    };
    // Counts timer ticks while the request hangs. At 10 ms a tick, the 300 ms limit leaves room
    // for about 30, so asking for more than 5 shows the wait does not block the event loop and
    // still passes on a slow machine.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(10);
    const AuthFailure slow =
        authFailureOfTask(auth->authenticatedBytes("GET", QStringLiteral("/slow"), std::chrono::milliseconds(300)));
    EXPECT_EQ(slow.message(), currentL10n()->coreAuthNoConnection());
    EXPECT_GT(turns, 5); // the event loop went on meanwhile
    EXPECT_TRUE(auth->user()); // the session stays
}

TEST_F(AuthServiceTest, RedirectsNeverTakeTheTokenToAnotherHost)
{
    TestAccountBackend elsewhere;
    signIn();
    const QString other = elsewhere.baseUrl().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const QString own = backend->baseUrl();
    backend->intercept = [other, own](const HttpRequest& r) -> std::optional<HttpAnswer> {
        HttpAnswer moved;
        moved.status = 302;
        moved.contentType.clear();
        if (r.path == QLatin1String("/away")) {
            moved.headers.append({"Location", (other + QStringLiteral("/steal")).toUtf8()});
            return moved;
        }
        if (r.path == QLatin1String("/near")) {
            moved.headers.append({"Location", (own + QStringLiteral("/here")).toUtf8()});
            return moved;
        }
        if (r.path == QLatin1String("/here")) {
            HttpAnswer bytes;
            bytes.contentType = "application/pdf";
            // Echoes the authorization header it received into the body, so the test can see that
            // a redirect within the same host still carries the token.
            bytes.body = "%PDF-1.7 " + r.header("authorization");
            return bytes;
        }
        return std::nullopt;
    };
    EXPECT_THROW(runTask(auth->authenticatedBytes("GET", QStringLiteral("/away"), std::chrono::seconds(5))),
                 AuthFailure);
    // The other host must see no request at all, which is stronger than a request without the
    // token.
    EXPECT_TRUE(elsewhere.requests.isEmpty());
    const orvel::HttpResponse near =
        runTask(auth->authenticatedBytes("GET", QStringLiteral("/near"), std::chrono::seconds(5)));
    EXPECT_EQ(near.status, 200);
    EXPECT_TRUE(near.body.startsWith("%PDF-1.7 Bearer access-"));
}

TEST_F(AuthServiceTest, RestoreOfBrokenRefusedAndOfflineSessions)
{
    orvel::SecureSessionStore store{orvel::SecureStore(service)};
    // An unreadable entry: deleted, signed out, with the restore message.
    runTask(store.write(QStringLiteral("{\"accessToken\": 5}")));
    runTask(auth->restore());
    EXPECT_FALSE(auth->user());
    EXPECT_EQ(auth->statusMessage(), currentL10n()->coreAuthSessionRestore());
    EXPECT_EQ(stored(), std::nullopt);

    // Offline: taken at once, stale, with the refresh message.
    signIn();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // This service reads the session the fixture's service has just stored, but talks to a port
    // that is about to close. The port has to be read before that.
    auto offline = makeAuth(QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    runTask(offline->restore());
    ASSERT_TRUE(offline->user());
    EXPECT_TRUE(waitUntil([&] { return offline->statusMessage().has_value(); }));
    EXPECT_EQ(offline->statusMessage(), currentL10n()->coreAuthStatusRefresh());
    EXPECT_TRUE(offline->statusStale());
    EXPECT_TRUE(offline->user());

    // Tokens the backend refuses: the session ends without a message.
    backend->expireAccessTokens();
    backend->revokeRefreshTokens();
    auto refused = makeAuth();
    runTask(refused->restore());
    EXPECT_TRUE(waitUntil([&] { return !refused->user(); }));
    EXPECT_EQ(refused->statusMessage(), std::nullopt);
    // The user and the keyring entry are waited for separately, because the user may be gone from
    // memory before the deletion in the keyring has finished.
    EXPECT_TRUE(waitUntil([&] { return !stored().has_value(); }));
    // Their last steps run before the services go.
    waitForQuiet(*offline);
    waitForQuiet(*refused);
}

// Restore leaves the profile confirmation running on its own: a service
// destroyed before it ends is not touched by what comes after, whether its
// request goes with the service's own network manager or, on a shared one,
// is answered later (the sanitizer build reports any use of the gone service).
TEST_F(AuthServiceTest, AServiceGoneBeforeItsConfirmationEndsIsLeftAlone)
{
    signIn();
    const std::optional<QString> session = stored();
    ASSERT_TRUE(session);
    for (const bool sharedNetwork : {false, true}) {
        SCOPED_TRACE(sharedNetwork ? "shared network manager" : "own network manager");
        // Declared outside the service's lifetime, so in the shared case the request goes on after
        // the service is destroyed and its answer still arrives.
        QNetworkAccessManager network;
        int answers = 0;
        QObject::connect(&network, &QNetworkAccessManager::finished, [&answers] { ++answers; });
        auto restarted =
            std::make_unique<AuthService>(backend->baseUrl(), orvel::SecureSessionStore(orvel::SecureStore(service)),
                                          sharedNetwork ? &network : nullptr);
        runTask(restarted->restore());
        ASSERT_TRUE(restarted->user());
        // Destroys the service straight after restore, while its confirmation is still to be
        // answered.
        restarted.reset();
        if (sharedNetwork) {
            EXPECT_TRUE(waitUntil([&answers] { return answers > 0; }));
        }
        // Lets work queued by the answer or the destruction run, so a late step would show up
        // here. The entry must be unchanged: a confirmation cut short is not a refusal and must
        // not delete the session.
        orvel::testing::drainEvents();
        EXPECT_EQ(stored(), session);
    }
}

TEST_F(AuthServiceTest, SignOutDuringARefreshDropsItsAnswer)
{
    signIn();
    // The delay keeps the refresh unanswered when sign-out begins. The refresh must then end
    // without an exception, and its answer must not bring back the user or the stored session.
    backend->delayMs = 200;
    auto refresh = auth->refreshProfile();
    runTask(auth->signOut());
    EXPECT_NO_THROW(runTask(std::move(refresh)));
    EXPECT_FALSE(auth->user());
    EXPECT_EQ(stored(), std::nullopt);

    // Offline sign-out: the local session goes at once all the same.
    backend->delayMs = 0;
    signIn();
    // The backend fails the sign-out request with a 500. The caller sees no error, and the user is
    // gone from the service all the same.
    backend->intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (r.path == QLatin1String("/auth/sign-out")) {
            return HttpAnswer::json(500, {{QStringLiteral("error"), QStringLiteral("Down.")}});
        }
        return std::nullopt;
    };
    EXPECT_NO_THROW(runTask(auth->signOut()));
    EXPECT_FALSE(auth->user());
}

TEST_F(AuthServiceTest, ChangePasswordAndDeleteAccountEndTheSession)
{
    const QString fresh = QStringLiteral("a much newer password");
    signIn();
    // A wrong current password costs nothing: the session stays. The successful change below ends
    // it in memory and in the keyring, so the new password has to be used to sign in.
    const AuthFailure wrong = authFailureOfTask(auth->changePassword(QStringLiteral("not it"), fresh));
    EXPECT_EQ(wrong.message(), QStringLiteral("Your current password is not right."));
    EXPECT_TRUE(auth->user());
    runTask(auth->changePassword(sessionPassword, fresh));
    EXPECT_FALSE(auth->user());
    EXPECT_EQ(stored(), std::nullopt);

    runTask(auth->signIn(QStringLiteral("ada@example.test"), fresh));
    // The old password no longer confirms the deletion, which also shows that the change took
    // effect. The 400 leaves the user signed in.
    EXPECT_EQ(authFailureOfTask(auth->deleteAccount(sessionPassword)).status(), 400);
    EXPECT_TRUE(auth->user());
    runTask(auth->deleteAccount(fresh));
    // The deletion is the last request sent, so no sign-out request follows it for an account that
    // is already gone.
    EXPECT_EQ(backend->requests.last().method, QByteArray("DELETE"));
    EXPECT_FALSE(auth->user());
    EXPECT_FALSE(backend->account(QStringLiteral("ada@example.test")));
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(AuthServiceTest, ResendWaitAndPreferences)
{
    signIn();
    EXPECT_EQ(auth->resendWait().count(), 0);
    int notices = 0;
    // Connected after signing in, so the notices of the sign-in are not counted.
    QObject::connect(auth.get(), &AuthService::changed, [&] { ++notices; });
    EXPECT_EQ(runTask(auth->resendVerification()), QStringLiteral("We sent you a new code."));
    // Starting the resend wait raises no change notice, so a screen showing the countdown has to
    // read resendWait itself.
    EXPECT_EQ(notices, 0);
    // The wait is 60000 ms and already running down; the lower bound allows two seconds for a slow
    // run.
    EXPECT_GT(auth->resendWait().count(), 58000);
    EXPECT_LE(auth->resendWait().count(), 60000);

    runTask(auth->setMarketingOptIn(true));
    EXPECT_TRUE(auth->user()->marketingOptIn);
    EXPECT_EQ(notices, 1);
    // The preference is written into the stored session too, so a restart sees it before the
    // backend answers. The text matches compact JSON, without a blank after the colon.
    EXPECT_TRUE(stored()->contains(QStringLiteral("\"marketingOptIn\":true")));
    runTask(auth->signOut());
    EXPECT_EQ(auth->resendWait().count(), 0);
}

TEST_F(AuthServiceTest, NoSecretReachesTheLog)
{
    // A Qt message handler is a plain function pointer and cannot capture, so it reaches the list
    // through this static pointer.
    static QStringList* lines = nullptr;
    QStringList seen;
    lines = &seen;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        lines->append(m);
    });
    signIn();
    // Takes the log through a renewal, a refused password change and a sign-out, the steps that
    // handle tokens and passwords besides the sign-in.
    backend->expireAccessTokens();
    runTask(auth->refreshProfile());
    authFailureOfTask(auth->changePassword(QStringLiteral("wrong one"), QStringLiteral("next password 1")));
    runTask(auth->signOut());
    // The previous handler comes back before the pointer is cleared, because the test's handler
    // follows that pointer for each message.
    qInstallMessageHandler(previous);
    lines = nullptr;
    for (const QString& line : seen) {
        EXPECT_FALSE(line.contains(sessionPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("access-"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("refresh-"))) << line.toStdString();
    }
}

// Runs in the child process without a keyring that secure_store_test.cpp
// starts: after a keyring that never answered, the next sign-in asks the
// keyring again and stores its session.
TEST(KeyringUnavailable, ASignInAfterAKeyringThatNeverAnsweredStoresTheSession)
{
    if (orvel::testing::PrivateKeyring::mode() != QLatin1String("absent")) {
        GTEST_SKIP() << "runs in the child process without a keyring";
    }
    TestAccountBackend backend;
    backend.addAccount(QStringLiteral("ada@example.test"), sessionPassword, QStringLiteral("Ada Lovelace"), true);
    const QString service = QStringLiteral("OrvelTests-keyring-later");
    // Stands in for a keyring that takes requests and does not answer. The store's limit of 500 ms
    // below turns that silence into a quick failure.
    orvel::testing::SilentKeyring silent;
    ASSERT_TRUE(silent.serve());
    AuthService auth(backend.baseUrl(),
                     orvel::SecureSessionStore(orvel::SecureStore(service, std::chrono::milliseconds(500))));
    // The account and password are right, but the session cannot be saved, so the sign-in fails as
    // a whole and leaves no user.
    const AuthFailure refused = authFailureOfTask(auth.signIn(QStringLiteral("ada@example.test"), sessionPassword));
    EXPECT_EQ(refused.message(), currentL10n()->coreAuthSaveSession());
    EXPECT_FALSE(auth.user());

    // The silent keyring gives way before the working one starts. The same AuthService is then
    // used again, so a timeout remembered from the first attempt would make this sign-in fail.
    ASSERT_TRUE(silent.release());
    orvel::testing::LateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    runTask(auth.signIn(QStringLiteral("ada@example.test"), sessionPassword));
    ASSERT_TRUE(auth.user());
    // A second service over the same entry shows that the session really reached the keyring and
    // not just the first service's memory.
    AuthService restarted(backend.baseUrl(), orvel::SecureSessionStore(orvel::SecureStore(service)));
    runTask(restarted.restore());
    EXPECT_TRUE(restarted.user());
    runTask(auth.signOut());
}

} // namespace
