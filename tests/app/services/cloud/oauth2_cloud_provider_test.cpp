// The OAuth base of the providers: PKCE, the authorisation address, token
// answers, and sign-in, refresh and sign-out end to end through the test
// browser, the real loopback receiver and the local sign-in services.
#include "services/cloud/oauth2_cloud_provider.h"

#include "cloud_fixture.h"
#include "core/platform_error.h"
#include "drive_test_server.h"
#include "dropbox_test_server.h"
#include "graph_test_server.h"
#include "services/cloud/dropbox_provider.h"
#include "services/cloud/google_drive_provider.h"
#include "services/cloud/one_drive_provider.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The 66 characters (26 + 26 + 10 + 4) that go into a query or form field without
// percent-encoding, so a verifier or state built from them reaches the server exactly as
// generated.
const QString oauthAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

// Answers true for empty text as well, so the callers check the length separately.
bool onlyUnreserved(const QString& text)
{
    for (const QChar c : text) {
        if (!oauthAlphabet.contains(c)) {
            return false;
        }
    }
    return true;
}

// The token store, browser and redirect address come from CloudTest. Each test gets its own
// fixture, so a refresh token stored by one test does not depend on the order in which the tests
// run.
class OAuthProviderTest : public CloudTest {
protected:
    // Each call builds a separate provider over the same token store. A second provider therefore
    // knows only what the first one stored, which is how the tests below stand in for a restart of
    // the application.
    std::unique_ptr<OneDriveProvider> oneDrive(CloudProviderSettings settings)
    {
        return std::make_unique<OneDriveProvider>(tokens.get(), std::move(settings), browser.launcher());
    }
    std::unique_ptr<OneDriveProvider> oneDrive() { return oneDrive(graph.settings(redirect)); }

    // Connects through the browser; the sign-in's answer.
    bool connect(OAuth2CloudProvider& provider) { return runTask(provider.connect()); }

    // Providers made inside a test body are destroyed before the fixture is, so this server
    // outlives each provider that talks to it.
    TestGraphServer graph;
};

} // namespace

