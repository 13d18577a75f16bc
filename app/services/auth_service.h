#pragma once
// The account session with the backend. Built from the build-time backend
// address (ORVEL_API_URL, trailing slashes removed), which must be a bare
// HTTPS address; anything else refuses to build (a fault of the build, never
// of the user's data). Listeners hear changed() whenever the account state
// changes (sign-in, sign-out). Stand-in: no secure store is read yet, so
// nobody is signed in after restore, and the session holds no tokens; the
// sign-in screens hand a signed-in user over through signedIn.
#include "services/account/account_user.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace orvel {

class AuthService : public QObject {
    Q_OBJECT
public:
    // Uses the build's backend address.
    AuthService();
    // For tests and tools: a given address, checked the same way.
    explicit AuthService(const QString& backendUrl);

    const QString& baseUrl() const { return _baseUrl; }

    // Restores a saved session when there is one.
    QCoro::Task<void> restore();

    std::optional<QString> userId() const { return _user ? std::optional<QString>(_user->id) : std::nullopt; }
    // The signed-in user; none when signed out.
    const std::optional<AccountUser>& user() const { return _user; }

    // A sign-in completed for user; listeners are notified.
    void signedIn(AccountUser user);
    // Clears the local session (user none, listeners notified). With no
    // refresh token held there is nothing to tell the backend.
    QCoro::Task<void> signOut();

    // The address without trailing slashes; throws std::logic_error unless it
    // is "https://host[:port]" with nothing after the host.
    static QString checkedBaseUrl(const QString& url);
    static QString buildBackendUrl();

signals:
    void changed();

private:
    QString _baseUrl;
    std::optional<AccountUser> _user;
};

} // namespace orvel
