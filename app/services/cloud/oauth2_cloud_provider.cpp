#include "services/cloud/oauth2_cloud_provider.h"

#include "core/file_system_error.h"
#include "core/latch.h"
#include "core/platform_error.h"
#include "core/programming_error.h"
#include "core/staging_file.h"
#include "services/cloud/cloud_answers.h"
#include "services/cloud/cloud_auth_exception.h"
#include "services/cloud/cloud_request_exception.h"
#include "services/cloud/cloud_token_store.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <unistd.h>
#include <utility>

namespace orvel {

namespace {

const char oauthUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

struct CloudReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

QByteArray oauthFormValue(const QString& text)
{
    return text.toUtf8().toPercentEncoding().replace("%20", "+");
}

bool oauthSameOrigin(const QUrl& base, const QUrl& url)
{
    return base.scheme() == url.scheme() && base.host().compare(url.host(), Qt::CaseInsensitive) == 0
        && base.port(443) == url.port(443);
}

bool oauthHasHeader(const CloudRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString oauthNetworkErrorName(int error)
{
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(error);
}

} // namespace

OAuth2CloudProvider::OAuth2CloudProvider(
    CloudTokenStore* tokens, CloudProviderSettings settings, BrowserLaunch launch, QNetworkAccessManager* network)
    : _tokens(tokens)
    , _settings(std::move(settings))
    , _launch(std::move(launch))
    , _network(network)
    , _expiresAt(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
    if (!_network) {
        _ownNetwork = std::make_unique<QNetworkAccessManager>();
        _network = _ownNetwork.get();
    }
}

OAuth2CloudProvider::~OAuth2CloudProvider() = default;

std::optional<QString> OAuth2CloudProvider::accountLabel() const
{
    return _refreshToken ? _accountLabel : std::nullopt;
}

// ---------------------------------------------------------------- helpers

QString OAuth2CloudProvider::randomString(int length)
{
    QString text;
    text.reserve(length);
    QRandomGenerator* random = QRandomGenerator::system();
    const int alphabet = int(sizeof(oauthUnreserved)) - 1;
    for (int i = 0; i < length; ++i) {
        text += QLatin1Char(oauthUnreserved[random->bounded(alphabet)]);
    }
    return text;
}

PkcePair OAuth2CloudProvider::generatePkce()
{
    PkcePair pair;
    pair.codeVerifier = randomString(64);
    pair.codeChallenge = pkceChallenge(pair.codeVerifier);
    return pair;
}

QString OAuth2CloudProvider::pkceChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray OAuth2CloudProvider::formEncoded(const QList<QPair<QString, QString>>& fields)
{
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += oauthFormValue(name) + '=' + oauthFormValue(value);
    }
    return out;
}

QString OAuth2CloudProvider::uriComponent(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!*'()"));
}

QUrl OAuth2CloudProvider::apiUrl(const QString& pathAndQuery) const
{
    return QUrl::fromEncoded((_settings.apiBase + pathAndQuery).toUtf8());
}

QUrl OAuth2CloudProvider::contentUrl(const QString& pathAndQuery) const
{
    return QUrl::fromEncoded((_settings.contentBase + pathAndQuery).toUtf8());
}

bool OAuth2CloudProvider::mayCarryToken(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("https")) {
        return false;
    }
    for (const QString& base : {_settings.apiBase, _settings.contentBase}) {
        if (!base.isEmpty() && oauthSameOrigin(QUrl(base), url)) {
            return true;
        }
    }
    return false;
}

QUrl OAuth2CloudProvider::buildAuthorizationUrl(const QString& challenge, const QString& state) const
{
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("client_id"), _settings.clientId},
        {QStringLiteral("redirect_uri"), _settings.redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scopes().join(QLatin1Char(' '))},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
    };
    fields += extraAuthorizationParameters();
    const QByteArray base = _settings.authorizationEndpoint.toUtf8();
    return QUrl::fromEncoded(base + (base.contains('?') ? '&' : '?') + formEncoded(fields));
}

