/*
 * Plays the account server for tests, with accounts and tokens held in memory. The server's
 * handler records each request, offers it to the test's intercept and otherwise passes it to
 * answer(), which serves the endpoints that need no token first and puts one token check in front
 * of the rest. Signing in issues an access and a refresh token that both map to the account's
 * e-mail: the first opens the protected endpoints, the second is exchanged for a new pair. Signing
 * paths go on to the signing backend together with the caller's identity.
 */
#include "support/account/test_account_backend.h"

#include <QJsonDocument>

namespace orvel::testing {

namespace {

HttpAnswer errorAnswer(int status, const QString& text, const QString& code = {})
{
    QJsonObject body{{QStringLiteral("error"), text}};
    // An answer without a code leaves the field out instead of sending it empty.
    if (!code.isEmpty()) {
        body.insert(QStringLiteral("code"), code);
    }
    return HttpAnswer::json(status, body);
}

HttpAnswer okAnswer(const QJsonObject& body = {{QStringLiteral("ok"), true}})
{
    return HttpAnswer::json(200, body);
}

} // namespace

// The handler captures this and uses the other members. _server is declared last, so it is built
// after them and destroyed before them.
TestAccountBackend::TestAccountBackend()
    : _server([this](const HttpRequest& request) {
          // Recorded before intercept is asked, so count() includes the requests a test answers
          // itself.
          requests.append(request);
          std::optional<HttpAnswer> special = intercept ? intercept(request) : std::nullopt;
          HttpAnswer result = special ? *special : answer(request);
          // The general delay applies only where the answer has none: with delayMs at 200, an
          // intercepted answer that asks for 50 keeps its 50.
          if (delayMs > 0 && result.delayMs == 0) {
              result.delayMs = delayMs;
          }
          return result;
      })
{
    TestHttpsServer::trustTestCertificate();
}

void TestAccountBackend::addAccount(const QString& email, const QString& password, const QString& name, bool verified)
{
    Account account;
    // Numbered by the accounts already stored, so the first is u1 and the next u2.
    account.id = QStringLiteral("u%1").arg(_accounts.size() + 1);
    account.name = name;
    account.email = email;
    account.password = password;
    account.verified = verified;
    // An e-mail that is already present has its account replaced; tokens issued for it stay valid
    // and lead to the new one.
    _accounts.insert(email, account);
}

std::optional<TestAccountBackend::Account> TestAccountBackend::account(const QString& email) const
{
    if (!_accounts.contains(email)) {
        return std::nullopt;
    }
    // Hands out a copy, so changing it does not change the backend.
    return _accounts.value(email);
}

int TestAccountBackend::count(const QString& path) const
{
    int n = 0;
    for (const HttpRequest& request : requests) {
        // The path must match exactly; the method plays no part.
        n += request.path == path ? 1 : 0;
    }
    return n;
}

QJsonObject TestAccountBackend::userJson(const Account& account) const
{
    // The one form in which answers show an account; the password is left out.
    return QJsonObject{{QStringLiteral("id"), account.id},
                       {QStringLiteral("email"), account.email},
                       {QStringLiteral("name"), account.name},
                       {QStringLiteral("emailVerified"), account.verified},
                       {QStringLiteral("marketingOptIn"), account.marketing}};
}

// Callers must have checked that the account exists. The counter never goes back, so a token text
// is not reused even after the tokens were cleared: the first sign-in gives access-1 and
// refresh-1, a refresh after it access-2 and refresh-2. Older access tokens keep working until
// they are cleared or the account's sessions end.
HttpAnswer TestAccountBackend::session(const QString& email)
{
    ++_issued;
    const QString access = QStringLiteral("access-%1").arg(_issued);
    const QString refresh = QStringLiteral("refresh-%1").arg(_issued);
    _access.insert(access, email);
    _refresh.insert(refresh, email);
    return okAnswer({{QStringLiteral("accessToken"), access},
                     {QStringLiteral("refreshToken"), refresh},
                     {QStringLiteral("user"), userJson(_accounts.value(email))}});
}

std::optional<QString> TestAccountBackend::bearerOf(const HttpRequest& request) const
{
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer ")) {
        return std::nullopt;
    }
    // Skips the 7 characters of "Bearer ". A missing header, another scheme and an unknown or
    // expired token all end in the same empty result.
    const QString token = QString::fromUtf8(header.mid(7));
    if (!_access.contains(token)) {
        return std::nullopt;
    }
    return _access.value(token);
}

