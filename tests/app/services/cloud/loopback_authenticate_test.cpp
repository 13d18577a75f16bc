// The loopback sign-in receiver, hit with real HTTP requests on 127.0.0.1.
#include "services/cloud/loopback_authenticate.h"

#include "cloud_fixture.h"
#include "core/platform_error.h"
#include "core/plugin_registry.h"
#include "core/programming_error.h"
#include "services/jobs/job_context.h"
#include "services/plugins/url_launcher_plugin.h"

#include <QTcpSocket>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Sends the request text to host:port (127.0.0.1 unless told) and gives
// what came back until the receiver closed the connection; empty when
// nothing listens.
QByteArray exchangeWithReceiver(quint16 port, const QByteArray& request,
                                QHostAddress host = QHostAddress(QHostAddress::LocalHost))
{
    // The handlers are in place before the connect starts, so no signal is missed.
    QTcpSocket socket;
    QByteArray answer;
    bool ended = false;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { ended = true; });
    // A remote close is left to the disconnected signal. A refused connection does not reach that
    // signal, so other errors have to end the wait here; otherwise it would run the full ten
    // seconds.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) {
            ended = true;
        }
    });
    socket.connectToHost(host, port);
    // Does not stop the test on a timeout: the failure is noted and whatever arrived so far is
    // returned.
    EXPECT_TRUE(waitUntil([&] { return ended; }, 10000));
    return answer;
}

// A connection to the receiver that sends the start of a request, if any,
// and then nothing more; it tells when the receiver closed it.
class StalledClient {
public:
    // The handlers capture this, so a client must stay at its address while its socket lives. With
    // an empty start the connection opens and stays silent.
    StalledClient(quint16 port, QByteArray start = {})
    {
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this, start] {
            connected = true;
            socket.write(start);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    // Open to the tests so that they can send the rest of a head later.
    QTcpSocket socket;
    // Set when the TCP connection stands, which the system can complete before the receiver has
    // accepted it.
    bool connected = false;
    bool closed = false;
    QByteArray answer;
};

// An empty answer gives an empty line, so a comparison with a status line fails plainly.
QByteArray statusLineOf(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

class LoopbackAuthenticateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = freeLoopbackPort();
        redirect = QUrl(QStringLiteral("http://127.0.0.1:%1/oauth").arg(port));
    }

    // Stands in for a browser that opened: it notes the address and reports success, and the test
    // then sends the redirect itself.
    BrowserLaunch recording()
    {
        return [this](const QUrl& url) {
            launched.append(url);
            return true;
        };
    }

    QByteArray get(const QByteArray& target)
    {
        return exchangeWithReceiver(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    quint16 port = 0;
    QUrl redirect;
    // Holds the four punctuation marks that URLs leave unescaped, so it can go into a query as it
    // is and must come back the same.
    const QString state = QStringLiteral("Zq8-._~state24charsXXXX");
    QList<QUrl> launched;
    const QUrl authorization = QUrl(QStringLiteral("https://sign-in.example.test/authorize?client_id=c"));
};

// The Qt macros make this class need moc, which is why the generated file is included at the end
// of this source.
class UrlLauncherDouble : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    bool opens = true;
    QList<QUrl> urls;
    bool openUrl(const QUrl& url) override
    {
        urls.append(url);
        return opens;
    }
};

} // namespace

