/*
 * Decides whether telemetry may be sent and posts named events as JSON to the backend. log and
 * logInstallIfPending ask telemetryAllowed first, may then wait on a shared PostHold, and send
 * through postAnonymous, which drops its errors. These coroutines can outlive UsageEvents, so they
 * copy _alive into their own frame before the first co_await and check it before they touch a
 * member again. The installation count also depends on two stored flags: logStartup sets them, and
 * logInstallIfPending clears the pending one before it posts.
 */
#include "services/platform/usage_events.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/latch.h"
#include "core/preference_store.h"
#include "services/platform/host_lookup.h"
#include "services/platform/legal_service.h"
#include "services/platform/update_service.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <memory>
#include <utility>

namespace orvel {

namespace {

struct AnonymousClientDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

constexpr int anonymousPostLimitMs = 10000;

} // namespace

QCoro::Task<bool> telemetryAllowed(PreferenceStore* preferences, LegalService* legal)
{
    try {
        const QString key = QString::fromLatin1(usageCountsKey);
        std::optional<bool> counts = preferences->getBool(key);
        // Read before the write below: the caller's services may be gone when it ends.
        const bool accepted = legal->hasAcceptedCurrent();
        if (!counts) {
            // The default is stored because it would flip later: it is true while no terms were
            // ever accepted, but accepting them gives acceptedVersion a value and would make it
            // false. With nothing accepted, the first call stores true and returns false; once the
            // current terms are accepted, the next call returns true.
            counts = !legal->acceptedVersion().has_value();
            co_await preferences->setBool(key, *counts);
        }
        const bool allowed = *counts && accepted;
        co_return allowed;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> postAnonymous(QString base, QString path, QJsonObject body)
{
    try {
        const QUrl parsed(base, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty() || parsed.scheme() != QLatin1String("https")) {
            co_return;
        }
        static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
        QString address = base;
        address.remove(trailingSlashes);
        const QUrl url(address + path, QUrl::StrictMode);
        if (!url.isValid()) {
            co_return;
        }
        const QString host = url.host();
        const bool resolves = co_await hostResolves(host, std::chrono::milliseconds(anonymousPostLimitMs));
        if (!resolves) {
            co_return;
        }
        std::unique_ptr<QNetworkAccessManager, AnonymousClientDeleter> client(new QNetworkAccessManager);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Anonymous: no cookies or stored credentials ride along.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        QNetworkReply* reply = client->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // reply is the timer's context, so the timer does nothing once reply is gone; abort()
        // emits finished and so ends the wait below.
        QTimer::singleShot(anonymousPostLimitMs, reply, [reply] { reply->abort(); });
        if (!reply->isFinished()) {
            co_await qCoro(reply, &QNetworkReply::finished);
        }
        reply->deleteLater();
    } catch (...) {
        // anonymous posts never fail their caller
    }
}

QCoro::Task<void> MetaEventsService::initialize(PreferenceStore* preferences, LegalService* legal)
{
    const std::shared_ptr<bool> alive = _alive;
    const bool allowed = co_await telemetryAllowed(preferences, legal);
    if (*alive) {
        _collection = allowed;
    }
}

// Each waiting coroutine holds a shared_ptr to this, so the latch and the count outlive both
// releasePosts and the UsageEvents object. A hold serves one release; the next holdPosts makes a
// new one.
struct UsageEvents::PostHold {
    Latch latch;
    int waiting = 0;
};

UsageEvents::UsageEvents(QString backendUrl, std::function<void(const QString&)> onEvent,
                         PreferenceStore* preferences, LegalService* legal)
    : _backendUrl(std::move(backendUrl)), _onEvent(std::move(onEvent)), _preferences(preferences), _legal(legal)
{
}

// The flag must fall before releasePosts: events woken there check it and return instead of
// reading members of a destroyed object.
UsageEvents::~UsageEvents()
{
    *_alive = false;
    // Events held for the first frame end instead of waiting for ever.
    releasePosts();
}

// Applies the same default as telemetryAllowed but does not store it.
QCoro::Task<bool> UsageEvents::usageCountsEnabled()
{
    const std::optional<bool> stored = _preferences->getBool(QString::fromLatin1(usageCountsKey));
    co_return stored ? *stored : !_legal->acceptedVersion().has_value();
}

QCoro::Task<void> UsageEvents::setEnabled(bool enabled)
{
    const QString key = QString::fromLatin1(usageCountsKey);
    const bool written = co_await _preferences->setBool(key, enabled);
    if (!written) {
        throw AppException(currentL10n()->coreErrGeneric(), true);
    }
}

QJsonObject UsageEvents::eventBody(const QString& name, const std::optional<QString>& source)
{
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("platform"), QString::fromLatin1(telemetryPlatform)},
                     {QStringLiteral("appVersion"), QString::fromLatin1(appVersion)}};
    if (source) {
        body.insert(QStringLiteral("source"), *source);
    }
    return body;
}

QCoro::Task<void> UsageEvents::log(QString name, std::optional<QString> source)
{
    const std::shared_ptr<bool> alive = _alive;
    try {
        const bool allowed = co_await telemetryAllowed(_preferences, _legal);
        if (!allowed || !*alive) {
            co_return;
        }
        if (_onEvent) {
            _onEvent(name);
        }
        if (!_backendUrl.isEmpty()) {
            if (const std::shared_ptr<PostHold> held = _postsHeld) {
                ++held->waiting;
                co_await held->latch.wait();
                --held->waiting;
            }
            if (!*alive) {
                co_return;
            }
            // postAnonymous takes its arguments by value, so a post under way can finish even if
            // this object is deleted meanwhile.
            auto posting = postAnonymous(_backendUrl, QStringLiteral("/events"), eventBody(name, source));
            co_await posting;
        }
    } catch (...) {
        // usage counts never fail their caller
    }
}

void UsageEvents::holdPosts()
{
    if (!_postsHeld) {
        _postsHeld = std::make_shared<PostHold>();
    }
}

void UsageEvents::releasePosts()
{
    // The member is cleared before the latch opens, so events logged while the waiters resume do
    // not join a released hold, and a second call finds nothing to do.
    if (const std::shared_ptr<PostHold> held = std::exchange(_postsHeld, nullptr)) {
        held->latch.release();
    }
}

int UsageEvents::heldPosts() const
{
    return _postsHeld ? _postsHeld->waiting : 0;
}

QCoro::Task<void> UsageEvents::logToolOpened()
{
    auto logging = log(QStringLiteral("tool_opened"));
    co_await logging;
}

QCoro::Task<void> UsageEvents::logSignRequestSent()
{
    auto logging = log(QStringLiteral("sign_request_sent"));
    co_await logging;
}

QCoro::Task<void> UsageEvents::logStartup()
{
    // Neither event is awaited: the start goes on while they are on the way
    // (each task starts when made and keeps itself alive until it ends).
    unawaited(log(QStringLiteral("app_open")), QStringLiteral("UsageEvents.log"));
    const std::shared_ptr<bool> alive = _alive;
    try {
        const QString seen = QString::fromLatin1(installSeenKey);
        if (!_preferences->getBool(seen).value_or(false)) {
            // Seen is stored first: if the start breaks off before the pending write, the
            // installation goes uncounted instead of being marked again next time.
            co_await _preferences->setBool(seen, true);
            if (!*alive) {
                co_return;
            }
            // Where some terms were already accepted, the start is marked as seen but no
            // installation is left pending.
            if (!_legal->acceptedVersion().has_value()) {
                co_await _preferences->setBool(QString::fromLatin1(installPendingKey), true);
            }
        }
    } catch (...) {
        // telemetry never fails the start
    }
    if (*alive) {
        // Reached on later starts too, so an installation still pending from a start without
        // permission gets another chance.
        unawaited(logInstallIfPending(), QStringLiteral("UsageEvents.logInstallIfPending"));
    }
}

QCoro::Task<void> UsageEvents::logInstallIfPending()
{
    if (_installRunning) {
        co_return;
    }
    // No suspension lies between the test above and this line, so two calls on the main thread
    // cannot both pass.
    _installRunning = true;
    const std::shared_ptr<bool> alive = _alive;
    try {
        const QString pending = QString::fromLatin1(installPendingKey);
        bool send = _preferences->getBool(pending).value_or(false);
        if (send) {
            // A refusal leaves the pending flag in place, so a later call can send the event once
            // telemetry is allowed.
            send = co_await telemetryAllowed(_preferences, _legal);
        }
        if (!*alive) {
            co_return;
        }
        if (send) {
            // Cleared before the post, so a post that fails, or is still held when the service
            // goes, is given up rather than repeated by a later call.
            co_await _preferences->remove(pending);
            if (!*alive) {
                co_return;
            }
            // Not through the event hook: the installation is the backend's count only.
            if (!_backendUrl.isEmpty()) {
                if (const std::shared_ptr<PostHold> held = _postsHeld) {
                    ++held->waiting;
                    co_await held->latch.wait();
                    --held->waiting;
                }
                if (!*alive) {
                    co_return;
                }
                auto posting = postAnonymous(_backendUrl, QStringLiteral("/events"),
                                             eventBody(QStringLiteral("app_install"), std::nullopt));
                co_await posting;
            }
        }
    } catch (...) {
        // telemetry never fails the start
    }
    // Reached after errors as well, so a failed attempt does not block the next one; a deleted
    // service must not be written to.
    if (*alive) {
        _installRunning = false;
    }
}

} // namespace orvel
