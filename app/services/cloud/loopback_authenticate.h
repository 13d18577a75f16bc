#pragma once
// The receiving end of a sign-in in the user's browser: a small HTTP server
// on 127.0.0.1 at the redirect URI's port (and one on ::1 beside it, where
// that port can be opened there too) that opens the browser at the
// authorisation address and waits for the one redirect back. The redirect
// names the IPv4 literal, so that server is the one that must open.
//
// Only a GET of the redirect path whose "state" parameter equals the
// expected state is taken; it gets a short page (saying whether the service
// reported an error) and ends the wait. Every other request (another path,
// another method, a missing or wrong state, anything after the answer) gets
// 404 and the wait goes on. The server lives only for the call and is
// closed, with its open connections, however the call ends.
//
// Nothing else on this computer can hold the wait's resources or keep the
// redirect out: a connection whose request head is not complete within the
// head timeout, or is larger than 16 KiB, is closed; when the number open at
// once is reached, a new connection takes the place of the oldest that has
// sent nothing (else of the oldest with an unfinished head, else of the
// oldest answered one), so connections held open by another process give
// way to the browser's.
//
// Fails with a PlatformError: "PORT_IN_USE" when the port is taken on
// 127.0.0.1, "LOOPBACK_UNAVAILABLE" when it cannot be opened otherwise,
// "LAUNCH_FAILED" when the browser could not be opened, "CANCELED" when no
// redirect came within the limit; with JobCancelled when cancel was
// cancelled (the port is free when cancel() returns). Main thread only.
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace orvel {

class CancelToken;
class PluginRegistry;

// What one connection to the receiver may take.
struct LoopbackConnectionLimits {
    // From the connection to the end of its request head.
    std::chrono::milliseconds headTimeout{std::chrono::seconds(5)};
    // Open at once; a browser opens a few.
    int maxConnections = 16;
};

// Opens an address in the user's browser; false when it could not.
using BrowserLaunch = std::function<bool(const QUrl&)>;

// The redirect URI with the query of the browser's request, as it was sent.
QCoro::Task<QString> loopbackAuthenticate(QUrl authorizationUrl, QUrl redirectUri, QString state, BrowserLaunch launch,
    std::chrono::milliseconds limit = std::chrono::minutes(5), std::shared_ptr<CancelToken> cancel = nullptr,
    LoopbackConnectionLimits connections = {});

// Opens addresses through the host's URL launcher plugin; answers false
// when the host registered none.
BrowserLaunch browserLaunchThrough(PluginRegistry* plugins);

} // namespace orvel