TEST_F(LoopbackAuthenticateTest, OnlyTheRedirectWithItsStateEndsTheWaitEverythingElseGets404)
{
    // The call runs as far as its wait before it returns, so the browser has already been asked
    // when the next line checks.
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording());
    ASSERT_EQ(launched, QList<QUrl>{authorization});

    struct Case {
        const char* what;
        QByteArray request;
    };
    const QByteArray s = state.toLatin1();
    // Most cases stray from a good redirect in one point, such as the method, the path or the end
    // of the state, so a check that is too loose shows up by name. None of them may end the wait,
    // which the good request further down relies on.
    const Case forged[] = {
        {"another path", "GET /favicon.ico HTTP/1.1\r\n\r\n"},
        {"no state", "GET /oauth?code=evil HTTP/1.1\r\n\r\n"},
        {"a wrong state", "GET /oauth?code=evil&state=forged HTTP/1.1\r\n\r\n"},
        {"the state as a prefix", "GET /oauth?code=evil&state=" + s + "x HTTP/1.1\r\n\r\n"},
        {"an error without state", "GET /oauth?error=access_denied HTTP/1.1\r\n\r\n"},
        {"a POST", "POST /oauth?code=evil&state=" + s + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        {"a HEAD", "HEAD /oauth?code=evil&state=" + s + " HTTP/1.1\r\n\r\n"},
        {"a longer path", "GET /oauth/more?code=evil&state=" + s + " HTTP/1.1\r\n\r\n"},
        {"no HTTP version", "GET /oauth?code=evil&state=" + s + "\r\n\r\n"},
    };
    for (const Case& c : forged) {
        const QByteArray answer = exchangeWithReceiver(port, c.request);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 404 Not Found") << c.what;
    }

    // The plus signs and the %2F are there to show that the query is handed back undecoded.
    const QByteArray page = get("/oauth?code=the+code%2F1&state=" + s + "&scope=a+b");
    EXPECT_EQ(statusLineOf(page), "HTTP/1.1 200 OK");
    EXPECT_TRUE(page.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(page.contains("Cache-Control: no-store"));
    EXPECT_TRUE(page.contains("<title>Orvel</title>"));
    EXPECT_TRUE(page.contains("<h1>Sign-in received</h1>"));
    EXPECT_TRUE(page.contains("<p>Go back to Orvel, which finishes signing you in. You can close this tab.</p>"));
    // Sent before the tokens are fetched, it claims no sign-in that may yet fail.
    EXPECT_FALSE(page.contains("signed in</h1>"));
    EXPECT_TRUE(page.contains("#EFEBE2"));

    // The query exactly as the browser sent it.
    EXPECT_EQ(runTask(std::move(waiting)),
        QStringLiteral("http://127.0.0.1:%1/oauth?code=the+code").arg(port) + QStringLiteral("%2F1&state=") + state
            + QStringLiteral("&scope=a+b"));
    // The server is gone with the call.
    EXPECT_EQ(get("/oauth?state=" + s), QByteArray());
}

// A refusal by the user is still an answer to this sign-in, because it carries the right state. It
// ends the wait with a normal result, and reading the error out of the address is left to the
// caller.
TEST_F(LoopbackAuthenticateTest, ARedirectWithAnErrorGetsAPageThatSaysSoAndComesBackUnchanged)
{
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording());
    const QByteArray page
        = get("/oauth?error=access_denied&error_description=The+user+declined&state=" + state.toLatin1());
    EXPECT_EQ(statusLineOf(page), "HTTP/1.1 200 OK");
    EXPECT_TRUE(page.contains("<h1>You are not signed in</h1>"));
    EXPECT_FALSE(page.contains("Sign-in received"));
    EXPECT_EQ(runTask(std::move(waiting)),
        QStringLiteral("http://127.0.0.1:%1/oauth?error=access_denied&error_description=The+user+declined&state=%2")
            .arg(port)
            .arg(state));
}

