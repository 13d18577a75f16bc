/*
 * Keeps one signed-in session in memory and in the secure store and sends the HTTP requests that
 * need it. Requests go down to send; when an authenticated one is answered with 401, rotate renews
 * the tokens and the request is repeated once. _generation ties the steps together: signing in and
 * clearing raise it, and work that recorded an older number drops its result instead of
 * overwriting a newer session. Writes and clears of the store run through _queue. Coroutines that
 * may outlive the service hold a QPointer to it and test it after an await.
 */
#include "services/account/auth_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/json_file.h"
#include "core/latch.h"
#include "core/programming_error.h"
#include "core/scope_exit.h"
#include "services/account/account_answers.h"
#include "services/account/account_session.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

#ifndef ORVEL_API_URL
// Taken when the build defines no address; the environment variable and config/api.json still go
// ahead of it in configuredBackendUrl.
#define ORVEL_API_URL "https://api.orvel.invalid"
#endif

namespace orvel {

// What send gives back once the server has answered outside the 3xx range. Refusals such as 401 or
// 500 come back this way too, so the caller has to judge the status.
struct AuthService::RawAnswer {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

namespace {

// The default status 0 keeps a failure of the connection or of the answer's form apart from a
// refusal: rotateOnce ends the session on 401, not on 0.
AuthFailure authFailureOf(QString text, int status = 0, QString code = {})
{
    return AuthFailure(std::move(text), status, std::move(code));
}

AuthFailure notConfiguredFailure()
{
    return authFailureOf(currentL10n()->acctNotConfigured());
}

// Carries 401 even where no request was sent, so a caller that looks at the status treats a
// missing token like a refused one.
AuthFailure signInAgainFailure()
{
    return authFailureOf(currentL10n()->coreAuthSignInAgain(), 401);
}

// QJsonDocument takes an object or an array at the top, so other values go through an array: true
// becomes [true], 6 bytes, and mid(1, 4) leaves true. A text keeps its quotes and escapes this
// way.
QByteArray jsonBytesOf(const QJsonValue& value)
{
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    // A bare value: its text inside a one-element array, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// What a queued step of a service that is gone runs instead.
QCoro::Task<void> nothingLeft()
{
    co_return;
}

// Takes the task by value, so it lives in this frame until it ends and a caller may pass a
// temporary. It returns normally even when the service went away meanwhile, which the caller must
// check for itself.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // best effort: used for follow-ups (a profile refresh, a sign-out's clean-up) the user did not ask for
    }
}

} // namespace

// HTTP header names do not depend on case, so "content-type" is found as "Content-Type". The first
// match wins when a name is repeated, and a missing header reads like one with an empty value.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool apiUrlConfigured(const QString& url)
{
    // An address that still holds the placeholder, in one of these two spellings, is turned down
    // before parsing, since it could otherwise pass as a URL.
    if (url.contains(QLatin1String("YOUR-ORVEL-SERVICE")) || url.contains(QLatin1String("YOUR-ORVel-SERVICE"))) {
        return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return false;
    }
    return !parsed.host().isEmpty() && parsed.scheme() == QLatin1String("https") && parsed.userInfo().isEmpty()
           && !parsed.hasQuery() && !parsed.hasFragment();
}

QString AuthService::buildBackendUrl()
{
    return QStringLiteral(ORVEL_API_URL);
}

QString AuthService::configuredBackendUrl(const QString& privateRoot)
{
    // The environment goes first, then the setting file, then the build's address. A variable that
    // is set but empty counts as not set.
    const QString fromEnvironment = qEnvironmentVariable(backendUrlVariable);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QString file = QDir(privateRoot).filePath(QStringLiteral("config/api.json"));
    if (!QFileInfo::exists(file)) {
        return buildBackendUrl();
    }
    QByteArray bytes;
    try {
        bytes = readJsonFile(file, 64 * 1024);
    } catch (const std::exception&) {
        return QString(); // refused below, with the message that names the file
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // A file that exists does not fall back to the build's address: broken JSON, a missing key or
    // a value that is no text gives an empty string, which normalizeBase refuses.
    return document.object().value(QLatin1String(backendUrlVariable)).toString();
}

QString AuthService::normalizeBase(const QString& url)
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = url;
    base.replace(trailingSlashes, QString());
    if (!apiUrlConfigured(base)) {
        throw ProgrammingError(QStringLiteral(
            "ORVEL_API_URL is not a bare https URL. Pass one such as https://api.example.com in the environment "
            "variable ORVEL_API_URL, as the text \"ORVEL_API_URL\" of the setting file config/api.json in Orvel's "
            "private folder, or as the build setting (cmake -DORVEL_API_URL=...); or leave them out to use the "
            "production API."));
    }
    return base;
}

AuthService::AuthService() : AuthService(buildBackendUrl()) {}

AuthService::AuthService(const QString& backendUrl, SecureSessionStore store, QNetworkAccessManager* network)
    : _baseUrl(normalizeBase(backendUrl)), _store(std::move(store)), _network(network)
{
    // A manager passed in stays the caller's and must outlive its use here. One made here belongs
    // to the service, and its running replies go with it.
    if (!_network) {
        _ownNetwork = std::make_unique<QNetworkAccessManager>();
        _network = _ownNetwork.get();
    }
}

AuthService::~AuthService() = default;

std::chrono::milliseconds AuthService::resendWait() const
{
    if (!_resendAvailableAt) {
        return std::chrono::milliseconds(0);
    }
    // Kept as a UTC instant, so a change of time zone does not shift it. With 1500 ms left the
    // result is 1500; 200 ms after the instant msecsTo gives -200 and the result is 0.
    const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(*_resendAvailableAt);
    return std::chrono::milliseconds(std::max<qint64>(0, left));
}

// Changes memory and nothing else: raising _generation, writing the store and emitting changed are
// left to the caller, which needs them in differing orders.
void AuthService::setSession(std::optional<AccountUser> user, std::optional<QString> access,
                             std::optional<QString> refresh)
{
    _user = std::move(user);
    _accessToken = std::move(access);
    _refreshToken = std::move(refresh);
}

// Writes the same three keys as AccountSession::toText, so fromStored can read the result. The
// fallbacks for missing parts are not reached from persistUser, which returns early unless the
// three are set.
QString AuthService::sessionJson() const
{
    QJsonObject session;
    session.insert(QStringLiteral("accessToken"), _accessToken.value_or(QString()));
    session.insert(QStringLiteral("refreshToken"), _refreshToken.value_or(QString()));
    session.insert(QStringLiteral("user"), _user ? _user->toJson() : QJsonObject());
    return QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact));
}