// Runs the generator 200 times, because one sample could miss a character outside the alphabet or
// a repeated value, then checks the challenge against a fixed published pair. Comparing only with
// pkceChallenge would not notice an error that both paths share.
TEST(OAuthPkce, VerifiersStatesAndChallengesHaveTheirLengthsAndAlphabet)
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const PkcePair pair = OAuth2CloudProvider::generatePkce();
        EXPECT_EQ(pair.codeVerifier.size(), 64);
        EXPECT_TRUE(onlyUnreserved(pair.codeVerifier)) << pair.codeVerifier.toStdString();
        // A SHA-256 digest has 32 bytes, which base64 writes as 44 characters, the last being one
        // '='. Without that padding 43 remain.
        EXPECT_EQ(pair.codeChallenge.size(), 43);
        EXPECT_FALSE(pair.codeChallenge.contains(QLatin1Char('=')));
        EXPECT_EQ(pair.codeChallenge, OAuth2CloudProvider::pkceChallenge(pair.codeVerifier));
        seen.insert(pair.codeVerifier);
        const QString state = OAuth2CloudProvider::randomString(24);
        EXPECT_EQ(state.size(), 24);
        EXPECT_TRUE(onlyUnreserved(state));
    }
    // The set drops duplicates, so a size below 200 means that at least one verifier came up
    // twice.
    EXPECT_EQ(seen.size(), 200);
    // RFC 7636, appendix B.
    EXPECT_EQ(OAuth2CloudProvider::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(OAuthAuthorizationUrl, CarriesEachProvidersParametersInOrder)
{
    // Declared before the providers, which are given its address. Locals are destroyed in reverse
    // order, so the store is still there when they go.
    CloudTokenStore store{SecureStore(QStringLiteral("OrvelTests-unused"))};
    const OneDriveProvider oneDrive(&store);
    const GoogleDriveProvider drive(&store);
    const DropboxProvider dropbox(&store);
    // One provider and the parts in which its address differs from the others. The scope is the
    // whole encoded parameter, name included, and the extras are the parameters expected after the
    // state.
    struct Case {
        const OAuth2CloudProvider* provider;
        const char* endpoint;
        const char* scope;
        QStringList extras;
    };
    const Case cases[] = {
        {&oneDrive, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
            "scope=Files.ReadWrite.AppFolder+offline_access", {}},
        {&drive, "https://accounts.google.com/o/oauth2/v2/auth",
            "scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file",
            {QStringLiteral("access_type=offline"), QStringLiteral("prompt=consent")}},
        {&dropbox, "https://www.dropbox.com/oauth2/authorize",
            "scope=files.content.write+files.content.read+files.metadata.read",
            {QStringLiteral("token_access_type=offline")}},
    };
    for (const Case& c : cases) {
        const QUrl url = c.provider->buildAuthorizationUrl(QStringLiteral("CHALLENGE"), QStringLiteral("STATE"));
        EXPECT_EQ(url.toString(QUrl::RemoveQuery), QString::fromLatin1(c.endpoint));
        // Values are expected in form encoding: a space in a scope becomes '+', while ':' and '/'
        // become %3A and %2F. The client id is encoded here in the same way, so the comparison
        // holds for any id in the settings.
        QStringList expected{QStringLiteral("client_id=")
                + QString::fromLatin1(QUrl::toPercentEncoding(c.provider->settings().clientId)),
            QStringLiteral("redirect_uri=http%3A%2F%2F127.0.0.1%3A43823%2Foauth"), QStringLiteral("response_type=code"),
            QString::fromLatin1(c.scope), QStringLiteral("code_challenge=CHALLENGE"),
            QStringLiteral("code_challenge_method=S256"), QStringLiteral("state=STATE")};
        expected += c.extras;
        // FullyEncoded keeps the escapes as they would be sent. Comparing whole lists catches a
        // missing, added, repeated or reordered parameter as well as a wrong value.
        EXPECT_EQ(url.query(QUrl::FullyEncoded).split(QLatin1Char('&')), expected) << c.endpoint;
    }
    // The build's client registrations, the Google secret sent only by Google Drive.
    EXPECT_EQ(oneDrive.settings().clientId, QStringLiteral("7e3c0f42-6a9d-4e18-b2c7-3f05e8a1d6cb"));
    EXPECT_EQ(dropbox.settings().clientId, QStringLiteral("qa8rbw2ejpmy4fd"));
    EXPECT_TRUE(drive.settings().clientId.endsWith(QLatin1String(".apps.googleusercontent.com")));
    EXPECT_TRUE(oneDrive.settings().clientSecret.isEmpty());
    EXPECT_TRUE(dropbox.settings().clientSecret.isEmpty());
    EXPECT_TRUE(oneDrive.offered() && drive.offered() && dropbox.offered());
    // What a provider needs to be offered differs. OneDrive and Dropbox are offered above with an
    // empty secret, but Google Drive is not, even though its client id is still set.
    CloudProviderSettings noSecret = GoogleDriveProvider::buildSettings();
    noSecret.clientSecret.clear();
    EXPECT_FALSE(GoogleDriveProvider(&store, noSecret).offered());
    // An empty client id is enough to withdraw a provider, whatever else its settings hold.
    CloudProviderSettings noClient = DropboxProvider::buildSettings();
    noClient.clientId.clear();
    EXPECT_FALSE(DropboxProvider(&store, noClient).offered());
}

TEST(OAuthTokenAnswers, AreReadAsTheSignInServersWriteThem)
{
    // One answer body and its expected reading. When seconds is -1 only failure and reconnect are
    // compared; otherwise refresh tells whether a refresh token must be present.
    struct Case {
        const char* body;
        qint64 seconds; // -1: fails
        const char* failure;
        bool reconnect;
        bool refresh;
    };
    // A lifetime that is absent, null or not a number falls back to 3600 seconds, a number in
    // quotes is accepted, and a fraction is cut, so 3599.9 gives 3599. An empty refresh token
    // counts as none. A failure shows the description, or the error code when the description is
    // empty or absent. Only invalid_grant and invalid_token ask for a new sign-in.
    const Case cases[] = {
        {R"({"access_token":"a","expires_in":120,"refresh_token":"r"})", 120, "", false, true},
        {R"({"access_token":"a"})", 3600, "", false, false},
        {R"({"access_token":"a","expires_in":"90"})", 90, "", false, false},
        {R"({"access_token":"a","expires_in":"soon"})", 3600, "", false, false},
        {R"({"access_token":"a","expires_in":3599.9})", 3599, "", false, false},
        {R"({"access_token":"a","expires_in":null,"refresh_token":""})", 3600, "", false, false},
        {R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", -1,
            "Token has been expired or revoked.", true, false},
        {R"({"error":"invalid_token"})", -1, "invalid_token", true, false},
        {R"({"error":"invalid_request","error_description":""})", -1, "invalid_request", false, false},
        {R"({"access_token":"","expires_in":10})", -1, "The sign-in server sent no access token.", false, false},
        {R"({"token":"a"})", -1, "The sign-in server sent no access token.", false, false},
        {R"(["access_token"])", -1, "The sign-in server sent an unreadable answer.", false, false},
        {"<html>busy</html>", -1, "The sign-in server sent an unreadable answer.", false, false},
    };
    for (const Case& c : cases) {
        // The parser reads the clock itself, so the exact expiry cannot be known. It must lie
        // between the times taken before and after the call, each moved on by the lifetime: for
        // 120 seconds, from before + 120 to after + 120.
        const QDateTime before = QDateTime::currentDateTime();
        try {
            const OAuthTokens tokens = OAuth2CloudProvider::parseTokenResponse(QByteArray(c.body));
            const QDateTime after = QDateTime::currentDateTime();
            // A body that should have failed but was parsed arrives here with -1 and ends the
            // test. The opposite mistake, a good body that throws, is caught by the comparison
            // with -1 in the handler.
            ASSERT_GE(c.seconds, 0) << c.body;
            EXPECT_EQ(tokens.accessToken, QStringLiteral("a"));
            EXPECT_GE(tokens.expiresAt, before.addSecs(c.seconds)) << c.body;
            EXPECT_LE(tokens.expiresAt, after.addSecs(c.seconds)) << c.body;
            EXPECT_EQ(tokens.refreshToken.has_value(), c.refresh) << c.body;
        } catch (const CloudAuthException& error) {
            EXPECT_EQ(c.seconds, -1) << c.body;
            EXPECT_EQ(error.message(), QString::fromLatin1(c.failure)) << c.body;
            EXPECT_EQ(error.reconnect(), c.reconnect) << c.body;
            EXPECT_EQ(error.toString(), QStringLiteral("CloudAuthException: ") + QString::fromLatin1(c.failure));
        }
    }
}

TEST_F(OAuthProviderTest, ConnectingSignsInThroughTheBrowserAndStoresOnlyTheRefreshToken)
{
    auto provider = oneDrive();
    EXPECT_FALSE(provider->signedIn());
    ASSERT_TRUE(connect(*provider));
    EXPECT_TRUE(provider->signedIn());
    EXPECT_EQ(provider->accountLabel(), std::nullopt); // OneDrive asks for none

    // The browser went to the service and was sent back to the receiver.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.redirect.toString(QUrl::RemoveQuery), redirect);
    EXPECT_EQ(browser.page.status, 200);
    EXPECT_TRUE(browser.page.body.contains("Sign-in received"));
    EXPECT_EQ(formField(graph.lastAuthorization, QStringLiteral("redirect_uri")), redirect);

    // The code exchange: its fields in order, no client secret, no bearer.
    const HttpRequest exchange = [&] {
        for (const HttpRequest& r : graph.requests) {
            if (r.path == QLatin1String("/common/oauth2/v2.0/token")) {
                return r;
            }
        }
        return HttpRequest();
    }();
    QStringList names;
    for (const auto& [name, value] : formFields(QString::fromUtf8(exchange.body))) {
        names << name;
    }
    // The whole list is compared, so an extra field such as client_secret fails the test just as a
    // missing one does.
    EXPECT_EQ(names,
        (QStringList{QStringLiteral("grant_type"), QStringLiteral("code"), QStringLiteral("redirect_uri"),
            QStringLiteral("client_id"), QStringLiteral("code_verifier")}));

    // The stored record, members in order; no access token anywhere in it.
    const std::optional<QString> record = stored(QStringLiteral("onedrive"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->startsWith(QLatin1String("{\"refresh_token\":\"refresh-"))) << record->toStdString();
    EXPECT_TRUE(record->endsWith(QLatin1String("\",\"account\":null}"))) << record->toStdString();
    EXPECT_FALSE(record->contains(QLatin1String("access")));

    // A new process: restored without a request; the first call refreshes.
    auto again = oneDrive();
    // Taken before restore, so that the count afterwards shows whether restoring alone contacted
    // the server.
    const qsizetype seen = graph.requests.size();
    EXPECT_TRUE(runTask(again->restore()));
    EXPECT_EQ(graph.requests.size(), seen);
    EXPECT_TRUE(again->signedIn());
    EXPECT_EQ(runTask(again->findByPath(QStringLiteral("Orvel/none.pdf"))), std::nullopt);
    // The new provider has a refresh token from the store but no access token, so its first call
    // has to fetch one. The sign-in above used an authorization_code request and is not counted
    // here.
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("refresh_token")), 1);
}

