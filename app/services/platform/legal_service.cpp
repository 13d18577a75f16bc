/*
 * Keeps track of which version of the legal texts a user must accept and where those texts are
 * found. refresh runs the chain: fetch downloads a small JSON document over HTTPS, readDocument
 * checks it, adopt takes its links, and its version goes to the preferences. The links live in
 * memory and start as the built-in ones, while the required and accepted versions are read from
 * the preferences at each question. A failed fetch or an unusable document changes neither links
 * nor versions.
 */
#include "services/platform/legal_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/preference_store.h"
#include "services/platform/host_lookup.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <memory>

#ifndef ORVEL_WEBSITE
#define ORVEL_WEBSITE "orvel.app"
#endif

namespace orvel {

namespace {

QString legalOrigin(const QString& domain)
{
    return QStringLiteral("https://") + domain;
}

// Deletion waits for the event loop because fetch can resume inside the reply's finished signal,
// and the reply belongs to the client: deleting at once would destroy the sender while it is still
// emitting.
struct LegalClientDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

LegalService::LegalService(PreferenceStore* preferences, QString domain)
    : _preferences(preferences), _domain(std::move(domain))
{
    // Set here so that both links work before the first refresh, or without one.
    _privacyUrl = builtInPrivacyUrl();
    _termsUrl = builtInTermsUrl();
}

QString LegalService::buildDomain()
{
    return QStringLiteral(ORVEL_WEBSITE);
}

QString LegalService::legalDocumentUrl() const
{
    return legalOrigin(_domain) + QStringLiteral("/legal.json");
}

QString LegalService::builtInPrivacyUrl() const
{
    return legalOrigin(_domain) + QStringLiteral("/privacy/");
}

QString LegalService::builtInTermsUrl() const
{
    return legalOrigin(_domain) + QStringLiteral("/terms/");
}

QString LegalService::downloadPageUrl() const
{
    return legalOrigin(_domain) + QStringLiteral("/download/linux/");
}

bool LegalService::isValidVersion(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // QRegularExpression's $ also matches before a final newline.
    return value.size() == 10 && pattern.match(value).hasMatch();
}

bool LegalService::isOrvelUrl(const QString& value) const
{
    return isOrvelUrl(value, _domain);
}

bool LegalService::isOrvelUrl(const QString& value, const QString& domain)
{
    const QUrl url(value, QUrl::StrictMode);
    const QUrl site(legalOrigin(domain));
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString host = url.host().toLower();
    const QString domainHost = site.host().toLower();
    if (host != domainHost && host != QStringLiteral("www.") + domainHost) {
        return false;
    }
    // A missing port counts as 443: for the domain orvel.app, an address with :443 passes and one
    // with :8443 does not.
    return url.port(443) == site.port(443);
}

QString LegalService::requiredVersion() const
{
    const std::optional<QString> stored = _preferences->getString(QString::fromLatin1(requiredVersionKey));
    // Versions are compared as text, which follows the dates because the year comes first and each
    // part has a fixed width: "2025-09-30" sorts before "2025-10-01". A stored value that is
    // malformed or below lowestVersion gives way to lowestVersion.
    if (stored && isValidVersion(*stored) && *stored > lowestVersion) {
        return *stored;
    }
    return lowestVersion;
}

std::optional<QString> LegalService::acceptedVersion() const
{
    const std::optional<QString> stored = _preferences->getString(QString::fromLatin1(acceptedVersionKey));
    if (stored && isValidVersion(*stored)) {
        return stored;
    }
    return std::nullopt;
}

bool LegalService::hasAcceptedCurrent() const
{
    const std::optional<QString> accepted = acceptedVersion();
    // Accepting a later version than the required one counts too.
    return accepted && !(*accepted < requiredVersion());
}

QCoro::Task<void> LegalService::accept(QString version)
{
    // Copied to a local so that nothing after the first co_await reads a member. Both writes are
    // tried even if the first fails, so the version may already be stored when the exception is
    // thrown.
    PreferenceStore* preferences = _preferences;
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString versionKey = QString::fromLatin1(acceptedVersionKey);
    const QString atKey = QString::fromLatin1(acceptedAtKey);
    const bool versionWritten = co_await preferences->setString(versionKey, version);
    const bool atWritten = co_await preferences->setString(atKey, at);
    if (!versionWritten || !atWritten) {
        throw AppException(currentL10n()->coreErrGeneric(), true);
    }
}

QCoro::Task<std::optional<QByteArray>> LegalService::fetch()
{
    // The service can be destroyed during either wait below, so self is checked after each before
    // a member is used.
    QPointer<LegalService> self(this);
    const QUrl url(legalDocumentUrl());
    const QString host = url.host();
    const bool resolves = co_await hostResolves(host, _timeLimit);
    if (!self) {
        co_return std::nullopt;
    }
    if (!resolves) {
        qDebug().noquote() << "Orvel legal check skipped: Host" << host << "not found";
        co_return std::nullopt;
    }
    std::unique_ptr<QNetworkAccessManager, LegalClientDeleter> client(new QNetworkAccessManager);
    QNetworkRequest request{url};
    // A redirect is not followed: it arrives as its own 3xx status and ends as no document at the
    // check for 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!_extraCaCertificates.isEmpty()) {
        tls.addCaCertificates(_extraCaCertificates);
    }
    request.setSslConfiguration(tls);
    QNetworkReply* reply = client->get(request);

