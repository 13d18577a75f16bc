#pragma once
// The receiving end of a sign-in in the user's browser: a small HTTP server
// on 127.0.0.1 at the redirect URI's port that opens the browser at the
// authorisation address and waits for the one redirect back.
//
// Only a GET of the redirect path whose "state" parameter equals the
// expected state is taken; it gets a short page (saying whether the service
// reported an error) and ends the wait. Every other request (another path,
// another method, a missing or wrong state, anything after the answer) gets
// 404 and the wait goes on. The server lives only for the call and is
// closed, with its open connections, however the call ends.
//
// Fails with a PlatformError: "PORT_IN_USE" when the port is taken on
// 127.0.0.1, "LOOPBACK_UNAVAILABLE" when it cannot be opened otherwise,
// "LAUNCH_FAILED" when the browser could not be opened, "CANCELED" when no
// redirect came within the limit. Main thread only.
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace orvel {

class PluginRegistry;

// Opens an address in the user's browser; false when it could not.
using BrowserLaunch = std::function<bool(const QUrl&)>;

// The redirect URI with the query of the browser's request, as it was sent.
QCoro::Task<QString> loopbackAuthenticate(QUrl authorizationUrl, QUrl redirectUri, QString state, BrowserLaunch launch,
    std::chrono::milliseconds limit = std::chrono::minutes(5));

// Opens addresses through the host's URL launcher plugin; answers false
// when the host registered none.
BrowserLaunch browserLaunchThrough(PluginRegistry* plugins);

} // namespace orvel