// ---------------------------------------------------------------- tokens

OAuthTokens OAuth2CloudProvider::parseTokenResponse(const QByteArray& body)
{
    return cloudTokensOf(body);
}

QCoro::Task<OAuthTokens> OAuth2CloudProvider::tokenRequest(QList<QPair<QString, QString>> fields)
{
    CloudRequest request;
    request.method = "POST";
    request.url = QUrl(_settings.tokenEndpoint);
    if (request.url.scheme() != QLatin1String("https")) {
        // The code, the verifier and the client secret go in this body.
        throw ProgrammingError(QStringLiteral("the token endpoint must be an https address"));
    }
    request.header("Content-Type", "application/x-www-form-urlencoded").header("Accept", "application/json");
    request.body = formEncoded(fields);
    CloudResponse response;
    bool reached = true;
    try {
        auto exchanging = exchange(request, std::nullopt, nullptr);
        response = co_await std::move(exchanging);
    } catch (const CloudRequestException&) {
        reached = false;
    }
    if (!reached) {
        throw CloudAuthException(QStringLiteral("The sign-in server could not be reached."));
    }
    if (response.status == 429 || response.status >= 500) {
        throw CloudAuthException(QStringLiteral("The sign-in server had a problem (%1).").arg(response.status));
    }
    co_return parseTokenResponse(response.body);
}

QCoro::Task<void> OAuth2CloudProvider::persist()
{
    const OrderedJson record = OrderedJson::object(
        {{QStringLiteral("refresh_token"), OrderedJson::string(_refreshToken.value_or(QString()))},
            {QStringLiteral("account"), _accountLabel ? OrderedJson::string(*_accountLabel) : OrderedJson()}});
    auto writing = _tokens->write(id(), QString::fromUtf8(record.serialize()));
    co_await std::move(writing);
}

QCoro::Task<bool> OAuth2CloudProvider::restore()
{
    auto reading = _tokens->read(id());
    const std::optional<QString> text = co_await std::move(reading);
    if (!text) {
        co_return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject()) {
        co_return false;
    }
    const QJsonValue refresh = document.object().value(QStringLiteral("refresh_token"));
    if (!refresh.isString() || refresh.toString().isEmpty()) {
        co_return false;
    }
    const QJsonValue account = document.object().value(QStringLiteral("account"));
    ++_generation;
    _refreshToken = refresh.toString();
    _accountLabel = account.isString() ? std::optional<QString>(account.toString()) : std::nullopt;
    _accessToken.reset();
    _expiresAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    co_return true;
}

void OAuth2CloudProvider::cancelSignIn()
{
    if (const std::shared_ptr<CancelToken> cancel = std::exchange(_signInCancel, nullptr)) {
        cancel->cancel();
    }
}