    // What ended the fetch before the server did.
    auto stopped = std::make_shared<QString>();
    // This limit starts after the name lookup, which had the same limit for itself, so a fetch can
    // take about twice _timeLimit. With reply as the context, the timer dies with it.
    QTimer::singleShot(_timeLimit, reply, [reply, stopped, limit = _timeLimit] {
        *stopped = QStringLiteral("no answer within %1 ms").arg(limit.count());
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, stopped](qint64 received, qint64 total) {
        // total is -1 when the server names no length; then the count of received bytes is what
        // stops the download.
        if (received > maxDocumentBytes || total > maxDocumentBytes) {
            *stopped = QStringLiteral("the document is larger than %1 bytes").arg(maxDocumentBytes);
            reply->abort();
        }
    });
    // A reply that has already finished would not send the signal again, and the wait would not
    // end.
    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Checked before the reply's own error, because abort reports a plain cancellation and the
    // real reason is in stopped.
    if (!stopped->isEmpty()) {
        qDebug().noquote() << "Orvel legal check skipped:" << *stopped;
        co_return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A status other than 200 is not an error of the check, just no document.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            qDebug().noquote() << "Orvel legal check skipped:" << reply->errorString();
        }
        co_return std::nullopt;
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        co_return std::nullopt;
    }
    // One byte over the limit is asked for, to tell a body of exactly the limit from a longer one.
    const QByteArray body = reply->read(maxDocumentBytes + 1);
    if (body.size() > maxDocumentBytes) {
        qDebug().noquote() << "Orvel legal check skipped: the document is larger than" << maxDocumentBytes << "bytes";
        co_return std::nullopt;
    }
    co_return body;
}

std::optional<LegalService::Document> LegalService::readDocument(const QByteArray& body, const QString& domain)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "Orvel legal check skipped:" << error.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    // Without a valid version the whole document is refused, whereas a missing or foreign link
    // below just leaves its own field empty.
    if (!version.isString() || !isValidVersion(version.toString())) {
        return std::nullopt;
    }
    Document read;
    read.version = version.toString();
    const QJsonValue privacy = object.value(QStringLiteral("privacy"));
    const QJsonValue terms = object.value(QStringLiteral("terms"));
    if (privacy.isString() && isOrvelUrl(privacy.toString(), domain)) {
        read.privacyUrl = privacy.toString();
    }
    if (terms.isString() && isOrvelUrl(terms.toString(), domain)) {
        read.termsUrl = terms.toString();
    }
    return read;
}

std::optional<QString> LegalService::adopt(const QByteArray& body)
{
    const std::optional<Document> document = readDocument(body, _domain);
    if (!document) {
        return std::nullopt;
    }
    // A link the document lacks goes back to the built-in one, not to the one an earlier document
    // gave.
    _privacyUrl = document->privacyUrl.value_or(builtInPrivacyUrl());
    _termsUrl = document->termsUrl.value_or(builtInTermsUrl());
    return document->version;
}

QCoro::Task<QString> LegalService::refresh()
{
    QPointer<LegalService> self(this);
    std::optional<QByteArray> body;
    try {
        body = co_await fetch();
    } catch (const std::exception& e) {
        qDebug().noquote() << "Orvel legal check skipped:" << e.what();
    }
    if (!self) {
        co_return lowestVersion;
    }
    // Without a usable document nothing is written, and the version stored earlier goes on
    // counting.
    if (const std::optional<QString> version = body ? adopt(*body) : std::nullopt) {
        const QString key = QString::fromLatin1(requiredVersionKey);
        co_await self->_preferences->setString(key, *version);
    }
    // Checked again because the service may have gone during the write. The answer is read back
    // through requiredVersion, so it is never below lowestVersion.
    co_return self ? self->requiredVersion() : lowestVersion;
}

} // namespace orvel
