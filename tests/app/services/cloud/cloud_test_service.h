#pragma once
// The sign-in half of a cloud storage service over real HTTPS on 127.0.0.1:
// an authorisation endpoint that checks the request as the service would
// and redirects the browser back with a code, and a token endpoint that
// exchanges the code (checking the PKCE verifier) and refreshes, with the
// services' error answers. Access tokens are checked on every API request;
// the storage half is each subclass's api(). Tests steer it through the
// public members.
#include "services/cloud/cloud_provider_settings.h"
#include "support/account/test_https_server.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace orvel::testing {

// What the sign-in service of a provider expects of this application.
struct TestOAuthClient {
    QString authorizePath;
    QString tokenPath;
    QString clientId;
    QString clientSecret; // empty: none may be sent
    QString scope;
    QList<QPair<QString, QString>> extraParameters;
};

// The query or form fields of a request in their order, decoded (+ is a space).
QList<QPair<QString, QString>> formFields(const QString& encoded);
QString formField(const QList<QPair<QString, QString>>& fields, const QString& name);

class TestCloudService {
public:
    explicit TestCloudService(TestOAuthClient client);
    virtual ~TestCloudService();

    QString baseUrl() const { return _server.baseUrl(); }
    // The build's settings with every address moved onto this server (the
    // paths kept) and the given redirect.
    CloudProviderSettings pointed(const CloudProviderSettings& build, const QString& redirectUri) const;

    // Every access token handed out so far answers 401 from now on.
    void expireAccessTokens() { _access.clear(); }
    // Refreshes are refused as "invalid_grant" from now on.
    void revokeRefreshTokens() { _refresh.clear(); }
    // A valid token pair, as after a sign-in, for tests that start signed in.
    QString grantRefreshToken();

    // Requests seen, on this server and on the subclass's other servers
    // (bodies over 1 MiB left out).
    QList<HttpRequest> requests;
    int count(const QByteArray& method, const QString& path) const;
    int tokenRequests(const QString& grantType) const;

    // Seconds the access tokens live ("expires_in").
    int accessLifetime = 3600;
    // Send a new refresh token with every refresh.
    bool rotateRefreshTokens = false;
    // Leave the refresh token out of the code exchange.
    bool withholdRefreshToken = false;
    // The authorisation answers with this "error" (and description) instead of a code.
    std::optional<QString> authorizationError;
    QString authorizationErrorDescription;
    // The authorisation answers with neither a code nor an error.
    bool omitCode = false;
    // The state sent back, when not the one received.
    std::optional<QString> answeredState;
    // The query items of the last authorisation request, in order.
    QList<QPair<QString, QString>> lastAuthorization;
    // Answers a request in the test's own way when it gives an answer.
    std::function<std::optional<HttpAnswer>(const HttpRequest&)> intercept;

protected:
    virtual HttpAnswer api(const HttpRequest& request) = 0;
    bool authorized(const HttpRequest& request) const;
    virtual HttpAnswer unauthorized() const;
    // Runs a request of another server of the service through intercept.
    HttpAnswer served(const HttpRequest& request, const std::function<HttpAnswer(const HttpRequest&)>& handler);

private:
    HttpAnswer answer(const HttpRequest& request);
    HttpAnswer authorize(const HttpRequest& request);
    HttpAnswer token(const HttpRequest& request);
    HttpAnswer tokenError(int status, const QString& error, const QString& description) const;
    HttpAnswer issue(bool withRefresh);

    TestOAuthClient _client;
    struct Grant {
        QString challenge;
        QString redirectUri;
    };
    QHash<QString, Grant> _codes;
    QSet<QString> _access;
    QSet<QString> _refresh;
    int _issued = 0;
    TestHttpsServer _server;
};

} // namespace orvel::testing