// Runs against its own Drive server instead of the fixture's Graph server, but with the fixture's
// browser and token store.
TEST_F(OAuthProviderTest, GoogleDriveSendsItsSecretAndStoresTheAccountLabel)
{
    TestDriveServer drive;
    GoogleDriveProvider provider(tokens.get(), drive.settings(redirect), browser.launcher());
    ASSERT_TRUE(connect(provider)); // the server refuses an exchange without the secret
    EXPECT_EQ(provider.accountLabel(), QStringLiteral("ada@example.test"));
    const QJsonObject record = QJsonDocument::fromJson(stored(QStringLiteral("google_drive"))->toUtf8()).object();
    EXPECT_EQ(record.value(QStringLiteral("account")).toString(), QStringLiteral("ada@example.test"));
    EXPECT_TRUE(record.value(QStringLiteral("refresh_token")).toString().startsWith(QLatin1String("refresh-")));

    // A label that cannot be fetched is no failure of the sign-in.
    drive.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (r.path == QLatin1String("/drive/v3/about")) {
            return driveError(500, QStringLiteral("Backend Error"), QStringLiteral("backendError"));
        }
        return std::nullopt;
    };
    ASSERT_TRUE(connect(provider));
    // The label of the first sign-in must not survive the second one, which may belong to another
    // account. It becomes empty instead of staying at the old address.
    EXPECT_EQ(provider.accountLabel(), std::nullopt);
}