TEST_F(LoopbackAuthenticateTest, APortTakenOn127001FailsWithPortInUseBeforeTheBrowserOpens)
{
    QTcpServer taken;
    // Holds the port for the whole test, so the receiver's own listen has to fail.
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), port));
    const PlatformError error
        = failureOf<PlatformError>(loopbackAuthenticate(authorization, redirect, state, recording()));
    EXPECT_EQ(error.code(), QStringLiteral("PORT_IN_USE"));
    EXPECT_EQ(error.message(), QStringLiteral("Port %1 is in use on this computer.").arg(port));
    // Shows the order of steps: the port is claimed before the browser is asked, so the user does
    // not see a sign-in page whose redirect has nowhere to go.
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(LoopbackAuthenticateTest, ARedirectOverTheIpv6LoopbackIsTakenAndThatPortTakenLeavesIpv4Serving)
{
    const QHostAddress ipv6(QHostAddress::LocalHostIPv6);
    {
        // Port 0 lets the system choose a port, so a failure here speaks of the address and not of
        // a port in use. The block closes the probe again.
        QTcpServer probe;
        if (!probe.listen(ipv6, 0)) {
            GTEST_SKIP() << "this computer has no IPv6 loopback";
        }
    }
    const QByteArray s = state.toLatin1();
    const QString answer = QStringLiteral("http://127.0.0.1:%1/oauth?code=c&state=").arg(port) + state;
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording());
    // Requests over IPv6 pass the same checks: the stray one gets 404 and leaves the wait running.
    EXPECT_EQ(statusLineOf(exchangeWithReceiver(port, "GET /favicon.ico HTTP/1.1\r\nHost: [::1]\r\n\r\n", ipv6)),
              "HTTP/1.1 404 Not Found");
    const QByteArray page =
        exchangeWithReceiver(port, "GET /oauth?code=c&state=" + s + " HTTP/1.1\r\nHost: [::1]\r\n\r\n", ipv6);
    EXPECT_EQ(statusLineOf(page), "HTTP/1.1 200 OK");
    EXPECT_TRUE(page.contains("Sign-in received"));
    EXPECT_EQ(runTask(std::move(waiting)), answer);
    {
        // Both servers went with the call.
        QTcpServer again4;
        QTcpServer again6;
        EXPECT_TRUE(again4.listen(QHostAddress(QHostAddress::LocalHost), port));
        EXPECT_TRUE(again6.listen(ipv6, port));
    }

    QTcpServer taken6;
    ASSERT_TRUE(taken6.listen(ipv6, port));
    auto alone = loopbackAuthenticate(authorization, redirect, state, recording());
    EXPECT_EQ(statusLineOf(get("/oauth?code=c&state=" + s)), "HTTP/1.1 200 OK");
    EXPECT_EQ(runTask(std::move(alone)), answer);
}

// By the time the launch fails the receiver is already listening, so the failure has to close it
// too. Listening on the same port again proves that it did.
TEST_F(LoopbackAuthenticateTest, ABrowserThatDoesNotOpenFailsWithLaunchFailedAndFreesThePort)
{
    const PlatformError error = failureOf<PlatformError>(
        loopbackAuthenticate(authorization, redirect, state, [](const QUrl&) { return false; }));
    EXPECT_EQ(error.code(), QStringLiteral("LAUNCH_FAILED"));
    EXPECT_EQ(error.message(), QStringLiteral("Could not open the browser."));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress(QHostAddress::LocalHost), port));
}

TEST_F(LoopbackAuthenticateTest, NoRedirectWithinTheLimitIsCanceledAndFreesThePort)
{
    // Only forged requests come; the wait runs to its (short) limit.
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::milliseconds(300));
    // A refused request neither ends the wait nor turns its outcome into another error: the limit
    // still gives CANCELED.
    EXPECT_EQ(statusLineOf(get("/oauth?code=x")), "HTTP/1.1 404 Not Found");
    const PlatformError error = failureOf<PlatformError>(std::move(waiting));
    EXPECT_EQ(error.code(), QStringLiteral("CANCELED"));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress(QHostAddress::LocalHost), port));
    // The server above still holds the port, so a further call fails at once with PORT_IN_USE,
    // whatever its limit.
    EXPECT_EQ(failureOf<PlatformError>(
                  loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::minutes(5)))
                  .code(),
        QStringLiteral("PORT_IN_USE"));
}