QCoro::Task<bool> OAuth2CloudProvider::connect()
{
    const PkcePair pkce = generatePkce();
    const QString state = randomString(24);
    const QUrl authorization = buildAuthorizationUrl(pkce.codeChallenge, state);

    QString reached;
    bool canceled = false;
    const auto cancel = std::make_shared<CancelToken>();
    _signInCancel = cancel;
    try {
        auto signingIn = loopbackAuthenticate(
            authorization, QUrl(_settings.redirectUri), state, _launch, _settings.signInLimit, cancel);
        reached = co_await std::move(signingIn);
    } catch (const JobCancelled&) {
        canceled = true;
    } catch (const PlatformError& error) {
        if (_signInCancel == cancel) {
            _signInCancel.reset();
        }
        if (error.code() != QLatin1String("CANCELED")) {
            throw;
        }
        canceled = true;
    }
    if (_signInCancel == cancel) {
        _signInCancel.reset();
    }
    if (canceled) {
        co_return false;
    }

    QString query = QUrl(reached).query(QUrl::FullyEncoded);
    const QUrlQuery items(query.replace(QLatin1Char('+'), QStringLiteral("%20")));
    const auto parameter = [&items](const char* name) -> std::optional<QString> {
        const QString key = QString::fromLatin1(name);
        if (!items.hasQueryItem(key)) {
            return std::nullopt;
        }
        return items.queryItemValue(key, QUrl::FullyDecoded);
    };
    // The state first: an answer that is not ours decides nothing, not even
    // a refusal.
    if (parameter("state") != state) {
        throw CloudAuthException(QStringLiteral("The sign-in answer did not match the request."));
    }
    if (const std::optional<QString> error = parameter("error")) {
        if (*error == QLatin1String("access_denied")) {
            co_return false;
        }
        const std::optional<QString> description = parameter("error_description");
        throw CloudAuthException(description && !description->isEmpty() ? *description : *error);
    }
    const std::optional<QString> code = parameter("code");
    if (!code || code->isEmpty()) {
        throw CloudAuthException(QStringLiteral("The sign-in answer had no code."));
    }

    QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), *code},
        {QStringLiteral("redirect_uri"), _settings.redirectUri},
        {QStringLiteral("client_id"), _settings.clientId},
        {QStringLiteral("code_verifier"), pkce.codeVerifier},
    };
    if (!_settings.clientSecret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), _settings.clientSecret});
    }
    OAuthTokens tokens;
    std::optional<QString> refused;
    try {
        auto exchanging = tokenRequest(fields);
        tokens = co_await std::move(exchanging);
    } catch (const CloudAuthException& error) {
        // A sign-in that failed has signed nothing out.
        refused = error.message();
    }
    if (refused) {
        throw CloudAuthException(*refused);
    }
    if (!tokens.refreshToken) {
        throw CloudAuthException(QStringLiteral("The sign-in server did not allow staying signed in."));
    }

    const std::optional<QString> oldAccess = _accessToken;
    const QDateTime oldExpiry = _expiresAt;
    const std::optional<QString> oldRefresh = _refreshToken;
    const std::optional<QString> oldLabel = _accountLabel;
    const int mine = ++_generation;
    _accessToken = tokens.accessToken;
    _expiresAt = tokens.expiresAt;
    _refreshToken = tokens.refreshToken;
    _accountLabel.reset();

    std::optional<QString> label;
    try {
        auto asking = fetchAccountLabel();
        label = co_await std::move(asking);
    } catch (...) {
        label.reset();
    }
    if (_generation != mine) {
        throw CloudAuthException(QStringLiteral("The sign-in was ended before it finished."));
    }
    _accountLabel = label;

    std::exception_ptr storeFailure;
    try {
        auto storing = persist();
        co_await std::move(storing);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (storeFailure) {
        // Not stored means not signed in: the previous sign-in stays.
        if (_generation == mine) {
            ++_generation;
            _accessToken = oldAccess;
            _expiresAt = oldExpiry;
            _refreshToken = oldRefresh;
            _accountLabel = oldLabel;
        }
        std::rethrow_exception(storeFailure);
    }
    co_return true;
}

