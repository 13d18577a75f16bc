/*
 * Plays the sign-in side of a cloud service and leaves the rest of the API to a subclass. A
 * request goes through served(), which logs it and gives intercept the first say, and is then sent
 * by its path to authorize(), token() or api(). authorize() stores a code with its challenge and
 * redirect address, token() redeems that code or a refresh token, and issue() makes the new
 * tokens. The sets _access and _refresh decide which tokens are valid, so clearing one ends its
 * tokens at once. Codes and tokens take their numbers from the one counter _issued.
 */
#include "cloud_test_service.h"

#include <QCryptographicHash>
#include <QUrl>

namespace orvel::testing {

namespace {

QString movedOnto(const QString& address, const QString& base)
{
    if (address.isEmpty()) {
        return address;
    }
    const QUrl url(address);
    return base + url.path(QUrl::FullyEncoded) + (url.hasQuery() ? QStringLiteral("?") + url.query() : QString());
}

} // namespace

QList<QPair<QString, QString>> formFields(const QString& encoded)
{
    QList<QPair<QString, QString>> fields;
    for (const QString& item : encoded.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". An item
        // without one becomes a name with an empty value.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        // The plus signs must go before the percent decoding, or an encoded plus would end up as a
        // space too: "a+b%2Bc" gives "a b+c".
        const auto decoded = [](QString text) {
            return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
        };
        fields.append({decoded(name), decoded(value)});
    }
    return fields;
}

// The first field of that name wins. An absent field and an empty one look the same to the caller,
// which is why token() looks for the client secret by name itself.
QString formField(const QList<QPair<QString, QString>>& fields, const QString& name)
{
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// The handler uses the other members through this. _server is declared last, so it is built after
// them and destroyed before them.
TestCloudService::TestCloudService(TestOAuthClient client)
    : _client(std::move(client))
    , _server([this](const HttpRequest& request) { return answer(request); })
{
    TestHttpsServer::trustTestCertificate();
}

TestCloudService::~TestCloudService() = default;

CloudProviderSettings TestCloudService::pointed(const CloudProviderSettings& build, const QString& redirectUri) const
{
    CloudProviderSettings settings = build;
    settings.authorizationEndpoint = movedOnto(build.authorizationEndpoint, baseUrl());
    settings.tokenEndpoint = movedOnto(build.tokenEndpoint, baseUrl());
    // The API base becomes the bare server address; unlike the two endpoints, it keeps no path
    // from the build's settings.
    settings.apiBase = baseUrl();
    settings.redirectUri = redirectUri;
    return settings;
}

// Registers the refresh token alone. A test that starts from it gets its first access token
// through the refresh grant in token().
QString TestCloudService::grantRefreshToken()
{
    ++_issued;
    const QString refresh = QStringLiteral("refresh-%1").arg(_issued);
    _refresh.insert(refresh);
    return refresh;
}

int TestCloudService::count(const QByteArray& method, const QString& path) const
{
    int n = 0;
    for (const HttpRequest& request : requests) {
        n += request.method == method && request.path == path ? 1 : 0;
    }
    return n;
}

// Reads the grant type from the logged bodies. Refused and intercepted token requests count too,
// since served() logs before anything answers.
int TestCloudService::tokenRequests(const QString& grantType) const
{
    int n = 0;
    for (const HttpRequest& request : requests) {
        if (request.path == _client.tokenPath
            && formField(formFields(QString::fromUtf8(request.body)), QStringLiteral("grant_type")) == grantType) {
            ++n;
        }
    }
    return n;
}

bool TestCloudService::authorized(const HttpRequest& request) const
{
    const QByteArray header = request.header("authorization");
    // The prefix "Bearer " is 7 characters long. Validity is membership in _access and nothing
    // else: accessLifetime is only reported to the client, so a test ends tokens with
    // expireAccessTokens().
    return header.startsWith("Bearer ") && _access.contains(QString::fromUtf8(header.mid(7)));
}

HttpAnswer TestCloudService::unauthorized() const
{
    return HttpAnswer::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_token")}});
}

HttpAnswer TestCloudService::served(
    const HttpRequest& request, const std::function<HttpAnswer(const HttpRequest&)>& handler)
{
    // The log keeps what tests read; the bodies of large uploads live on in
    // the service's files only.
    HttpRequest logged = request;
    // A body of exactly 1 MiB is still kept. Only the logged copy is emptied; intercept and the
    // handler get the full request.
    if (logged.body.size() > 1024 * 1024) {
        logged.body.clear();
    }
    requests.append(logged);
    if (intercept) {
        // An empty optional lets the request go on to the handler, so a test can answer one
        // request and pass the others through.
        if (std::optional<HttpAnswer> special = intercept(request)) {
            return *special;
        }
    }
    return handler(request);
}

HttpAnswer TestCloudService::answer(const HttpRequest& request)
{
    return served(request, [this](const HttpRequest& r) {
        // The two sign-in paths come first and ask for no access token; checking it is left to
        // api().
        if (r.path == _client.authorizePath) {
            return authorize(r);
        }
        if (r.path == _client.tokenPath) {
            return token(r);
        }
        return api(r);
    });
}

HttpAnswer TestCloudService::authorize(const HttpRequest& request)
{
    // Stored before the checks, so a test can also read a request that was refused. The lambda
    // below reads from this member.
    lastAuthorization = formFields(request.query);
    const auto field = [this](const char* name) { return formField(lastAuthorization, QString::fromLatin1(name)); };
    HttpAnswer bad;
    bad.status = 400;
    bad.contentType = "text/plain";
    // A SHA-256 digest has 32 bytes, which are 43 characters in Base64 without padding; a padded
    // challenge would have 44 and be refused.
    if (request.method != "GET" || field("client_id") != _client.clientId || field("response_type") != "code"
        || field("code_challenge_method") != "S256" || field("code_challenge").size() != 43
        || field("scope") != _client.scope || field("state").isEmpty()) {
        bad.body = "the authorisation request is not one this service takes";
        return bad;
    }
    // The value must match as well: a parameter sent with another value gets the same "missing"
    // answer.
    for (const auto& [name, value] : _client.extraParameters) {
        if (field(name.toLatin1().constData()) != value) {
            bad.body = "missing " + name.toUtf8();
            return bad;
        }
    }
    const QString redirect = field("redirect_uri");
    QList<QPair<QString, QString>> back;
    // A set error wins over omitCode. In both cases no code is stored and the counter stays where
    // it is.
    if (authorizationError) {
        back.append({QStringLiteral("error"), *authorizationError});
        if (!authorizationErrorDescription.isEmpty()) {
            back.append({QStringLiteral("error_description"), authorizationErrorDescription});
        }
    } else if (!omitCode) {
        const QString code = QStringLiteral("code-%1").arg(++_issued);
        // Kept with the code so that token() can check that the exchange comes with the matching
        // verifier and the same redirect address.
        _codes.insert(code, Grant{field("code_challenge"), redirect});
        back.append({QStringLiteral("code"), code});
    }
    // The state goes back with errors and without a code as well, so the client can match each of
    // these answers to its request.
    back.append({QStringLiteral("state"), answeredState.value_or(field("state"))});
    QString query;
    for (const auto& [name, value] : back) {
        // The values are encoded so that a state such as "a&b" arrives as "a%26b" and does not
        // split the query; the names are fixed plain words.
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + name + QLatin1Char('=')
            + QString::fromLatin1(value.toUtf8().toPercentEncoding());
    }
    HttpAnswer found;
    found.status = 302;
    found.contentType.clear();
    // The question mark is added unconditionally, so the redirect address must not have a query of
    // its own.
    found.headers.append({"Location", (redirect + QLatin1Char('?') + query).toUtf8()});
    return found;
}

HttpAnswer TestCloudService::tokenError(int status, const QString& error, const QString& description) const
{
    return HttpAnswer::json(
        status, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}});
}

