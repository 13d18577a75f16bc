/*
 * Fetches a JSON configuration from the backend and works out from it whether the running version
 * is too old. checkRequirement does the network part and hands the body to checkOf, which parses
 * it and lets requirementFromConfig compare the versions named there with the current one.
 * Failures on the way are thrown as exceptions, logged and turned into a default UpdateCheck, so a
 * caller must look at answered before reading a missing requirement as "up to date".
 */
#include "services/platform/update_service.h"

#include "core/invalid_input_error.h"
#include "core/operation_error.h"
#include "services/platform/host_lookup.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <QCoroSignal>

#include <array>
#include <memory>

namespace orvel {

namespace {

// The manager owns its replies, and the coroutine may resume from inside a reply's finished
// signal; deleteLater keeps both objects alive until that signal has returned.
struct UpdateClientDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// "4.10-beta" gives {4, 10, 0}: the text is cut at the first "+" or "-", and the missing third
// piece stays 0. A piece too large for int also counts as 0.
std::array<int, 3> versionParts(const QString& version)
{
    QString text = version.trimmed();
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[+-]")));
    if (cut >= 0) {
        text.truncate(cut);
    }
    const QStringList pieces = text.split(QLatin1Char('.'));
    std::array<int, 3> parts{0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces.at(i).toInt(&ok);
        parts[size_t(i)] = ok && value >= 0 ? value : 0;
    }
    return parts;
}

// A config value for the platform: a text of digits and dots, else nothing.
std::optional<QString> platformVersion(const QJsonObject& config, const QString& key, const QString& platform)
{
    const QJsonValue entry = config.value(key);
    if (entry.isUndefined() || entry.isNull()) {
        return std::nullopt;
    }
    if (!entry.isObject()) {
        throw InvalidInputError(QStringLiteral("\"%1\" is not an object").arg(key));
    }
    const QJsonValue value = entry.toObject().value(platform);
    static const QRegularExpression digitsAndDots(QStringLiteral(R"(^\d+(\.\d+)*$)"));
    // Only a wrong container is an error; a value such as "4.x" or a missing platform merely means
    // that no version is stated.
    if (!value.isString() || !digitsAndDots.match(value.toString().trimmed()).hasMatch()) {
        return std::nullopt;
    }
    return value.toString().trimmed();
}

} // namespace

int UpdateService::compareVersions(const QString& a, const QString& b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    for (size_t i = 0; i < 3; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

std::optional<UpdateRequirement> UpdateService::requirementFromConfig(const QJsonObject& config,
                                                                      const QString& platform, const QString& current)
{
    QStringList keys{QStringLiteral("minVersion")};
    // Platforms that update themselves follow every published version.
    if (platform == QLatin1String("windows") || platform == QLatin1String("macos")) {
        keys.append(QStringLiteral("latestVersion"));
    }
    bool required = false;
    for (const QString& key : keys) {
        const std::optional<QString> version = platformVersion(config, key, platform);
        // An equal version asks for nothing. The loop goes on after a hit, so a later key that is
        // not an object still throws.
        if (version && compareVersions(*version, current) > 0) {
            required = true;
        }
    }
    if (!required) {
        return std::nullopt;
    }
    UpdateRequirement requirement;
    const QJsonValue stores = config.value(QStringLiteral("storeUrl"));
    if (stores.isObject()) {
        const QJsonValue store = stores.toObject().value(platform);
        if (store.isString()) {
            const QUrl url(store.toString(), QUrl::StrictMode);
            if (url.isValid() && !url.isEmpty()) {
                requirement.storeUrl = url;
            }
        }
    }
    return requirement;
}

UpdateCheck UpdateService::checkOf(const QByteArray& body, const QString& platform)
{
    UpdateCheck check;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return check;
    }
    try {
        check.requirement = requirementFromConfig(document.object(), platform);
        check.answered = true;
    } catch (const std::exception& error) {
        qDebug().noquote() << "Orvel update check skipped:" << error.what();
        check = UpdateCheck{};
    }
    return check;
}

QCoro::Task<UpdateCheck> UpdateService::checkRequirement(QString base, std::chrono::milliseconds limit)
{
    UpdateCheck check;
    if (base.isEmpty()) {
        co_return check;
    }
    try {
        std::unique_ptr<QNetworkAccessManager, UpdateClientDeleter> client(new QNetworkAccessManager);
        static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
        QString address = base;
        address.remove(trailingSlashes);
        const QUrl url(address + QStringLiteral("/app/config"));
        const QString host = url.host();
        const bool resolves = co_await hostResolves(host, limit);
        if (!resolves) {
            throw OperationError(QStringLiteral("Host %1 not found").arg(host));
        }
        QNetworkRequest request{url};
        // A redirect is not followed, so its 3xx status ends below as not answered.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = client->get(request);
        auto timedOut = std::make_shared<bool>(false);
        QTimer::singleShot(limit, reply, [reply, timedOut] {
            *timedOut = true;
            // The flag is set first because abort() emits finished, which can resume the coroutine
            // before abort() returns.
            reply->abort();
        });
        // A reply that has already finished does not emit the signal again, so awaiting it then
        // would not end.
        if (!reply->isFinished()) {
            co_await qCoro(reply, &QNetworkReply::finished);
        }
        // Deletion happens in the event loop, so reply stays readable below as long as no co_await
        // comes in between.
        reply->deleteLater();
        if (*timedOut) {
            throw OperationError(QStringLiteral("no answer in time"));
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status code means that no HTTP answer came at all, for example after a refused
        // connection.
        if (status.isNull()) {
            throw OperationError(reply->errorString());
        }
        if (status.toInt() != 200) {
            co_return check;
        }
        // The configuration is a few small objects; anything far larger is not one.
        check = checkOf(reply->read(256 * 1024));
    } catch (const std::exception& error) {
        qDebug().noquote() << "Orvel update check skipped:" << error.what();
        check = UpdateCheck{};
    }
    co_return check;
}

} // namespace orvel