TEST_F(OAuthProviderTest, SignInsThatDoNotFinishChangeNothing)
{
    // One way for a sign-in to end early. The arrange step changes the server and the settings
    // before the provider is built, since the provider receives the settings in its constructor.
    struct Case {
        const char* what;
        std::function<void(TestGraphServer&, CloudProviderSettings&)> arrange;
        bool declined; // connect answers false; else it throws this message:
        const char* failure;
    };
    const Case cases[] = {
        {"the user declines",
            [](TestGraphServer& s, CloudProviderSettings&) { s.authorizationError = QStringLiteral("access_denied"); },
            true, ""},
        {"the service reports an error",
            [](TestGraphServer& s, CloudProviderSettings&) {
                s.authorizationError = QStringLiteral("server_error");
                s.authorizationErrorDescription = QStringLiteral("The service is down.");
            },
            false, "The service is down."},
        {"an error without description",
            [](TestGraphServer& s, CloudProviderSettings&) {
                s.authorizationError = QStringLiteral("temporarily_unavailable");
            },
            false, "temporarily_unavailable"},
        // The receiver does not take an answer with another state: the
        // browser gets 404 and the wait runs out.
        {"an answer with another state",
            [](TestGraphServer& s, CloudProviderSettings& settings) {
                s.answeredState = QStringLiteral("not-the-state");
                // Shortens the wait to 1.5 seconds, because this case ends only when the limit is
                // reached. Running out of time gives the same false answer as a user who declines.
                settings.signInLimit = std::chrono::milliseconds(1500);
            },
            true, ""},
        {"a refusal with another state",
            [](TestGraphServer& s, CloudProviderSettings& settings) {
                s.authorizationError = QStringLiteral("access_denied");
                s.answeredState = QStringLiteral("not-the-state");
                settings.signInLimit = std::chrono::milliseconds(1500);
            },
            true, ""},
        {"no code", [](TestGraphServer& s, CloudProviderSettings&) { s.omitCode = true; }, false,
            "The sign-in answer had no code."},
        {"no refresh token", [](TestGraphServer& s, CloudProviderSettings&) { s.withholdRefreshToken = true; }, false,
            "The sign-in server did not allow staying signed in."},
        {"an overloaded token server",
            [](TestGraphServer& s, CloudProviderSettings&) {
                // Only paths ending in /token are answered with 429, so the browser part still
                // completes and the failure comes from the code exchange. The expected message
                // names the status and not the 30 seconds of the Retry-After header.
                s.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
                    if (r.path.endsWith(QLatin1String("/token"))) {
                        HttpAnswer busy = HttpAnswer::json(429, {});
                        busy.headers.append(QPair<QByteArray, QByteArray>("Retry-After", "30"));
                        return busy;
                    }
                    return std::nullopt;
                };
            },
            false, "The sign-in server had a problem (429)."},
        {"a failing token server",
            [](TestGraphServer& s, CloudProviderSettings&) {
                s.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
                    return r.path.endsWith(QLatin1String("/token"))
                        ? std::optional<HttpAnswer>(HttpAnswer::json(503, {}))
                        : std::nullopt;
                };
            },
            false, "The sign-in server had a problem (503)."},
        {"a refused code",
            [](TestGraphServer& s, CloudProviderSettings&) {
                // The browser delivers a code as usual and the token server then refuses it. The
                // server's own description must reach the caller unchanged.
                s.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
                    if (!r.path.endsWith(QLatin1String("/token"))) {
                        return std::nullopt;
                    }
                    return HttpAnswer::json(400,
                        QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                            {QStringLiteral("error_description"),
                                QStringLiteral("AADSTS70000: The code has expired.")}});
                };
            },
            false, "AADSTS70000: The code has expired."},
    };
    for (const Case& c : cases) {
        // Server, settings and browser are new for each case, so a switch set by one cannot affect
        // the next. The token store is the fixture's and is shared, so an entry left behind by one
        // case would also show up in those after it.
        TestGraphServer service;
        CloudProviderSettings settings = service.settings(redirect);
        c.arrange(service, settings);
        TestBrowser visitor;
        OneDriveProvider provider(tokens.get(), settings, visitor.launcher());
        int signedOut = 0;
        provider.onSignedOut = [&signedOut] { ++signedOut; };
        if (c.declined) {
            EXPECT_FALSE(runTask(provider.connect())) << c.what;
        } else {
            const CloudAuthException error = failureOf<CloudAuthException>(provider.connect());
            EXPECT_EQ(error.message(), QString::fromLatin1(c.failure)) << c.what;
            // Holds even for the refused code, although parseTokenResponse marks invalid_grant as
            // needing a reconnect. During a first sign-in there is no earlier one to renew, so the
            // flag must not reach the caller.
            EXPECT_FALSE(error.reconnect()) << c.what;
        }
        EXPECT_FALSE(provider.signedIn()) << c.what;
        EXPECT_EQ(stored(QStringLiteral("onedrive")), std::nullopt) << c.what;
        // The callback reports the end of an existing sign-in. None existed here, so a failed
        // attempt must not trigger it.
        EXPECT_EQ(signedOut, 0) << c.what;
    }
}