QCoro::Task<void> OAuth2CloudProvider::disconnect()
{
    const bool wasSignedIn = _refreshToken.has_value();
    ++_generation;
    _accessToken.reset();
    _refreshToken.reset();
    _accountLabel.reset();
    _expiresAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const std::weak_ptr<int> alive = _alive;
    std::exception_ptr storeFailure;
    try {
        auto removing = _tokens->remove(id());
        co_await std::move(removing);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (alive.expired()) {
        // The provider went while the store worked: nobody is left to tell.
        if (storeFailure) {
            std::rethrow_exception(storeFailure);
        }
        co_return;
    }
    // The sign-in has ended in memory whatever the store said.
    if (wasSignedIn && onSignedOut) {
        onSignedOut();
    }
    if (storeFailure) {
        std::rethrow_exception(storeFailure);
    }
}

QCoro::Task<QString> OAuth2CloudProvider::accessToken()
{
    if (!_accessToken || QDateTime::currentDateTime() > _expiresAt.addSecs(-renewalMargin.count())) {
        auto renewing = refreshAccessToken();
        co_await std::move(renewing);
    }
    if (!_accessToken) {
        throw CloudAuthException(QStringLiteral("Not signed in."));
    }
    // A copy: QCoro's return_value moves from any lvalue it is given.
    co_return QString(*_accessToken);
}

QCoro::Task<void> OAuth2CloudProvider::refreshAccessToken()
{
    // Concurrent callers share one renewal: a refresh token may be good once.
    const int generation = _generation;
    QCoro::Task<void> renewing = _renewal.run([this, generation] { return refreshOnce(generation); });
    co_await std::move(renewing);
}

QCoro::Task<void> OAuth2CloudProvider::refreshOnce(int generation)
{
    if (!_refreshToken) {
        throw CloudAuthException(QStringLiteral("Not signed in."));
    }
    const QString held = *_refreshToken;
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), held},
        {QStringLiteral("client_id"), _settings.clientId},
    };
    if (!_settings.clientSecret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), _settings.clientSecret});
    }
    OAuthTokens tokens;
    std::exception_ptr failure;
    bool signOut = false;
    try {
        auto requesting = tokenRequest(fields);
        tokens = co_await std::move(requesting);
    } catch (const CloudAuthException& error) {
        signOut = error.reconnect();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (signOut && _generation == generation) {
            try {
                auto signingOut = disconnect();
                co_await std::move(signingOut);
            } catch (...) {
                // The store's own failure; the refusal is what the caller needs.
            }
        }
        std::rethrow_exception(failure);
    }
    if (_generation != generation) {
        // Signed out or in again meanwhile: this answer belongs to no one.
        throw CloudAuthException(QStringLiteral("Not signed in."));
    }
    _accessToken = tokens.accessToken;
    _expiresAt = tokens.expiresAt;
    if (tokens.refreshToken && *tokens.refreshToken != held) {
        _refreshToken = tokens.refreshToken;
        auto storing = persist();
        co_await std::move(storing);
    }
}

// ---------------------------------------------------------------- requests