void AuthService::takeSessionForTests(AccountUser user, QString accessToken, QString refreshToken)
{
    // Makes operations that are still running outdated, so a late answer does not replace the
    // session set here. The store is not written.
    ++_generation;
    setSession(std::move(user), std::move(accessToken), std::move(refreshToken));
    _statusStale = false;
    _statusMessage.reset();
    emit changed();
}

// ---------------------------------------------------------------- transport

QCoro::Task<AuthService::RawAnswer> AuthService::send(QByteArray method, QUrl url,
                                                       QList<QPair<QByteArray, QByteArray>> headers,
                                                       std::optional<QByteArray> body,
                                                       std::chrono::milliseconds timeout, qint64 maxBytes,
                                                       QIODevice* sink)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // A redirect to another origin would carry the bearer token there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* raw = body ? _network->sendCustomRequest(request, method, *body)
                              : _network->sendCustomRequest(request, method);
    // The reply goes with its manager when the service is destroyed while the
    // request runs (a sign-out sent on the way out): it is only used while alive.
    const QPointer<QNetworkReply> alive(raw);
    // Runs on every way out of this frame, thrown failures included. The reply is deleted later
    // rather than at once because it may still be inside one of its own signals.
    auto release = onScopeExit([alive] {
        if (alive) {
            alive->deleteLater();
        }
    });

    QByteArray data;
    bool timedOut = false;
    bool tooLarge = false;
    bool started = false;
    bool sinkFailed = false;
    qint64 streamed = 0;
    // A successful answer's body goes to the sink when there is one; the
    // body of a failed one (its error text) is kept, within the JSON cap.
    const auto take = [&](QNetworkReply* reply) {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) {
            return;
        }
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (sink && code >= 200 && code < 300) {
            // Counted before the write, so the sink gets no more than maxBytes: with a limit of
            // 100, chunks of 60 and 50 bytes lead to one write of 60, and the second makes 110 and
            // is dropped. What was written earlier stays in the sink.
            streamed += chunk.size();
            if (streamed > maxBytes) {
                tooLarge = true;
            } else if (sink->write(chunk) != chunk.size()) {
                sinkFailed = true;
            }
        } else {
            data += chunk;
            tooLarge = data.size() > (sink ? maxJsonAnswerBytes : maxBytes);
        }
    };
    QTimer limit;
    limit.setSingleShot(true);
    // Aborting makes the reply finish, which releases the latch awaited below, so a timeout takes
    // the same way out as an answer; timedOut tells the two apart afterwards.
    QObject::connect(&limit, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    // One limit for the answer to start, a second one for its body.
    const QMetaObject::Connection onHeaders = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit stops the transfer before its body is taken. An
        // answer without the header is caught by the counting in take.
        if (length.isValid() && length.toLongLong() > maxBytes) {
            tooLarge = true;
            raw->abort();
            return;
        }
        // The signal may come more than once, and restarting on each would stretch the limit. With
        // a timeout of 30 s, headers arriving after 29 s leave another 30 s for the body.
        if (!started) {
            started = true;
            limit.start(timeout);
        }
    });
    const QMetaObject::Connection onData = QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
        take(raw);
        if (tooLarge || sinkFailed) {
            raw->abort();
        }
    });
    limit.start(timeout);
    // A reply that has already ended may have no signal left to give, so it is not waited for.
    if (!raw->isFinished()) {
        // Ends with the answer, or with the reply when its manager goes
        // first: an await of the reply itself waits for an answer a deleted
        // reply never gives, and this frame would never end.
        auto ended = std::make_shared<Latch>();
        // These two connections are not cut, so they share ownership of the latch: after this
        // frame has ended, the later deletion of the reply still calls release. The latch is
        // therefore released twice for a reply that finishes and is then deleted.
        QObject::connect(raw, &QNetworkReply::finished, [ended] { ended->release(); });
        QObject::connect(raw, &QObject::destroyed, [ended] { ended->release(); });
        QCoro::Task<void> answered = ended->wait();
        co_await std::move(answered);
    }
    // The handlers point into this frame, which may end before the reply
    // is gone (it is deleted later and may still signal).
    QObject::disconnect(onHeaders);
    QObject::disconnect(onData);
    limit.stop();
    // Go on from the event loop rather than from inside the reply's signal:
    // what follows may end this frame and start further requests.
    // A latch a zero timer releases: QCoro's signal await binds Qt's
    // private-signal tag to a null reference.
    auto hop = std::make_shared<Latch>();
    QTimer::singleShot(0, [hop] { hop->release(); });
    {
        QCoro::Task<void> hopped = hop->wait();
        co_await std::move(hopped);
    }
    // If the reply went with its manager, raw points to freed memory; nothing since the wait has
    // read it, and nothing may before this test.
    if (!alive) {
        throw authFailureOf(currentL10n()->coreAuthNoConnection());
    }
    // Bytes that arrived after the last readyRead are still in the reply. This last take may
    // itself set either flag, so both are tested after it.
    if (!tooLarge && !sinkFailed) {
        take(raw);
    }
    // Both flags go before the reply's own error: abort leaves OperationCanceledError, 5, which
    // the range test below would report as a lost connection.
    if (sinkFailed) {
        throw FileSystemError(FileSystemErrorKind::general, QString(), QStringLiteral("Cannot write the download"));
    }
    if (tooLarge) {
        throw authFailureOf(currentL10n()->coreAuthBadResponse());
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 gives ContentNotFoundError, 203, and goes back to the caller with its body; a refused
    // connection gives 1 and becomes a failure here.
    const int error = int(raw->error());
    // Codes below 200 are failures of the connection, TLS or redirects;
    // higher ones come with an HTTP answer.
    if (timedOut || !status.isValid() || (error > 0 && error < 200)) {
        throw authFailureOf(currentL10n()->coreAuthNoConnection());
    }
    // A redirect left unfollowed (to another origin) is no answer either.
    if (status.toInt() >= 300 && status.toInt() < 400) {
        throw authFailureOf(currentL10n()->coreAuthNoConnection());
    }
    RawAnswer answer;
    answer.status = status.toInt();
    answer.headers = raw->rawHeaderPairs();
    answer.body = std::move(data);
    co_return answer;
}