TEST_F(OAuthProviderTest, AFailedSignInLeavesThePreviousOneInPlace)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    const std::optional<QString> record = stored(QStringLiteral("onedrive"));
    graph.withholdRefreshToken = true;
    // The browser part and the code exchange both succeed here; the attempt fails only because the
    // answer has no refresh token. The old entry must therefore not be replaced or removed before
    // the new answer has been fully checked.
    EXPECT_THROW(connect(*provider), CloudAuthException);
    EXPECT_TRUE(provider->signedIn());
    EXPECT_EQ(stored(QStringLiteral("onedrive")), record);
    // Each switch is put back before the next one is set, so each attempt has a single cause of
    // failure.
    graph.withholdRefreshToken = false;
    graph.authorizationError = QStringLiteral("access_denied");
    EXPECT_FALSE(connect(*provider));
    EXPECT_EQ(stored(QStringLiteral("onedrive")), record);
    // A second sign-in replaces the first.
    graph.authorizationError.reset();
    ASSERT_TRUE(connect(*provider));
    // The record holds the refresh token, so a different text shows that the second sign-in stored
    // a new one.
    EXPECT_NE(stored(QStringLiteral("onedrive")), record);
}

// Both failures arrive as PlatformError with its own code, not as CloudAuthException, so a caller
// that handles only sign-in errors would miss them.
TEST_F(OAuthProviderTest, ABrowserThatCannotOpenOrATakenPortReachTheCaller)
{
    auto provider = oneDrive();
    browser.opens = false;
    EXPECT_EQ(failureOf<PlatformError>(provider->connect()).code(), QStringLiteral("LAUNCH_FAILED"));
    browser.opens = true;
    QTcpServer taken;
    // Binds the port named in the redirect address, where the receiver must listen. That this
    // succeeds also shows that the attempt before it, whose browser did not open, gave the port
    // back.
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), QUrl(redirect).port()));
    EXPECT_EQ(failureOf<PlatformError>(provider->connect()).code(), QStringLiteral("PORT_IN_USE"));
    EXPECT_FALSE(provider->signedIn());
    EXPECT_EQ(stored(QStringLiteral("onedrive")), std::nullopt);
}

TEST_F(OAuthProviderTest, ACanceledSignInAnswersFalseAtOnceAndFreesThePort)
{
    // The launcher reports success but no request ever reaches the receiver, so without a cancel
    // the sign-in would wait until its time limit.
    auto provider = std::make_unique<OneDriveProvider>(tokens.get(), graph.settings(redirect), [](const QUrl&) {
        return true; // a browser where the user never finishes
    });
    provider->cancelSignIn(); // none waits: nothing happens
    // The cancel comes before runTask, so connect must already be waiting when it returns. If it
    // started only inside runTask, the cancel would find nothing to end, like the call above.
    auto signingIn = provider->connect();
    provider->cancelSignIn();
    EXPECT_FALSE(runTask(std::move(signingIn)));
    EXPECT_FALSE(provider->signedIn());
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("authorization_code")), 0);
    // Listening on the same port works only if the receiver has closed its socket, so a new
    // sign-in could start straight away.
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress(QHostAddress::LocalHost), QUrl(redirect).port()));
}

TEST_F(OAuthProviderTest, ForgedRequestsToTheReceiverAreIgnoredAndTheRealRedirectCompletes)
{
    auto provider = oneDrive();
    // In turn: a code without a state, a code with a wrong state, a refusal without a state, and
    // an unrelated path. None of them may end the wait, or another local program could cancel or
    // hijack a sign-in.
    browser.forged = {QStringLiteral("/oauth?code=evil"), QStringLiteral("/oauth?code=evil&state=forged"),
        QStringLiteral("/oauth?error=access_denied"), QStringLiteral("/favicon.ico")};
    ASSERT_TRUE(connect(*provider));
    EXPECT_EQ(browser.forgedStatuses, (QList<int>{404, 404, 404, 404}));
    EXPECT_EQ(browser.page.status, 200);
    // A single exchange shows that the code "evil" was not sent to the token server in addition to
    // the real one.
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("authorization_code")), 1);
}

