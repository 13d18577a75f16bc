#pragma once
// A stand-in for the maker's backend over real HTTPS on 127.0.0.1: the
// "/auth/" endpoints with their JSON bodies, tokens and error answers, and
// the signing requests, inbox and notifications of its accounts (signing),
// kept in memory. Tests steer it through its public members: expire the
// access tokens, refuse refreshes, slow it down, or answer one request their
// own way.
#include "support/account/test_https_server.h"
#include "support/account/test_signing_backend.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

namespace orvel::testing {

class TestAccountBackend {
public:
    struct Account {
        QString id;
        QString name;
        QString email;
        QString password;
        bool verified = false;
        bool marketing = false;
    };

    TestAccountBackend();

    QString baseUrl() const { return _server.baseUrl(); }

    void addAccount(const QString& email, const QString& password, const QString& name, bool verified);
    std::optional<Account> account(const QString& email) const;
    // Every access token handed out so far stops working (answers 401).
    void expireAccessTokens() { _access.clear(); }
    void revokeRefreshTokens() { _refresh.clear(); }
    // Requests seen for the path ("/auth/refresh").
    int count(const QString& path) const;

    QString verificationCode = QStringLiteral("123456");
    int delayMs = 0;
    // Answers the request instead of the backend when it gives an answer.
    std::function<std::optional<HttpAnswer>(const HttpRequest&)> intercept;
    QList<HttpRequest> requests;
    // The "/sign-requests", "/inbox" and "/notifications" endpoints.
    TestSigningBackend signing;

private:
    HttpAnswer answer(const HttpRequest& request);
    HttpAnswer session(const QString& email);
    QJsonObject userJson(const Account& account) const;
    std::optional<QString> bearerOf(const HttpRequest& request) const;

    QHash<QString, Account> _accounts; // by e-mail
    QHash<QString, QString> _access;   // token -> e-mail
    QHash<QString, QString> _refresh;  // token -> e-mail
    int _issued = 0;
    TestHttpsServer _server;
};

} // namespace orvel::testing