// ---------------------------------------------------------------- account requests

QCoro::Task<QJsonObject> AuthService::request(QByteArray method, QString path, std::optional<QJsonValue> data,
                                              bool authenticated, bool retry)
{
    if (!configured()) {
        throw notConfiguredFailure();
    }
    // A profile confirmation runs on its own: the service may be gone by
    // the time the answer comes.
    const QPointer<AuthService> self(this);
    // The token this request goes out with. Compared after a 401, it shows whether someone else
    // has changed the session while the answer was on its way.
    const std::optional<QString> sentWith = _accessToken;
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept", "application/json"},
                                                 {"Content-Type", "application/json"}};
    if (authenticated) {
        if (!_accessToken) {
            throw signInAgainFailure();
        }
        headers.append({"Authorization", "Bearer " + _accessToken->toUtf8()});
    }
    std::optional<QByteArray> body;
    if (data) {
        body = jsonBytesOf(*data);
    }
    auto awaited2 = send(method, QUrl(_baseUrl + path), headers, body, defaultTimeout,
                                           maxJsonAnswerBytes);
    const RawAnswer answer = co_await std::move(awaited2);
    if (!self) {
        throw authFailureOf(currentL10n()->coreAuthNoConnection());
    }
    // Read before the status is judged: a 401 whose body is no JSON object ends as a bad answer
    // with status 0 and starts no renewal.
    const std::optional<QJsonObject> object = accountAnswerObject(answer.body);
    if (!object) {
        throw authFailureOf(currentL10n()->coreAuthBadResponse());
    }
    if (answer.status == 401 && authenticated && retry) {
        // If the token has changed since, another caller has already renewed it, and a second
        // renewal would spend the new refresh token for nothing. After a sign-out the token is
        // empty, and the repeat below ends with signInAgainFailure.
        if (_accessToken == sentWith) {
            {
                auto awaited3 = rotate();
                co_await std::move(awaited3);
            }
            if (!self) {
                throw authFailureOf(currentL10n()->coreAuthNoConnection());
            }
        }
        // Passing false for retry bounds this to two sends. The repeat builds its headers anew and
        // so picks up the current token.
        auto awaited4 = request(method, path, data, authenticated, false);
        auto result = co_await std::move(awaited4);
        co_return result;
    }
    if (answer.status < 400) {
        co_return *object;
    }
    // A 401 that a renewal could not cure ends the session. A failing store is ignored here so
    // that the caller gets the backend's refusal. Requests without a token, such as a sign-in with
    // a wrong password, leave the session alone.
    if (answer.status == 401 && authenticated) {
        {
            auto awaited5 = ignoringFailure(clear());
            co_await std::move(awaited5);
        }
    }
    throw accountFailureOf(object, answer.status);
}