TEST_F(OAuthProviderTest, AnExpiredTokenIsRefreshedOnceAndTheRequestSentAgain)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    graph.place(QStringLiteral("Orvel/a.pdf"), "pdf");
    // The tokens expire on the server only. The provider still takes its copy as valid and learns
    // otherwise from a 401, which makes two GETs for one lookup: the refused one and the repeat
    // after the refresh.
    graph.expireAccessTokens();
    const std::optional<CloudFileInfo> found = runTask(provider->findByPath(QStringLiteral("Orvel/a.pdf")));
    ASSERT_TRUE(found);
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("refresh_token")), 1);
    EXPECT_EQ(graph.count("GET", QStringLiteral("/v1.0/me/drive/special/approot:/Orvel/a.pdf:")), 2);

    // A token that is about to expire is renewed before it is used.
    graph.accessLifetime = 30;
    graph.expireAccessTokens();
    EXPECT_TRUE(runTask(provider->stat(found->id)));
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("refresh_token")), 2);
    EXPECT_TRUE(runTask(provider->stat(found->id)));
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("refresh_token")), 3);
}

TEST_F(OAuthProviderTest, TwoRequestsThatFindTheTokenMissingShareOneRefresh)
{
    // Writes the record directly instead of signing in, which would also leave an access token in
    // memory. After restore the provider has only the refresh token, so both requests need a
    // refresh.
    runTask(tokens->write(QStringLiteral("onedrive"),
        QStringLiteral("{\"refresh_token\":\"%1\",\"account\":null}").arg(graph.grantRefreshToken())));
    auto provider = oneDrive();
    ASSERT_TRUE(runTask(provider->restore()));
    // Both calls are started before either is run to its end, so the second finds the first one's
    // refresh under way and must wait for it. Running them one after the other would not test the
    // sharing.
    auto first = provider->findByPath(QStringLiteral("Orvel/a.pdf"));
    auto second = provider->findByPath(QStringLiteral("Orvel/b.pdf"));
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    EXPECT_EQ(runTask(std::move(second)), std::nullopt);
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("refresh_token")), 1);
}

TEST_F(OAuthProviderTest, ARefusedRefreshSignsTheProviderOut)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    int signedOut = 0;
    provider->onSignedOut = [&signedOut] { ++signedOut; };
    // Both steps are needed. With only the refresh tokens revoked, the access token would go on
    // working and no refresh would be tried.
    graph.revokeRefreshTokens();
    graph.expireAccessTokens();
    const CloudAuthException error = failureOf<CloudAuthException>(provider->findByPath(QStringLiteral("Orvel/a.pdf")));
    EXPECT_TRUE(error.reconnect());
    EXPECT_EQ(error.message(), QStringLiteral("Token has been expired or revoked."));
    EXPECT_EQ(signedOut, 1);
    EXPECT_FALSE(provider->signedIn());
    EXPECT_EQ(stored(QStringLiteral("onedrive")), std::nullopt);
    // Signed out, a request fails at once without asking the server.
    const qsizetype seen = graph.requests.size();
    EXPECT_EQ(failureOf<CloudAuthException>(provider->findByPath(QStringLiteral("Orvel/a.pdf"))).message(),
        QStringLiteral("Not signed in."));
    EXPECT_EQ(graph.requests.size(), seen);
    // The callback ran for the refused refresh only; a later request made while signed out must
    // not report the same end again.
    EXPECT_EQ(signedOut, 1);
}

TEST_F(OAuthProviderTest, OtherRefreshFailuresKeepTheSignIn)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    const std::optional<QString> record = stored(QStringLiteral("onedrive"));
    int signedOut = 0;
    provider->onSignedOut = [&signedOut] { ++signedOut; };
    graph.expireAccessTokens();
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (!r.path.endsWith(QLatin1String("/token"))) {
            return std::nullopt;
        }
        // The status is 400, as a refused refresh token may also give, but the error code is
        // invalid_request. The code and not the status decides whether the sign-in is over.
        return HttpAnswer::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")}});
    };
    const CloudAuthException error = failureOf<CloudAuthException>(provider->findByPath(QStringLiteral("x")));
    EXPECT_FALSE(error.reconnect());
    EXPECT_TRUE(provider->signedIn());
    EXPECT_EQ(stored(QStringLiteral("onedrive")), record);
    EXPECT_EQ(signedOut, 0);
    // The service recovers; the same sign-in goes on.
    graph.intercept = nullptr;
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("x"))), std::nullopt);
}

TEST_F(OAuthProviderTest, ANewRefreshTokenIsStoredAndAnUnchangedOneIsNot)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    const std::optional<QString> first = stored(QStringLiteral("onedrive"));
    graph.expireAccessTokens();
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("x"))), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("onedrive")), first);
    graph.rotateRefreshTokens = true;
    // A refresh happens only once the access token is refused, so the tokens are expired again
    // after rotation is switched on. Otherwise the provider would keep its current token and no
    // new refresh token would arrive.
    graph.expireAccessTokens();
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("x"))), std::nullopt);
    const std::optional<QString> rotated = stored(QStringLiteral("onedrive"));
    EXPECT_NE(rotated, first);
    // The rotated token is the one that works after a restart.
    auto again = oneDrive();
    ASSERT_TRUE(runTask(again->restore()));
    EXPECT_EQ(runTask(again->findByPath(QStringLiteral("x"))), std::nullopt);
}

