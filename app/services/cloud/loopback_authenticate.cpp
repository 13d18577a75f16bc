#include "services/cloud/loopback_authenticate.h"

#include "core/latch.h"
#include "core/platform_error.h"
#include "core/plugin_registry.h"
#include "core/programming_error.h"
#include "services/jobs/job_context.h"
#include "services/plugins/url_launcher_plugin.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace orvel {

namespace {

// A request head larger than this is no browser's redirect.
constexpr qsizetype loopbackMaxHead = 16 * 1024;

struct LoopbackWait {
    Latch done;
    std::optional<QString> answer;
    bool canceled = false;
    // The connections open, oldest first.
    std::vector<QPointer<QTcpSocket>> open;
};

// The page is sent when the redirect arrives, before Orvel has exchanged
// the code for its tokens: it says the answer was received, not that the
// sign-in succeeded, so it never claims what Orvel may then report as failed.
QByteArray loopbackPage(bool failed)
{
    const QByteArray heading = failed ? "You are not signed in" : "Sign-in received";
    const QByteArray text = failed
        ? "The sign-in did not finish. Go back to Orvel to try again. You can close this tab."
        : "Go back to Orvel, which finishes signing you in. You can close this tab.";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Orvel</title>"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<style>html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;"
           "background:#EFEBE2;color:#111;font-family:system-ui,sans-serif}main{text-align:center;padding:24px}"
           "</style></head><body><main><h1>"
        + heading + "</h1><p>" + text + "</p></main></body></html>\n";
}

void loopbackReply(QTcpSocket* socket, int status, const QByteArray& body)
{
    QByteArray out = status == 200 ? "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                   : "HTTP/1.1 404 Not Found\r\n";
    // The page's address carries the authorisation code: keep it out of
    // caches and of any Referer.
    out += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

// The query of a redirect to the right path with the right state, else none.
std::optional<QString> loopbackAnswerOf(const QByteArray& head, const QUrl& redirectUri, const QString& state)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> parts = head.left(lineEnd < 0 ? head.size() : lineEnd).split(' ');
    if (parts.size() != 3 || parts.at(0) != "GET" || !parts.at(2).startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    const QByteArray& target = parts.at(1);
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QString query = mark < 0 ? QString() : QString::fromLatin1(target.mid(mark + 1));
    if (QString::fromLatin1(path) != redirectUri.path(QUrl::FullyEncoded)) {
        return std::nullopt;
    }
    // Form encoding writes a space as "+", which QUrlQuery would keep.
    const QUrlQuery items(QString(query).replace(QLatin1Char('+'), QStringLiteral("%20")));
    if (!items.hasQueryItem(QStringLiteral("state"))
        || items.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
        return std::nullopt;
    }
    return query;
}

void loopbackServe(
    QTcpSocket* socket, const QUrl& redirectUri, const QString& state, const std::shared_ptr<LoopbackWait>& wait)
{
    if (socket->property("orvelServed").toBool()) {
        socket->readAll();
        return;
    }
    const QByteArray head = socket->property("orvelHead").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 && head.size() <= loopbackMaxHead) {
        socket->setProperty("orvelHead", head);
        return;
    }
    socket->setProperty("orvelServed", true);
    socket->setProperty("orvelHead", QVariant());
    // The head is in: the answer may take its time to leave.
    if (auto* headTimer = socket->findChild<QTimer*>(QStringLiteral("orvelHeadTimer"))) {
        headTimer->stop();
    }
    const std::optional<QString> query
        = end < 0 || wait->answer ? std::nullopt : loopbackAnswerOf(head.left(end), redirectUri, state);
    if (!query) {
        loopbackReply(socket, 404, QByteArray());
        return;
    }
    const bool failed = QUrlQuery(*query).hasQueryItem(QStringLiteral("error"));
    loopbackReply(socket, 200, loopbackPage(failed));
    wait->answer = redirectUri.toString(QUrl::RemoveQuery | QUrl::RemoveFragment)
        + (query->isEmpty() ? QString() : QStringLiteral("?") + *query);
    wait->done.release();
}

void loopbackDrop(QTcpSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

// Room for one more connection when the cap is reached. A process on this
// computer could otherwise hold the receiver full of connections it renews
// before their head timeout and keep the browser's redirect out: the
// newcomer takes the place of the oldest connection that has sent nothing,
// else of the oldest whose head is unfinished, else of the oldest answered
// one. What has arrived on each is read first, so a head already sent is
// served rather than dropped.
void loopbackMakeRoom(LoopbackWait& wait)
{
    for (const QPointer<QTcpSocket>& socket : std::vector(wait.open)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState && !socket->property("orvelServed").toBool()) {
            socket->waitForReadyRead(0);
        }
    }
    const auto live = [](const QPointer<QTcpSocket>& socket) {
        return socket && socket->state() != QAbstractSocket::UnconnectedState;
    };
    std::erase_if(wait.open, [&](const QPointer<QTcpSocket>& socket) { return !live(socket); });
    const auto served = [](QTcpSocket* socket) { return socket->property("orvelServed").toBool(); };
    const auto silent = [&](QTcpSocket* socket) {
        return !served(socket) && socket->property("orvelHead").toByteArray().isEmpty();
    };
    const auto oldest = [&](const auto& which) -> QTcpSocket* {
        for (const QPointer<QTcpSocket>& socket : wait.open) {
            if (which(socket.data())) {
                return socket.data();
            }
        }
        return nullptr;
    };
    QTcpSocket* victim = oldest(silent);
    if (!victim) {
        victim = oldest([&](QTcpSocket* socket) { return !served(socket); });
    }
    if (!victim && !wait.open.empty()) {
        victim = wait.open.front().data();
    }
    if (victim) {
        std::erase(wait.open, QPointer<QTcpSocket>(victim));
        loopbackDrop(victim);
    }
}

QString loopbackLimitText(std::chrono::milliseconds limit)
{
    if (limit.count() % 60000 == 0) {
        const qint64 minutes = limit.count() / 60000;
        return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    return QStringLiteral("%1 seconds").arg(double(limit.count()) / 1000.0);
}

} // namespace

QCoro::Task<QString> loopbackAuthenticate(QUrl authorizationUrl, QUrl redirectUri, QString state, BrowserLaunch launch,
    std::chrono::milliseconds limit, std::shared_ptr<CancelToken> cancel, LoopbackConnectionLimits connections)
{
    if (redirectUri.scheme() != QLatin1String("http") || redirectUri.host() != QLatin1String("127.0.0.1")
        || redirectUri.port() <= 0) {
        throw ProgrammingError(QStringLiteral("the sign-in redirect must be http://127.0.0.1:<port>/<path>"));
    }
    if (cancel && cancel->isCancelled()) {
        throw JobCancelled();
    }
    const quint16 port = quint16(redirectUri.port());
    // Sockets are the server's children: they close with it when this
    // frame ends, however it ends.
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), port)) {
        if (server.serverError() == QAbstractSocket::AddressInUseError) {
            throw PlatformError(
                QStringLiteral("PORT_IN_USE"), QStringLiteral("Port %1 is in use on this computer.").arg(port));
        }
        throw PlatformError(QStringLiteral("LOOPBACK_UNAVAILABLE"),
            QStringLiteral("Could not listen on 127.0.0.1 port %1: %2").arg(port).arg(server.errorString()));
    }
    // Beside it the IPv6 loopback, for a browser that reaches this computer
    // over ::1; where that cannot be opened the IPv4 server is enough.
    QTcpServer server6;
    const bool listening6 = server6.listen(QHostAddress(QHostAddress::LocalHostIPv6), port);
    auto wait = std::make_shared<LoopbackWait>();
    const auto serve = [redirectUri, state, wait, connections](QTcpServer* on) {
        while (on->hasPendingConnections()) {
            QTcpSocket* socket = on->nextPendingConnection();
            std::erase_if(wait->open, [](const QPointer<QTcpSocket>& open) {
                return !open || open->state() == QAbstractSocket::UnconnectedState;
            });
            while (!wait->open.empty() && qsizetype(wait->open.size()) >= connections.maxConnections) {
                loopbackMakeRoom(*wait);
            }
            if (connections.maxConnections <= 0) {
                loopbackDrop(socket);
                continue;
            }
            wait->open.emplace_back(socket);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                [socket, redirectUri, state, wait] { loopbackServe(socket, redirectUri, state, wait); });
            auto* headTimer = new QTimer(socket);
            headTimer->setObjectName(QStringLiteral("orvelHeadTimer"));
            headTimer->setSingleShot(true);
            QObject::connect(headTimer, &QTimer::timeout, socket, [socket] { loopbackDrop(socket); });
            headTimer->start(connections.headTimeout);
        }
    };
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, serve] { serve(&server); });
    if (listening6) {
        QObject::connect(&server6, &QTcpServer::newConnection, &server6, [&server6, serve] { serve(&server6); });
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [wait] { wait->done.release(); });
    if (!launch || !launch(authorizationUrl)) {
        throw PlatformError(QStringLiteral("LAUNCH_FAILED"), QStringLiteral("Could not open the browser."));
    }
    if (cancel) {
        // The token may outlive this frame and the server with it.
        cancel->onCancel(
            [wait, listening = QPointer<QTcpServer>(&server), listening6 = QPointer<QTcpServer>(&server6)] {
                if (listening) {
                    listening->close();
                }
                if (listening6) {
                    listening6->close();
                }
                if (!wait->answer) {
                    wait->canceled = true;
                }
                wait->done.release();
            });
    }
    timer.start(limit);
    {
        auto waiting = wait->done.wait();
        co_await std::move(waiting);
    }
    server.close();
    server6.close();
    if (wait->canceled) {
        throw JobCancelled();
    }
    if (!wait->answer) {
        throw PlatformError(
            QStringLiteral("CANCELED"), QStringLiteral("No sign-in within %1.").arg(loopbackLimitText(limit)));
    }
    co_return *wait->answer;
}

BrowserLaunch browserLaunchThrough(PluginRegistry* plugins)
{
    return [plugins](const QUrl& url) {
        UrlLauncherPlugin* launcher
            = plugins ? plugins->pluginAs<UrlLauncherPlugin>(QString::fromLatin1(UrlLauncherPlugin::channel)) : nullptr;
        return launcher && launcher->openUrl(url);
    };
}

} // namespace orvel