TEST_F(LoopbackAuthenticateTest, ConnectionsWithoutAWholeHeadAreClosedAfterTheHeadTimeoutAndTheRedirectStillCompletes)
{
    // The head timeout of 300 ms is far below the five-minute limit, so the closes seen here come
    // from it and not from the end of the wait.
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::minutes(5), nullptr,
        {.headTimeout = std::chrono::milliseconds(300), .maxConnections = 16});
    const QByteArray s = state.toLatin1();
    // Nothing at all; a request line without the end of its head.
    StalledClient idle(port);
    // Path and state are right, but the blank line that ends a head is missing. Such a request
    // must not count as the redirect, however good its first line looks.
    StalledClient unfinished(port, "GET /oauth?code=the+code&state=" + s + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return idle.closed && unfinished.closed; }, 10000));
    EXPECT_EQ(idle.answer, QByteArray());
    EXPECT_EQ(unfinished.answer, QByteArray());
    // Uses another code than the unfinished request, so the result below shows which of the two
    // ended the wait.
    EXPECT_EQ(statusLineOf(get("/oauth?code=c&state=" + s)), "HTTP/1.1 200 OK");
    EXPECT_EQ(runTask(std::move(waiting)), QStringLiteral("http://127.0.0.1:%1/oauth?code=c&state=").arg(port) + state);
}

// Another process holds more idle connections open than the cap, renewing
// them before their head timeout; the browser's redirect still gets in, in
// the place of the oldest idle ones.
TEST_F(LoopbackAuthenticateTest, IdleConnectionsHeldPastTheCapGiveWayToTheRedirect)
{
    // With a head timeout of ten minutes no connection times out during the test, so those that
    // close early do so because of the cap.
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::minutes(5), nullptr,
                                        {.headTimeout = std::chrono::minutes(10), .maxConnections = 16});
    std::vector<std::unique_ptr<StalledClient>> held;
    // Twenty clients overrun the cap of 16 by four. Waiting for each connection before opening the
    // next fixes their order, which the check on the front one needs.
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<StalledClient>(port));
        ASSERT_TRUE(waitUntil([&] { return held.back()->connected; }, 10000)) << i;
    }
    // A request that gets 404 is let in too.
    EXPECT_EQ(statusLineOf(get("/favicon.ico")), "HTTP/1.1 404 Not Found");
    // Gets in although the held clients have filled the cap and have not gone away by themselves.
    EXPECT_EQ(statusLineOf(get("/oauth?code=c&state=" + state.toLatin1())), "HTTP/1.1 200 OK");
    EXPECT_EQ(runTask(std::move(waiting)), QStringLiteral("http://127.0.0.1:%1/oauth?code=c&state=").arg(port) + state);
    // The oldest went first; none got an answer.
    EXPECT_TRUE(waitUntil([&] { return held.front()->closed; }, 10000));
    for (const auto& client : held) {
        EXPECT_EQ(client->answer, QByteArray());
    }
}