QCoro::Task<CloudResponse> OAuth2CloudProvider::exchange(
    CloudRequest request, std::optional<QString> token, QFile* sink)
{
    for (int hop = 0;; ++hop) {
        QNetworkRequest outgoing(request.url);
        for (const auto& [name, value] : request.headers) {
            if (name.compare("Authorization", Qt::CaseInsensitive) != 0) {
                outgoing.setRawHeader(name, value);
            }
        }
        if (token && mayCarryToken(request.url)) {
            outgoing.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        }
        // Redirects are followed below, where the token can be left behind.
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        QNetworkReply* raw = nullptr;
        if (!request.bodyFile.isEmpty()) {
            auto* file = new QFile(request.bodyFile);
            if (!file->open(QIODevice::ReadOnly)) {
                const FileSystemError error(FileSystemErrorKind::general, request.bodyFile, file->errorString());
                delete file;
                throw error;
            }
            if (!oauthHasHeader(request, "Content-Length")) {
                outgoing.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
            }
            raw = _network->sendCustomRequest(outgoing, request.method, file);
            // The body is read while the reply runs and goes with it.
            file->setParent(raw);
        } else if (request.body) {
            if (!oauthHasHeader(request, "Content-Length")) {
                outgoing.setHeader(QNetworkRequest::ContentLengthHeader, request.body->size());
            }
            raw = _network->sendCustomRequest(outgoing, request.method, *request.body);
        } else {
            raw = _network->sendCustomRequest(outgoing, request.method);
        }
        std::unique_ptr<QNetworkReply, CloudReplyDeleter> reply(raw);

        QByteArray memory;
        qint64 streamed = 0;
        bool tooLarge = false;
        bool writeFailed = false;
        const auto streaming = [raw, sink] {
            const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return sink && status >= 200 && status <= 299;
        };
        const auto take = [&, raw] {
            // An aborted reply (too large, stalled) has nothing more to read.
            if (tooLarge || writeFailed || !raw->isOpen()) {
                return;
            }
            const QByteArray chunk = raw->readAll();
            if (chunk.isEmpty()) {
                return;
            }
            if (streaming()) {
                streamed += chunk.size();
                if (streamed > maxDownloadBytes) {
                    tooLarge = true;
                } else if (sink->write(chunk) != chunk.size()) {
                    writeFailed = true;
                }
            } else {
                memory += chunk;
                tooLarge = memory.size() > maxAnswerBytes;
            }
            if (tooLarge || writeFailed) {
                raw->abort();
            }
        };
        const QMetaObject::Connection onHeaders = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > (streaming() ? maxDownloadBytes : maxAnswerBytes)) {
                tooLarge = true;
                raw->abort();
            }
        });
        const QMetaObject::Connection onData = QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
        // A transfer that stops moving fails, whatever the protocol: the
        // watch starts again at every byte sent or received.
        bool stalled = false;
        QTimer stallWatch;
        stallWatch.setSingleShot(true);
        stallWatch.setInterval(_settings.stallLimit);
        QObject::connect(&stallWatch, &QTimer::timeout, raw, [&stalled, raw] {
            stalled = true;
            raw->abort();
        });
        const auto moving = [&stallWatch] { stallWatch.start(); };
        const QMetaObject::Connection onSent = QObject::connect(raw, &QNetworkReply::uploadProgress, raw, moving);
        const QMetaObject::Connection onReceived = QObject::connect(raw, &QNetworkReply::downloadProgress, raw, moving);
        stallWatch.start();
        if (!raw->isFinished()) {
            co_await raw;
        }
        stallWatch.stop();
        // The handlers point into this frame, which may end before the
        // reply is gone.
        QObject::disconnect(onHeaders);
        QObject::disconnect(onData);
        QObject::disconnect(onSent);
        QObject::disconnect(onReceived);
        // Go on from the event loop rather than from inside the reply's
        // signal: what follows may start further requests.
        // A latch a zero timer releases: QCoro's signal await binds Qt's
        // private-signal tag to a null reference.
        auto hop0 = std::make_shared<Latch>();
        QTimer::singleShot(0, [hop0] { hop0->release(); });
        {
            QCoro::Task<void> hopped = hop0->wait();
            co_await std::move(hopped);
        }
        take();

        const QVariant statusValue = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusValue.isValid() ? statusValue.toInt() : 0;
        if (writeFailed) {
            throw FileSystemError(FileSystemErrorKind::general, sink->fileName(), sink->errorString());
        }
        if (stalled) {
            throw CloudRequestException(0, QStringLiteral("The service could not be reached (%1).")
                                               .arg(oauthNetworkErrorName(QNetworkReply::TimeoutError)));
        }
        if (tooLarge) {
            throw CloudRequestException(status,
                QStringLiteral("The answer was larger than %1 bytes.")
                    .arg(streaming() ? maxDownloadBytes : maxAnswerBytes));
        }
        const int error = int(raw->error());
        // Codes below 200 are failures of the connection, TLS or the time
        // limit, also after an answer had started: its body is not whole.
        if (!statusValue.isValid() || (error > 0 && error < 200)) {
            throw CloudRequestException(
                0, QStringLiteral("The service could not be reached (%1).").arg(oauthNetworkErrorName(error)));
        }
        CloudResponse response;
        response.status = status;
        response.headers = raw->rawHeaderPairs();
        response.body = std::move(memory);

        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (redirect && request.method == "GET" && hop < 5) {
            const QByteArray location = response.header("Location");
            const QUrl next = request.url.resolved(QUrl::fromEncoded(location));
            // Never down to plain HTTP; a token goes only where mayCarryToken allows.
            if (!location.isEmpty() && next.isValid() && next.scheme() == QLatin1String("https")) {
                request.url = next;
                continue;
            }
        }
        co_return response;
    }
}