// Makes one access token and, if asked, a refresh token with the same number, for example access-3
// and refresh-3. Both are registered before the answer is built, so they work from the client's
// next request on.
HttpAnswer TestCloudService::issue(bool withRefresh)
{
    ++_issued;
    const QString access = QStringLiteral("access-%1").arg(_issued);
    _access.insert(access);
    QJsonObject body{{QStringLiteral("access_token"), access}, {QStringLiteral("token_type"), QStringLiteral("Bearer")},
        {QStringLiteral("expires_in"), accessLifetime}};
    if (withRefresh) {
        const QString refresh = QStringLiteral("refresh-%1").arg(_issued);
        _refresh.insert(refresh);
        body.insert(QStringLiteral("refresh_token"), refresh);
    }
    return HttpAnswer::json(200, body);
}

HttpAnswer TestCloudService::token(const HttpRequest& request)
{
    const QList<QPair<QString, QString>> fields = formFields(QString::fromUtf8(request.body));
    const auto field = [&fields](const char* name) { return formField(fields, QString::fromLatin1(name)); };
    // The client's credentials are taken from the form only, so a request with an Authorization
    // header is refused.
    if (request.method != "POST" || !request.header("content-type").startsWith("application/x-www-form-urlencoded")
        || !request.header("authorization").isEmpty()) {
        return tokenError(400, QStringLiteral("invalid_request"), QStringLiteral("Not a token request."));
    }
    if (field("client_id") != _client.clientId) {
        return tokenError(400, QStringLiteral("invalid_client"), QStringLiteral("Unknown client."));
    }
    bool sentSecret = false;
    for (const auto& item : fields) {
        sentSecret = sentSecret || item.first == QLatin1String("client_secret");
    }
    // Sending a secret and expecting one must go together. An empty "client_secret=" field counts
    // as sent and fails for a client that has none.
    if (sentSecret != !_client.clientSecret.isEmpty()
        || (sentSecret && field("client_secret") != _client.clientSecret)) {
        return tokenError(401, QStringLiteral("invalid_client"), QStringLiteral("The client secret is wrong."));
    }
    if (field("grant_type") == QLatin1String("authorization_code")) {
        const auto grant = _codes.constFind(field("code"));
        if (grant == _codes.cend()) {
            return tokenError(400, QStringLiteral("invalid_grant"), QStringLiteral("The code is not valid."));
        }
        // Repeats the client's S256 step, the unpadded Base64url form of the verifier's SHA-256,
        // to compare it with the challenge stored by authorize().
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(field("code_verifier").toLatin1(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const bool matches = challenge == grant->challenge && field("redirect_uri") == grant->redirectUri;
        // The code is used up even when the check failed, so a second try with it gets "The code
        // is not valid.". The comparison stands above because erasing invalidates the iterator.
        _codes.erase(grant);
        if (!matches) {
            return tokenError(400, QStringLiteral("invalid_grant"), QStringLiteral("The verifier does not match."));
        }
        return issue(!withholdRefreshToken);
    }
    if (field("grant_type") == QLatin1String("refresh_token")) {
        if (!_refresh.contains(field("refresh_token"))) {
            return tokenError(
                400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
        }
        // With rotation the old refresh token stops working as its successor is issued. Without it
        // the old one stays valid and the answer has no refresh_token field.
        if (rotateRefreshTokens) {
            _refresh.remove(field("refresh_token"));
        }
        return issue(rotateRefreshTokens);
    }
    return tokenError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Unknown grant."));
}

} // namespace orvel::testing