TEST_F(OAuthProviderTest, ARequestAnswered401TwiceGivesTheSecondAnswer)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        // Only API paths are refused, so the refresh between the two attempts succeeds. The course
        // is GET, 401, refresh, GET, 401.
        if (r.path.startsWith(QLatin1String("/v1.0/"))) {
            return graphError(401, QStringLiteral("InvalidAuthenticationToken"), QStringLiteral("Go away"));
        }
        return std::nullopt;
    };
    const CloudRequestException error = failureOf<CloudRequestException>(provider->findByPath(QStringLiteral("x")));
    EXPECT_EQ(error.status(), 401);
    EXPECT_TRUE(error.body().contains(QLatin1String("Go away")));
    EXPECT_TRUE(error.toString().startsWith(QLatin1String("CloudRequestException(401): ")));
    EXPECT_EQ(graph.tokenRequests(QStringLiteral("refresh_token")), 1);
    EXPECT_EQ(graph.count("GET", QStringLiteral("/v1.0/me/drive/special/approot:/x:")), 2);
    // The second 401 goes to the caller as a request failure. The refresh worked, so the sign-in
    // is still good, and the limit of one repeat prevents an endless loop of refreshing.
    EXPECT_TRUE(provider->signedIn());
}

TEST_F(OAuthProviderTest, DisconnectRunsTheCallbackOnlyWhenASignInEnded)
{
    auto provider = oneDrive();
    int signedOut = 0;
    provider->onSignedOut = [&signedOut] { ++signedOut; };
    // An entry can exist although this provider is not signed in. Disconnecting still removes it,
    // but since no sign-in ended, the callback stays silent.
    runTask(tokens->write(QStringLiteral("onedrive"), QStringLiteral("left over")));
    runTask(provider->disconnect());
    EXPECT_EQ(stored(QStringLiteral("onedrive")), std::nullopt);
    EXPECT_EQ(signedOut, 0);
    ASSERT_TRUE(connect(*provider));
    runTask(provider->disconnect());
    EXPECT_EQ(signedOut, 1);
    EXPECT_FALSE(provider->signedIn());
    EXPECT_EQ(provider->accountLabel(), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("onedrive")), std::nullopt);
}

TEST_F(OAuthProviderTest, ASignOutStillWaitingForTheStoreWhenItsProviderGoesTouchesNothingOfIt)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    // The callback is held outside the provider, so a call through a freed
    // provider shows as a count rather than as luck.
    auto signedOut = std::make_shared<int>(0);
    provider->onSignedOut = [signedOut] { ++*signedOut; };
    auto signingOut = provider->disconnect(); // now waiting for the keyring
    // Destroys the provider while its own disconnect task is unfinished. When the task resumes it
    // must not use any member, the callback included. The deletion still completes, because the
    // token store belongs to the fixture.
    provider.reset();
    runTask(std::move(signingOut));
    EXPECT_EQ(*signedOut, 0);
    EXPECT_EQ(stored(QStringLiteral("onedrive")), std::nullopt);
}

TEST_F(OAuthProviderTest, ADamagedStoredEntryIsNotTakenAndStaysAsItIs)
{
    // In turn: no JSON at all, an array instead of an object, an empty token, a number as the
    // token, and no token. Each must be refused without an exception.
    const char* damaged[] = {"not json", "[\"refresh_token\"]", "{\"refresh_token\":\"\",\"account\":null}",
        "{\"refresh_token\":5}", "{\"account\":\"ada\"}"};
    for (const char* text : damaged) {
        runTask(tokens->write(QStringLiteral("onedrive"), QString::fromLatin1(text)));
        auto provider = oneDrive();
        EXPECT_FALSE(runTask(provider->restore())) << text;
        EXPECT_FALSE(provider->signedIn()) << text;
        EXPECT_EQ(stored(QStringLiteral("onedrive")), QString::fromLatin1(text));
    }
    // A well-formed entry is accepted through the same steps, so the refusals above come from the
    // damaged texts and not from the setup.
    runTask(tokens->write(QStringLiteral("onedrive"), QStringLiteral("{\"refresh_token\":\"r\",\"account\":\"Ada\"}")));
    auto provider = oneDrive();
    EXPECT_TRUE(runTask(provider->restore()));
    EXPECT_EQ(provider->accountLabel(), QStringLiteral("Ada"));
}

