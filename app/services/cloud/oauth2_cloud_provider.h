#pragma once
// The OAuth 2.0 base of the cloud providers: sign-in with the authorisation
// code and PKCE (S256) in the user's browser, redirected to the loopback
// receiver on 127.0.0.1; the token exchange and refresh; the stored sign-in
// (the refresh token and the account label, under the provider's entry of
// CloudTokenStore; access tokens live in memory only); and the
// authenticated requests of the storage APIs.
//
// A provider is signed in exactly while it holds a refresh token. The access
// token is renewed when missing or less than 60 seconds from its expiry, by
// one refresh at a time that every waiting request shares. A refresh the
// token server refuses as "invalid_grant" or "invalid_token" signs the
// provider out (the stored entry goes, onSignedOut runs) before the
// CloudAuthException reaches the caller.
//
// Requests: certificate checks stay on; each request is aborted after a
// minute without any bytes moving; answers read into memory are capped
// (maxAnswerBytes) and downloads too (maxDownloadBytes). The bearer token is
// sent only to the provider's own API origins over HTTPS: redirects (which
// are followed for GET only, never to plain HTTP) and upload addresses on
// another origin go without it. Neither tokens nor secrets are logged.
//
// Main thread only.
#include "core/single_flight.h"
#include "services/cloud/cloud_provider.h"
#include "services/cloud/cloud_provider_settings.h"
#include "services/cloud/cloud_request.h"
#include "services/cloud/cloud_response.h"
#include "services/cloud/loopback_authenticate.h"
#include "services/cloud/oauth_tokens.h"
#include "services/cloud/pkce_pair.h"
#include "services/markup/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;

namespace orvel {

class CancelToken;
class CloudTokenStore;

class OAuth2CloudProvider : public CloudProvider {
public:
    // JSON and error answers read into memory.
    static constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;
    // One downloaded file.
    static constexpr qint64 maxDownloadBytes = 4LL * 1024 * 1024 * 1024;
    // The access token is renewed this long before it expires.
    static constexpr std::chrono::seconds renewalMargin{60};

    using RequestBuilder = std::function<CloudRequest()>;

    // network: the HTTP client to use; the provider makes its own when none.
    OAuth2CloudProvider(CloudTokenStore* tokens, CloudProviderSettings settings, BrowserLaunch launch,
        QNetworkAccessManager* network = nullptr);
    ~OAuth2CloudProvider() override;

    const CloudProviderSettings& settings() const { return _settings; }
    // Whether the build holds this provider's client registration.
    virtual bool offered() const { return !_settings.clientId.isEmpty(); }
    bool signedIn() const { return _refreshToken.has_value(); }

    std::optional<QString> accountLabel() const override;
    QCoro::Task<bool> restore() override;
    QCoro::Task<bool> connect() override;
    void cancelSignIn() override;
    QCoro::Task<void> disconnect() override;

    // A valid access token, refreshed first when needed.
    QCoro::Task<QString> accessToken();
    // Renews the access token; single flight.
    QCoro::Task<void> refreshAccessToken();

    // The authorisation endpoint with client_id, redirect_uri,
    // response_type, scope, code_challenge, code_challenge_method, state and
    // the provider's extra parameters, in that order.
    QUrl buildAuthorizationUrl(const QString& challenge, const QString& state) const;

    static PkcePair generatePkce();
    static QString pkceChallenge(const QString& verifier);
    // The token endpoint's answer (cloudTokensOf).
    static OAuthTokens parseTokenResponse(const QByteArray& body);
    // length characters drawn from the system's secure random source out of
    // the 66 URI unreserved characters.
    static QString randomString(int length);
    // application/x-www-form-urlencoded fields (a space becomes "+").
    static QByteArray formEncoded(const QList<QPair<QString, QString>>& fields);
    // Percent-encoding of a URI component: all but letters, digits and
    // - _ . ! ~ * ' ( ) as UTF-8 escapes.
    static QString uriComponent(const QString& text);

protected:
    virtual QStringList scopes() const = 0;
    virtual QList<QPair<QString, QString>> extraAuthorizationParameters() const { return {}; }

    // An address on the API origin (path with its query, already encoded).
    QUrl apiUrl(const QString& pathAndQuery) const;
    QUrl contentUrl(const QString& pathAndQuery) const;

    // The authenticated request: the bearer token, and once more with a
    // renewed token after a 401 (the second answer is final). Never throws
    // for a status.
    QCoro::Task<CloudResponse> send(RequestBuilder build);
    // send, with a status outside 200 to 299 thrown as
    // CloudRequestException(status, body).
    QCoro::Task<CloudResponse> sendOk(RequestBuilder build);
    QCoro::Task<QJsonObject> getJson(QUrl url);
    // POST of the object with "Content-Type: application/json; charset=utf-8".
    QCoro::Task<QJsonObject> postJson(QUrl url, OrderedJson object);
    // The request as it is, without a bearer token.
    QCoro::Task<CloudResponse> sendWithoutToken(CloudRequest request);
    // The download shared by the providers: the request through send, an
    // answer outside 200 to 299 handed to failure (which throws), the body
    // streamed into a hidden staging file of its own beside target
    // (uniqueStagingPath, made new, never through a link), flushed to the
    // device and renamed over target; the staging file never outlives a
    // failure.
    using FailureOf = std::function<void(int status, const QString& body)>;
    QCoro::Task<void> downloadInto(RequestBuilder build, QString target, FailureOf failure);

private:
    QCoro::Task<CloudResponse> authorizedSend(RequestBuilder build, QFile* sink);
    QCoro::Task<void> refreshOnce(int generation);
    QCoro::Task<OAuthTokens> tokenRequest(QList<QPair<QString, QString>> fields);
    QCoro::Task<void> persist();
    QCoro::Task<CloudResponse> exchange(CloudRequest request, std::optional<QString> token, QFile* sink);
    bool mayCarryToken(const QUrl& url) const;

    CloudTokenStore* _tokens;
    CloudProviderSettings _settings;
    BrowserLaunch _launch;
    QNetworkAccessManager* _network;
    std::unique_ptr<QNetworkAccessManager> _ownNetwork;
    std::optional<QString> _accessToken;
    QDateTime _expiresAt;
    std::optional<QString> _refreshToken;
    std::optional<QString> _accountLabel;
    SingleFlight _renewal;
    // The sign-in waiting for the browser, for cancelSignIn.
    std::shared_ptr<CancelToken> _signInCancel;
    // Counts sign-ins and sign-outs, so an answer that arrives after one of
    // them changes nothing.
    int _generation = 0;
    // Expires with the provider: a sign-out still waiting for the secure
    // store when its provider goes resumes without touching it.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

} // namespace orvel