QCoro::Task<void> AuthService::rotate()
{
    // Concurrent callers share one renewal: the refresh token is good once.
    QCoro::Task<void> renewing = _renewal.run([this] { return rotateOnce(); });
    co_await std::move(renewing);
}

// Trades the refresh token for a new session and returns normally once save has put it in place.
// The request goes out unauthenticated, so a 401 to it cannot start another renewal from within
// request.
QCoro::Task<void> AuthService::rotateOnce()
{
    const QPointer<AuthService> self(this);
    // A renewal does not raise the number, so callers waiting for it find their own recorded
    // number still valid. A sign-out in the meantime does raise it, and save then rejects the new
    // tokens.
    const int recorded = _generation;
    if (!_refreshToken) {
        {
            auto awaited7 = ignoringFailure(clear());
            co_await std::move(awaited7);
        }
        throw signInAgainFailure();
    }
    // C++ does not allow co_await inside a catch block, so the error is kept here and thrown again
    // after the clean-up.
    std::exception_ptr error;
    bool refused = false;
    try {
        const QJsonObject body{{QStringLiteral("refreshToken"), *_refreshToken}};
        auto awaited8 = request("POST", QStringLiteral("/auth/refresh"),
                                                    body,
                                                    false);
        const QJsonObject answer = co_await std::move(awaited8);
        {
            auto awaited9 = save(answer, recorded);
            co_await std::move(awaited9);
        }
    } catch (const AuthFailure& failure) {
        // A 401 means the refresh token is no longer accepted, and the session is dropped. A lost
        // connection or a 500 leaves the session in place for a later attempt.
        refused = failure.status() == 401;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (refused && self) {
        {
            auto awaited10 = ignoringFailure(clear());
            co_await std::move(awaited10);
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Puts a session answer into the store first and into memory after that, so a failed write leaves
// the session in memory as it was. An answer with missing parts throws in fromAnswer before either
// is touched.
QCoro::Task<void> AuthService::save(QJsonObject answer, int generation)
{
    const QPointer<AuthService> self(this);
    const AccountSession session = AccountSession::fromAnswer(answer);
    const QString text = session.toText();
    bool saved = true;
    try {
        {
            auto awaited11 = _queue.run([this, self, generation, text]() {
                return self ? writeStoredSession(generation, text, true) : nothingLeft();
            });
            co_await std::move(awaited11);
        }
    } catch (...) {
        saved = false;
    }
    if (!saved) {
        throw authFailureOf(currentL10n()->coreAuthSaveSession());
    }
    // The number may have moved while the store was writing. A sign-out or a newer sign-in then
    // wins, and these tokens must not appear in memory after it.
    if (!self || _generation != generation) {
        throw authFailureOf(currentL10n()->coreAuthSignInInactive());
    }
    setSession(session.user, session.accessToken, session.refreshToken);
    _statusStale = false;
    _statusMessage.reset();
    emit changed();
}

QCoro::Task<void> AuthService::writeStoredSession(int generation, QString text, bool failWhenSuperseded)
{
    // Tested when the queued step runs, not when it was queued, because the session may have been
    // cleared in between. For save an outdated text is a failure, as someone waits for the
    // sign-in; for persistUser it is silently skipped.
    if (_generation != generation) {
        if (failWhenSuperseded) {
            throw authFailureOf(currentL10n()->coreAuthSignInInactive());
        }
        co_return;
    }
    {
        auto awaited12 = _store.write(text);
        co_await std::move(awaited12);
    }
}

QCoro::Task<void> AuthService::clear()
{
    const QPointer<AuthService> self(this);
    // QCoro tasks start at the call, so the number is raised and the tokens are gone from memory
    // before the caller awaits anything. Answers still on their way are outdated from this moment,
    // however long the store takes.
    ++_generation;
    setSession(std::nullopt, std::nullopt, std::nullopt);
    _statusStale = false;
    _resendAvailableAt.reset();
    std::exception_ptr error;
    try {
        {
            // The step may start after the service is gone, so self is tested inside it, before
            // this is used.
            auto awaited13 = _queue.run([this, self]() { return self ? _store.clear() : nothingLeft(); });
            co_await std::move(awaited13);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Emitted before a store error is passed on: the session in memory is gone even when the
    // stored one could not be removed.
    emit changed();
    if (error) {
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> AuthService::persistUser(int generation)
{
    if (!_accessToken || !_refreshToken || !_user) {
        co_return;
    }
    // The text is fixed at the call, not when the queued step runs, so it holds the user and
    // tokens that belong to the given generation.
    const QString text = sessionJson();
    {
        // Queued behind other steps, it may start once the service is gone.
        auto awaited14 = _queue.run([this, self = QPointer<AuthService>(this), generation, text]() {
            return self ? writeStoredSession(generation, text, false) : nothingLeft();
        });
        co_await std::move(awaited14);
    }
}

QCoro::Task<void> AuthService::applyProfile(QJsonObject answer, int generation)
{
    if (_generation != generation) {
        co_return;
    }
    const QPointer<AuthService> self(this);
    // fromResponse throws before the assignment, so a malformed answer leaves the known user
    // untouched.
    _user = AccountUser::fromResponse(answer);
    // The stored copy only follows: the user in memory is already current.
    auto awaited15 = ignoringFailure(persistUser(generation));
    co_await std::move(awaited15);
    if (!self || _generation != generation) {
        co_return;
    }
    _statusStale = false;
    _statusMessage.reset();
    emit changed();
}

// ---------------------------------------------------------------- operations

QCoro::Task<void> AuthService::restore()
{
    if (!configured()) {
        co_return;
    }
    // Recorded without raising it, since restoring must not outdate other work. A sign-in started
    // while the store is being read raises it, and the stored session is then ignored.
    const int recorded = _generation;
    _restoring = true;
    emit changed();
    // The keyring may answer once the service is gone.
    const QPointer<AuthService> self(this);
    bool failed = false;
    try {
        auto awaited16 = _store.read();
        const std::optional<QString> text = co_await std::move(awaited16);
        if (!self) {
            co_return;
        }
        if (text) {
            const AccountSession session = AccountSession::fromStored(*text);
            if (_generation == recorded) {
                setSession(session.user, session.accessToken, session.refreshToken);
                // The stored user may be out of date, so it is marked stale until the background
                // request to /auth/me has answered.
                _statusStale = true;
                emit changed();
                // Usable at once; confirmed in the background.
                [[maybe_unused]] auto confirm = confirmRestored();
            }
        }
    } catch (...) {
        // A failed read and a text that fromStored refuses end alike: if no newer session has
        // begun, memory and store are emptied and a message is set. A store without a session is
        // no failure.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed && _generation == recorded) {
        setSession(std::nullopt, std::nullopt, std::nullopt);
        {
            auto awaited17 =
                ignoringFailure(_queue.run([this, self]() { return self ? _store.clear() : nothingLeft(); }));
            co_await std::move(awaited17);
        }
        if (!self) {
            co_return;
        }
        _statusMessage = currentL10n()->coreAuthSessionRestore();
        emit changed();
    }
    if (_restoring) {
        _restoring = false;
        emit changed();
    }
}

// restore does not await this task; QCoro lets a dropped task run on to its end. Failures of the
// refresh are swallowed because nobody is there to receive them. _confirming counts the
// confirmations under way.
QCoro::Task<void> AuthService::confirmRestored()
{
    const QPointer<AuthService> self(this);
    ++_confirming;
    auto awaited = ignoringFailure(refreshProfile());
    co_await std::move(awaited);
    if (self) {
        --_confirming;
    }
}

QCoro::Task<void> AuthService::refreshProfile()
{
    if (!_accessToken) {
        co_return;
    }
    const int recorded = _generation;
    // Restore leaves it running on its own: the service may be gone when an
    // answer comes.
    const QPointer<AuthService> self(this);
    std::exception_ptr error;
    try {
        auto awaited18 = request("GET", QStringLiteral("/auth/me"), std::nullopt, true);
        const QJsonObject answer = co_await std::move(awaited18);
        {
            auto awaited19 = applyProfile(answer, recorded);
            co_await std::move(awaited19);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // A failure does not drop the user already known, it marks the status stale. If the
        // request ended the session after a 401, the number has moved and there is nothing left to
        // mark.
        if (self && _generation == recorded && _user) {
            _statusStale = true;
            _statusMessage = currentL10n()->coreAuthStatusRefresh();
            emit changed();
        }
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> AuthService::signIn(QString email, QString password)
{
    // Raised before the request, so of two quick sign-ins the later wins: the first holds 1, the
    // second 2, and an answer to the first is rejected by save. The earlier session stays in
    // memory until save replaces it. The address is trimmed, the password is sent as typed.
    const int mine = ++_generation;
    const QJsonObject body{{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}};
    auto awaited20 = request(
        "POST", QStringLiteral("/auth/sign-in"),
        body, false);
    const QJsonObject answer = co_await std::move(awaited20);
    {
        auto awaited21 = save(answer, mine);
        co_await std::move(awaited21);
    }
}

QCoro::Task<QString> AuthService::signUp(QString email, bool marketingOptIn, QString name, QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("name"), name.trimmed());
    body.insert(QStringLiteral("email"), email.trimmed());
    body.insert(QStringLiteral("password"), password);
    // Not a parameter: a sign-up sent from here states the acknowledgement, so the caller has to
    // obtain it beforehand. No session begins with this call; the answer's message is what comes
    // back.
    body.insert(QStringLiteral("privacyAcknowledged"), true);
    body.insert(QStringLiteral("marketingOptIn"), marketingOptIn);
    auto awaited22 = request("POST", QStringLiteral("/auth/sign-up"), body, false);
    const QJsonObject answer = co_await std::move(awaited22);
    co_return accountAnswerMessage(answer);
}

QCoro::Task<QString> AuthService::forgotPassword(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email.trimmed()}};
    auto awaited23 = request("POST", QStringLiteral("/auth/forgot-password"),
                                                body, false);
    const QJsonObject answer = co_await std::move(awaited23);
    co_return accountAnswerMessage(answer);
}

QCoro::Task<void> AuthService::verifyEmail(QString code)
{
    const int recorded = _generation;
    const QJsonObject body{{QStringLiteral("code"), code.trimmed()}};
    {
        auto awaited24 = request("POST", QStringLiteral("/auth/verify-code"),
                     body, true);
        co_await std::move(awaited24);
    }
    // The accepted code is enough to set the flag without waiting for the profile. The refresh
    // further down may fail without undoing it. After a sign-out or another sign-in the flag would
    // belong to a different session, hence the comparison.
    if (_generation == recorded && _user && !_user->emailVerified) {
        _user = _user->withEmailVerified();
        {
            auto awaited25 = ignoringFailure(persistUser(recorded));
            co_await std::move(awaited25);
        }
        emit changed();
    }
    {
        auto awaited26 = ignoringFailure(refreshProfile());
        co_await std::move(awaited26);
    }
}

QCoro::Task<QString> AuthService::resendVerification()
{
    auto awaited27 = request("POST", QStringLiteral("/auth/resend-verification"), std::nullopt,
                                                true);
    const QJsonObject answer = co_await std::move(awaited27);
    const QString message = accountAnswerMessage(answer);
    // Set after the backend has accepted the request and its message has been read, so a refused
    // attempt does not start a new wait. clear resets it, because the wait belongs to the session.
    _resendAvailableAt = QDateTime::currentDateTimeUtc().addSecs(resendCooldown.count());
    co_return message;
}

QCoro::Task<void> AuthService::changePassword(QString currentPassword, QString newPassword)
{
    const QJsonObject body{{QStringLiteral("currentPassword"), currentPassword},
                                 {QStringLiteral("newPassword"), newPassword}};
    {
        auto awaited28 = request("POST", QStringLiteral("/auth/change-password"),
                     body,
                     true);
        co_await std::move(awaited28);
    }
    {
        // The user has to sign in again with the new password. An error thrown from here comes
        // from the store, after the backend has accepted the change, so it does not mean that the
        // old password still holds.
        auto awaited29 = clear();
        co_await std::move(awaited29);
    }
}

QCoro::Task<void> AuthService::deleteAccount(QString password)
{
    const QJsonObject body{{QStringLiteral("password"), password}};
    {
        auto awaited30 = request("DELETE", QStringLiteral("/auth/account"),
                     body, true);
        co_await std::move(awaited30);
    }
    {
        // Reached once the backend has accepted the deletion; a refusal has already thrown above.
        auto awaited31 = clear();
        co_await std::move(awaited31);
    }
}

QCoro::Task<void> AuthService::signOut()
{
    // Copied first, because clear empties it. Clearing goes ahead of the request, so signing out
    // works without a connection and does not wait for the backend.
    const std::optional<QString> refresh = _refreshToken;
    std::exception_ptr clearError;
    try {
        {
            auto awaited32 = clear();
            co_await std::move(awaited32);
        }
    } catch (...) {
        clearError = std::current_exception();
    }
    if (refresh) {
        try {
            const QJsonObject body{{QStringLiteral("refreshToken"), *refresh}};
            {
                auto awaited33 = request("POST", QStringLiteral("/auth/sign-out"),
                             body, false);
                co_await std::move(awaited33);
            }
        } catch (const AuthFailure&) {
            // The local session is gone either way.
        }
    }
    // Reported last, so that a failing store does not keep the backend from being told about the
    // sign-out.
    if (clearError) {
        std::rethrow_exception(clearError);
    }
}

QCoro::Task<void> AuthService::setMarketingOptIn(bool value)
{
    // The settings screen does not wait for the stored session: the service
    // may be gone (the application closing) when the write ends.
    const QPointer<AuthService> self(this);
    const int recorded = _generation;
    const QJsonObject body{{QStringLiteral("marketingOptIn"), value}};
    auto awaited34 = request("PUT", QStringLiteral("/auth/preferences"),
                                                body, true);
    const QJsonObject answer = co_await std::move(awaited34);
    if (!self || _generation != recorded) {
        co_return;
    }
    // The user comes from the backend's answer rather than from value, so the setting shown is the
    // one it has recorded.
    _user = AccountUser::fromResponse(answer);
    {
        auto awaited35 = ignoringFailure(persistUser(recorded));
        co_await std::move(awaited35);
    }
    if (self) {
        emit changed();
    }
}

// ---------------------------------------------------------------- authenticated client

QCoro::Task<HttpResponse> AuthService::authenticatedBytes(QByteArray method, QString path,
                                                          std::chrono::milliseconds timeout,
                                                          QMap<QString, QString> query,
                                                          std::optional<QByteArray> body,
                                                          std::optional<QString> contentType,
                                                          QMap<QString, QString> headers, bool retry)
{
    if (!configured()) {
        throw notConfiguredFailure();
    }
    if (!_accessToken) {
        throw signInAgainFailure();
    }
    const std::optional<QString> sentWith = _accessToken;
    QUrl url(_baseUrl + path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        // QMap runs in key order, so b=2 and a=1 are sent as a=1&b=2 whatever the order of
        // insertion.
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            items.addQueryItem(it.key(), it.value());
        }
        url.setQuery(items);
    }
    QList<QPair<QByteArray, QByteArray>> sent;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // A caller's own Authorization header is left out in any letter case, so the token sent is
        // the session's.
        if (it.key().compare(QLatin1String("Authorization"), Qt::CaseInsensitive) != 0) {
            sent.append({it.key().toUtf8(), it.value().toUtf8()});
        }
    }
    sent.append({"Authorization", "Bearer " + _accessToken->toUtf8()});
    // Added last, because setRawHeader replaces an earlier value of the same name: contentType
    // wins over a Content-Type among the headers.
    if (contentType) {
        sent.append({"Content-Type", contentType->toUtf8()});
    }
    auto awaited36 = send(method, url, sent, body, timeout, maxBytesAnswerBytes);
    const RawAnswer answer = co_await std::move(awaited36);
    // Unlike request, this looks at the status without parsing the body, since the bytes may be of
    // any type. A 401 with an empty or HTML body therefore renews the token too.
    if (answer.status == 401 && retry) {
        if (_accessToken == sentWith) {
            {
                auto awaited37 = rotate();
                co_await std::move(awaited37);
            }
        }
        auto awaited38 = authenticatedBytes(method, path, timeout, query, body, contentType, headers, false);
        auto result = co_await std::move(awaited38);
        co_return result;
    }
    if (answer.status < 400) {
        co_return HttpResponse{answer.status, answer.headers, answer.body};
    }
    if (answer.status == 401) {
        {
            auto awaited39 = ignoringFailure(clear());
            co_await std::move(awaited39);
        }
    }
    // A body that is no JSON object gives an empty optional, and the failure then carries the
    // generic text with the status.
    throw accountFailureOf(accountAnswerObject(answer.body), answer.status);
}

// Streams a successful body into sink instead of returning it. The sink is a plain pointer and
// must stay valid until the task ends. When send throws midway, part of the body may already be
// written, so the caller must discard it on failure.
QCoro::Task<void> AuthService::authenticatedDownload(QString path, std::chrono::milliseconds timeout,
                                                     qint64 maxBytes, QIODevice* sink, bool retry)
{
    if (!configured()) {
        throw notConfiguredFailure();
    }
    if (!_accessToken) {
        throw signInAgainFailure();
    }
    const std::optional<QString> sentWith = _accessToken;
    const QList<QPair<QByteArray, QByteArray>> sent{{"Authorization", "Bearer " + _accessToken->toUtf8()}};
    auto awaitedDownload = send("GET", QUrl(_baseUrl + path), sent, std::nullopt, timeout, maxBytes, sink);
    const RawAnswer answer = co_await std::move(awaitedDownload);
    // send writes to the sink on a 2xx status alone, so the refused attempt has left nothing in it
    // and the repeat starts from the same position.
    if (answer.status == 401 && retry) {
        if (_accessToken == sentWith) {
            auto awaitedRotate = rotate();
            co_await std::move(awaitedRotate);
        }
        auto awaitedAgain = authenticatedDownload(path, timeout, maxBytes, sink, false);
        co_await std::move(awaitedAgain);
        co_return;
    }
    if (answer.status < 400) {
        co_return;
    }
    if (answer.status == 401) {
        auto awaitedClear = ignoringFailure(clear());
        co_await std::move(awaitedClear);
    }
    throw accountFailureOf(accountAnswerObject(answer.body), answer.status);
}

QCoro::Task<QJsonObject> AuthService::authenticatedJson(QByteArray method, QString path,
                                                        QMap<QString, QString> query, std::optional<QJsonValue> body,
                                                        std::chrono::milliseconds timeout)
{
    std::optional<QByteArray> bytes;
    std::optional<QString> contentType;
    // No body means no Content-Type either. A JSON null is still a body and is sent as the four
    // bytes null.
    if (body) {
        bytes = jsonBytesOf(*body);
        contentType = QStringLiteral("application/json");
    }
    auto awaited40 = authenticatedBytes(method, path, timeout, query, bytes, contentType);
    const HttpResponse response = co_await std::move(awaited40);
    co_return authenticatedAnswerOf(response.body, response.header("Content-Type"));
}

} // namespace orvel