HttpAnswer TestAccountBackend::answer(const HttpRequest& request)
{
    const QJsonObject body = request.json();
    const QString path = request.path;
    const QByteArray method = request.method;

    if (method == "POST" && path == QLatin1String("/auth/sign-up")) {
        const QString email = body.value(QStringLiteral("email")).toString();
        const QString password = body.value(QStringLiteral("password")).toString();
        // Only a JSON true passes; a missing field or the text "true" is refused.
        if (body.value(QStringLiteral("privacyAcknowledged")) != QJsonValue(true)) {
            return errorAnswer(400, QStringLiteral("Please acknowledge the privacy policy."), QStringLiteral("privacy"));
        }
        // Lengths 12 and 128 are accepted, 11 and 129 refused. This comes before the check for a
        // taken e-mail, so a short password for an existing account is answered with
        // weak_password.
        if (password.size() < 12 || password.size() > 128) {
            return errorAnswer(400, QStringLiteral("Use 12 to 128 characters."), QStringLiteral("weak_password"));
        }
        if (_accounts.contains(email)) {
            return errorAnswer(409, QStringLiteral("An account with this email already exists."),
                               QStringLiteral("email_taken"));
        }
        addAccount(email, password, body.value(QStringLiteral("name")).toString(), false);
        // addAccount takes no marketing choice, so it is stored afterwards. Sign-up issues no
        // tokens; the client still has to sign in.
        _accounts[email].marketing = body.value(QStringLiteral("marketingOptIn")).toBool();
        return okAnswer({{QStringLiteral("message"), QStringLiteral("Check your email for a 6-digit code.")}});
    }
    if (method == "POST" && path == QLatin1String("/auth/sign-in")) {
        const QString email = body.value(QStringLiteral("email")).toString();
        // An unknown e-mail and a wrong password get the same answer, so a client cannot tell them
        // apart.
        if (!_accounts.contains(email)
            || _accounts.value(email).password != body.value(QStringLiteral("password")).toString()) {
            return errorAnswer(401, QStringLiteral("Incorrect email or password."), QStringLiteral("invalid_credentials"));
        }
        return session(email);
    }
    if (method == "POST" && path == QLatin1String("/auth/refresh")) {
        const QString token = body.value(QStringLiteral("refreshToken")).toString();
        if (!_refresh.contains(token) || !_accounts.contains(_refresh.value(token))) {
            return errorAnswer(401, QStringLiteral("Your session has ended. Please sign in again."),
                               QStringLiteral("refresh_invalid"));
        }
        // Taking the token out makes it good for one exchange: refresh-1 works once and gets a 401
        // the next time.
        const QString email = _refresh.take(token);
        return session(email);
    }
    if (method == "POST" && path == QLatin1String("/auth/forgot-password")) {
        // The same answer for every address, whether or not it has an account.
        return okAnswer({{QStringLiteral("message"), QStringLiteral("If that account exists, we sent a reset link.")}});
    }
    if (method == "POST" && path == QLatin1String("/auth/sign-out")) {
        _refresh.remove(body.value(QStringLiteral("refreshToken")).toString());
        return okAnswer();
    }

    // Everything below needs a valid access token.
    const std::optional<QString> email = bearerOf(request);
    // Without a valid token, a path in these areas gets 401 even if no such endpoint exists; paths
    // elsewhere get 404.
    if ((path.startsWith(QLatin1String("/auth/")) || TestSigningBackend::handles(path)) && !email) {
        return errorAnswer(401, QStringLiteral("Your session has expired."), QStringLiteral("token_expired"));
    }
    if (!email) {
        return errorAnswer(404, QStringLiteral("Not found"));
    }
    // A reference into the hash, so the changes below are stored. Tokens are removed together with
    // their account, so the entry exists and the lookup does not add an empty one.
    Account& account = _accounts[*email];
    if (TestSigningBackend::handles(path)) {
        const auto personOf = [](const Account& known) {
            return TestSigningBackend::Person{known.id, known.name, known.email, known.verified};
        };
        return signing.answer(request, personOf(account), [this, personOf](const QString& address) {
            // Searches all accounts because this comparison ignores case, while the hash finds
            // only the exact spelling.
            for (const Account& known : std::as_const(_accounts)) {
                if (known.email.compare(address, Qt::CaseInsensitive) == 0) {
                    return std::optional<TestSigningBackend::Person>(personOf(known));
                }
            }
            return std::optional<TestSigningBackend::Person>();
        });
    }
    if (method == "GET" && path == QLatin1String("/auth/me")) {
        return okAnswer({{QStringLiteral("user"), userJson(account)}});
    }
    if (method == "POST" && path == QLatin1String("/auth/verify-code")) {
        // Compared as text: a code sent as a JSON number reads as an empty string and does not
        // match 123456.
        if (body.value(QStringLiteral("code")).toString() != verificationCode) {
            return errorAnswer(400, QStringLiteral("That code is not right. Try again."), QStringLiteral("bad_code"));
        }
        account.verified = true;
        return okAnswer({{QStringLiteral("user"), userJson(account)}});
    }
    if (method == "POST" && path == QLatin1String("/auth/resend-verification")) {
        return okAnswer({{QStringLiteral("message"), QStringLiteral("We sent you a new code.")}});
    }
    if (method == "PUT" && path == QLatin1String("/auth/preferences")) {
        account.marketing = body.value(QStringLiteral("marketingOptIn")).toBool();
        return okAnswer({{QStringLiteral("user"), userJson(account)}});
    }
    if (method == "POST" && path == QLatin1String("/auth/change-password")) {
        if (body.value(QStringLiteral("currentPassword")).toString() != account.password) {
            return errorAnswer(400, QStringLiteral("Your current password is not right."), QStringLiteral("bad_password"));
        }
        account.password = body.value(QStringLiteral("newPassword")).toString();
        // Every session of the account ends.
        for (auto* tokens : {&_access, &_refresh}) {
            for (auto it = tokens->begin(); it != tokens->end();) {
                // Erasing returns the next entry, so the loop advances by itself only past tokens
                // it keeps, those of other accounts.
                it = it.value() == *email ? tokens->erase(it) : std::next(it);
            }
        }
        return okAnswer();
    }
    if (method == "DELETE" && path == QLatin1String("/auth/account")) {
        if (body.value(QStringLiteral("password")).toString() != account.password) {
            return errorAnswer(400, QStringLiteral("Your password is not right."), QStringLiteral("bad_password"));
        }
        const QString gone = *email;
        for (auto* tokens : {&_access, &_refresh}) {
            for (auto it = tokens->begin(); it != tokens->end();) {
                it = it.value() == gone ? tokens->erase(it) : std::next(it);
            }
        }
        // Comes after the last use of account, which refers into this hash and is invalid from
        // here on.
        _accounts.remove(gone);
        return okAnswer();
    }
    // Reached with a valid token when the path or the method fits nothing above, such as a GET on
    // "/auth/change-password".
    return errorAnswer(404, QStringLiteral("Not found"));
}

} // namespace orvel::testing