QCoro::Task<CloudResponse> OAuth2CloudProvider::authorizedSend(RequestBuilder build, QFile* sink)
{
    const CloudRequest first = build();
    QString token;
    {
        auto asking = accessToken();
        token = co_await std::move(asking);
    }
    CloudResponse response;
    {
        auto sending = exchange(first, token, sink);
        response = co_await std::move(sending);
    }
    if (response.status != 401) {
        co_return response;
    }
    // Another request may have renewed the token since this one went out;
    // either way the token now held is the new one.
    if (_accessToken == token) {
        auto renewing = refreshAccessToken();
        co_await std::move(renewing);
    }
    if (!_accessToken) {
        throw CloudAuthException(QStringLiteral("Not signed in."));
    }
    token = *_accessToken;
    auto again = exchange(build(), token, sink);
    auto result = co_await std::move(again);
    co_return result;
}

QCoro::Task<CloudResponse> OAuth2CloudProvider::send(RequestBuilder build)
{
    auto sending = authorizedSend(std::move(build), nullptr);
    auto result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<CloudResponse> OAuth2CloudProvider::sendOk(RequestBuilder build)
{
    auto sending = authorizedSend(std::move(build), nullptr);
    CloudResponse response = co_await std::move(sending);
    if (!response.ok()) {
        throw CloudRequestException(response.status, response.text());
    }
    co_return response;
}

QCoro::Task<CloudResponse> OAuth2CloudProvider::sendWithoutToken(CloudRequest request)
{
    auto sending = exchange(std::move(request), std::nullopt, nullptr);
    auto result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<QJsonObject> OAuth2CloudProvider::getJson(QUrl url)
{
    auto sending = sendOk([url] {
        CloudRequest request;
        request.url = url;
        request.header("Accept", "application/json");
        return request;
    });
    const CloudResponse response = co_await std::move(sending);
    co_return cloudJsonObjectOf(response);
}

QCoro::Task<QJsonObject> OAuth2CloudProvider::postJson(QUrl url, OrderedJson object)
{
    const QByteArray body = object.serialize();
    auto sending = sendOk([url, body] {
        CloudRequest request;
        request.method = "POST";
        request.url = url;
        request.header("Content-Type", "application/json; charset=utf-8").header("Accept", "application/json");
        request.body = body;
        return request;
    });
    const CloudResponse response = co_await std::move(sending);
    co_return cloudJsonObjectOf(response);
}

QCoro::Task<void> OAuth2CloudProvider::downloadInto(RequestBuilder build, QString target, FailureOf failure)
{
    // A staging file of this download's own, made new: a link planted at any
    // name beside the target is never written through, and the rename puts a
    // regular file in the target's place (a link there is replaced, not
    // followed). A crash leaves a hidden staging file that the storage
    // service's start-up sweep removes.
    const QString part = uniqueStagingPath(target);
    const int fd = createStagingFile(part, 0666);
    if (fd < 0) {
        throw FileSystemError(FileSystemErrorKind::general, part, QString::fromLocal8Bit(std::strerror(errno)));
    }
    QFile file(part);
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        (void)::unlink(QFile::encodeName(part).constData());
        throw FileSystemError(FileSystemErrorKind::general, part, file.errorString());
    }
    std::exception_ptr error;
    try {
        auto sending = authorizedSend(std::move(build), &file);
        const CloudResponse response = co_await std::move(sending);
        if (!response.ok()) {
            failure(response.status, response.text());
            throw CloudRequestException(response.status, response.text());
        }
        if (!file.flush()) {
            throw FileSystemError(FileSystemErrorKind::general, part, file.errorString());
        }
        file.close();
        QString why;
        if (!commitDurably(part, target, &why)) {
            throw FileSystemError(FileSystemErrorKind::general, target, why);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        file.close();
        (void)::unlink(QFile::encodeName(part).constData()); // ours: made new above
        std::rethrow_exception(error);
    }
}

} // namespace orvel