// At the cap a connection that has sent part of its head is kept and one
// that sent nothing gives way, though it came later.
TEST_F(LoopbackAuthenticateTest, AtTheCapAConnectionSendingItsHeadIsKeptOverAnIdleOne)
{
    // A cap of two is filled by the sending and the idle client, so the third connection forces a
    // choice between them.
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::minutes(5), nullptr,
                                        {.headTimeout = std::chrono::minutes(10), .maxConnections = 2});
    const QByteArray s = state.toLatin1();
    StalledClient sending(port, "GET /oauth?code=slow&state=" + s + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Waits until the start of the head has left the socket's own buffer; before that the receiver
    // could not tell this client from an idle one.
    ASSERT_TRUE(waitUntil([&] { return sending.connected && sending.socket.bytesToWrite() == 0; }, 10000));
    StalledClient idle(port);
    ASSERT_TRUE(waitUntil([&] { return idle.connected; }, 10000));
    // Sends nothing itself; its arrival alone puts the count over the cap. Going by age would drop
    // the sending client, which came first, but the idle one must close.
    StalledClient late(port);
    ASSERT_TRUE(waitUntil([&] { return idle.closed; }, 10000));
    EXPECT_EQ(idle.answer, QByteArray());
    // The blank line completes the head. The answer on this socket and code=slow in the result
    // show that the kept connection itself finished the sign-in.
    sending.socket.write("\r\n");
    ASSERT_TRUE(waitUntil([&] { return sending.closed; }, 10000));
    EXPECT_EQ(statusLineOf(sending.answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(runTask(std::move(waiting)),
              QStringLiteral("http://127.0.0.1:%1/oauth?code=slow&state=").arg(port) + state);
}

TEST_F(LoopbackAuthenticateTest, ACancelEndsTheWaitAtOnceAsACancellationAndFreesThePort)
{
    auto cancel = std::make_shared<CancelToken>();
    auto waiting = loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::minutes(5), cancel);
    StalledClient idle(port);
    ASSERT_TRUE(waitUntil([&] { return idle.connected; }, 10000));
    // The port is tried right after this, before the task is run to its end, so the cancel itself
    // must close the server and not leave it to later cleanup.
    cancel->cancel();
    {
        QTcpServer again;
        EXPECT_TRUE(again.listen(QHostAddress(QHostAddress::LocalHost), port));
    }
    // A cancel by the caller comes out as JobCancelled, while running into the time limit gives a
    // PlatformError with the code CANCELED.
    failureOf<JobCancelled>(std::move(waiting));
    // An accepted connection that is still waiting is closed along with the server.
    EXPECT_TRUE(waitUntil([&] { return idle.closed; }, 10000));

    // Cancelled before it starts: no browser, no server.
    launched.clear();
    // The token stays cancelled, so using it again covers a call that is cancelled before it
    // begins.
    failureOf<JobCancelled>(loopbackAuthenticate(authorization, redirect, state, recording(), std::chrono::minutes(5), cancel));
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(LoopbackAuthenticateTest, TheRedirectMustNameTheIpv4LoopbackLiteral)
{
    // Each address breaks one rule: a host name instead of the literal, https instead of http, the
    // IPv6 literal, and no port. All of them count as mistakes in the calling code, hence
    // ProgrammingError and not PlatformError.
    for (const char* address : {"http://localhost:43823/oauth", "https://127.0.0.1:43823/oauth",
             "http://[::1]:43823/oauth", "http://127.0.0.1/oauth"}) {
        EXPECT_THROW(
            runTask(loopbackAuthenticate(authorization, QUrl(QString::fromLatin1(address)), state, recording())),
            ProgrammingError)
            << address;
    }
    // The address is checked before anything else happens, so no browser was asked in any of the
    // four cases.
    EXPECT_TRUE(launched.isEmpty());
}

TEST(BrowserLaunchThrough, OpensThroughTheHostsUrlLauncherOrAnswersFalseWithoutOne)
{
    const QUrl url(QStringLiteral("https://sign-in.example.test/authorize"));
    // No registry at all and a registry without a launcher both give false, which
    // loopbackAuthenticate turns into LAUNCH_FAILED, so neither needs a special case there.
    EXPECT_FALSE(browserLaunchThrough(nullptr)(url));
    PluginRegistry registry;
    EXPECT_FALSE(browserLaunchThrough(&registry)(url));
    UrlLauncherDouble launcher;
    registry.registerPlugin(QString::fromLatin1(UrlLauncherPlugin::channel), &launcher);
    EXPECT_TRUE(browserLaunchThrough(&registry)(url));
    // The launcher's own refusal is passed on as it is.
    launcher.opens = false;
    EXPECT_FALSE(browserLaunchThrough(&registry)(url));
    // Two entries: the refused attempt reached the launcher as well, and the two calls made before
    // it was registered did not. The extra parentheses keep the macro from splitting the list at
    // its comma.
    EXPECT_EQ(launcher.urls, (QList<QUrl>{url, url}));
}

#include "loopback_authenticate_test.moc"