TEST_F(OAuthProviderTest, TheTokenGoesOnlyToTheApiOriginAndNeverDownToPlainHttp)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    const QString id = graph.place(QStringLiteral("Orvel/a.pdf"), "the pdf");

    // Graph's download answer redirects to another origin: followed, bare.
    runTask(provider->download(id, path(QStringLiteral("a.pdf"))));
    EXPECT_EQ(readBytes(path(QStringLiteral("a.pdf"))), QByteArray("the pdf"));
    EXPECT_EQ(graph.downloads, 1);
    // The server counts separately the downloads that arrived with a token, so zero beside one
    // download shows that the header was dropped when the redirect was followed.
    EXPECT_EQ(graph.downloadsWithToken, 0);
    for (const HttpRequest& r : graph.requests) {
        if (r.path.startsWith(QLatin1String("/v1.0/"))) {
            EXPECT_TRUE(r.header("authorization").startsWith("Bearer ")) << r.path.toStdString();
        }
    }

    // A redirect to plain HTTP is not followed.
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (!r.path.endsWith(QLatin1String("/content"))) {
            return std::nullopt;
        }
        HttpAnswer moved;
        moved.status = 302;
        moved.headers.append(QPair<QByteArray, QByteArray>("Location", "http://127.0.0.1:9/dl"));
        return moved;
    };
    // The unfollowed redirect is reported as a failure with its own status, 302, and the body of
    // that answer must not be saved as the file.
    EXPECT_EQ(failureOf<CloudRequestException>(provider->download(id, path(QStringLiteral("b.pdf")))).status(), 302);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.pdf"))));
}

TEST_F(OAuthProviderTest, ADownloadThatFailsMidwayLeavesNeitherAPartFileNorAChangedTarget)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    const QString id = graph.place(QStringLiteral("Orvel/big.bin"), patternBytes(300000));
    const QString target = path(QStringLiteral("big.bin"));
    writeBytes(target, "the old content");
    const QStringList only{QStringLiteral("big.bin")};
    // Hidden entries are listed too, so a staging file whose name starts with a dot would also be
    // noticed.
    auto names
        = [this] { return QDir(tempDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    // The connection ends after 100000 of 300000 bytes, when part of the content has already
    // arrived. Writing straight into the target would have destroyed the old content by then.
    graph.cutDownloadAt = 100000;
    EXPECT_THROW(runTask(provider->download(id, target)), CloudRequestException);
    EXPECT_EQ(readBytes(target), QByteArray("the old content"));
    EXPECT_EQ(names(), only);

    // A status failure leaves them too; a whole download replaces the target.
    graph.cutDownloadAt.reset();
    EXPECT_THROW(runTask(provider->download(QStringLiteral("no-such-id"), target)), CloudRequestException);
    EXPECT_EQ(names(), only);
    runTask(provider->download(id, target));
    EXPECT_EQ(readBytes(target), patternBytes(300000));
    EXPECT_EQ(names(), only);
}

TEST_F(OAuthProviderTest, ADownloadWritesThroughNoPlantedLink)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    const QString id = graph.place(QStringLiteral("Orvel/a.pdf"), "the store's bytes");
    QDir().mkpath(path(QStringLiteral("lib")));
    const QString target = path(QStringLiteral("lib/a.pdf"));
    writeBytes(path(QStringLiteral("victim")), "mine");
    writeBytes(path(QStringLiteral("other")), "also mine");
    // Links where the staging file used to be and at the target itself.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("victim")), target + QStringLiteral(".part")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("other")), target));
    runTask(provider->download(id, target));
    EXPECT_EQ(readBytes(path(QStringLiteral("victim"))), QByteArray("mine"));
    EXPECT_EQ(readBytes(path(QStringLiteral("other"))), QByteArray("also mine"));
    // isFile follows links and would also be true for one that leads to a file, so isSymLink is
    // needed to show that the link itself was replaced.
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_EQ(readBytes(target), QByteArray("the store's bytes"));
}

TEST_F(OAuthProviderTest, AnAnswerTooLargeForMemoryIsRefused)
{
    auto provider = oneDrive();
    ASSERT_TRUE(connect(*provider));
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (!r.path.startsWith(QLatin1String("/v1.0/"))) {
            return std::nullopt;
        }
        HttpAnswer huge = HttpAnswer::json(200, {});
        // The body is valid JSON of 5 MiB plus 9 bytes, 5242889 in all, so it can be refused only
        // for its size and not for its form.
        huge.body = "{\"id\":\"" + QByteArray(5 * 1024 * 1024, 'a') + "\"}";
        return huge;
    };
    const CloudRequestException error = failureOf<CloudRequestException>(provider->findByPath(QStringLiteral("x")));
    // The body of the exception is the provider's own explanation in place of the received data.
    // Only its beginning is compared, which leaves the exact limit open.
    EXPECT_TRUE(error.body().startsWith(QLatin1String("The answer was larger than"))) << error.body().toStdString();
}
