/*
 * Checks the backend address once at construction, then keeps the signed-in user in memory and
 * emits changed() at each sign-in and sign-out.
 */
#include "services/auth_service.h"

#include "core/programming_error.h"

#include <QUrl>

#include <stdexcept>

#ifndef ORVEL_API_URL
#define ORVEL_API_URL "https://api.orvel.invalid"
#endif

namespace orvel {

QString AuthService::buildBackendUrl()
{
    return QStringLiteral(ORVEL_API_URL);
}

QString AuthService::checkedBaseUrl(const QString& url)
{
    QString trimmed = url.trimmed();
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const bool bare = parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty()
                      && parsed.path().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment()
                      && parsed.userInfo().isEmpty();
    if (!bare) {
        throw ProgrammingError("The backend address must be a bare HTTPS address: " + trimmed);
    }
    return trimmed;
}

AuthService::AuthService() : AuthService(buildBackendUrl()) {}

AuthService::AuthService(const QString& backendUrl) : _baseUrl(checkedBaseUrl(backendUrl)) {}

QCoro::Task<void> AuthService::restore()
{
    // No session store on this build yet: nothing to restore.
    co_return;
}

void AuthService::signedIn(AccountUser user)
{
    // Set before the signal, so directly connected slots already read the new user.
    _user = std::move(user);
    emit changed();
}

QCoro::Task<void> AuthService::signOut()
{
    // Runs without suspending, so the user is gone once the call returns, even unawaited.
    _user.reset();
    emit changed();
    co_return;
}

} // namespace orvel
