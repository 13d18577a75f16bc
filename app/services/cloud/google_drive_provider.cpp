#include "services/cloud/google_drive_provider.h"

#include "core/file_system_error.h"
#include "core/run_on_worker.h"
#include "services/cloud/cloud_answers.h"
#include "services/cloud/cloud_client_ids.h"
#include "services/cloud/cloud_request_exception.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace orvel {

namespace {

const char driveFolderType[] = "application/vnd.google-apps.folder";

OrderedJson driveMarker(const char* name)
{
    return OrderedJson::object({{QString::fromLatin1(name), OrderedJson::string(QStringLiteral("1"))}});
}

} // namespace

CloudProviderSettings GoogleDriveProvider::buildSettings()
{
    CloudProviderSettings settings;
    settings.clientId = QStringLiteral(ORVEL_GOOGLE_DRIVE_CLIENT_ID);
    settings.clientSecret = QStringLiteral(ORVEL_GOOGLE_DRIVE_CLIENT_SECRET);
    settings.authorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    settings.tokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    settings.apiBase = QStringLiteral("https://www.googleapis.com");
    return settings;
}

GoogleDriveProvider::GoogleDriveProvider(
    CloudTokenStore* tokens, CloudProviderSettings settings, BrowserLaunch launch, QNetworkAccessManager* network)
    : OAuth2CloudProvider(tokens, std::move(settings), std::move(launch), network)
{
}

bool GoogleDriveProvider::offered() const
{
    return OAuth2CloudProvider::offered() && !settings().clientSecret.isEmpty();
}

QStringList GoogleDriveProvider::scopes() const
{
    return {QStringLiteral("https://www.googleapis.com/auth/drive.file")};
}

QList<QPair<QString, QString>> GoogleDriveProvider::extraAuthorizationParameters() const
{
    return {{QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")}};
}

QString GoogleDriveProvider::quote(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString GoogleDriveProvider::md5Hex(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&in)) {
        throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
    }
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<std::optional<CloudFileInfo>> GoogleDriveProvider::find(
    QString name, QString parentId, bool folder)
{
    const QString q = QStringLiteral("name = ") + quote(name) + QStringLiteral(" and ") + quote(parentId)
        + QStringLiteral(" in parents and mimeType ") + (folder ? QStringLiteral("=") : QStringLiteral("!="))
        + QLatin1Char(' ') + quote(QString::fromLatin1(driveFolderType)) + QStringLiteral(" and trashed = false");
    const QByteArray query = formEncoded(
        {{QStringLiteral("q"), q}, {QStringLiteral("fields"), QStringLiteral("files(id,size,md5Checksum)")},
            {QStringLiteral("pageSize"), QStringLiteral("1")}, {QStringLiteral("spaces"), QStringLiteral("drive")}});
    auto asking = getJson(apiUrl(QStringLiteral("/drive/v3/files?") + QString::fromLatin1(query)));
    const QJsonObject answer = co_await std::move(asking);
    co_return driveFirstFileOf(answer);
}

QCoro::Task<std::optional<QString>> GoogleDriveProvider::createFolder(QString name, QString parentId, bool rootMarker)
{
    const OrderedJson body = OrderedJson::object({{QStringLiteral("name"), OrderedJson::string(name)},
        {QStringLiteral("mimeType"), OrderedJson::string(QString::fromLatin1(driveFolderType))},
        {QStringLiteral("parents"), OrderedJson::array({OrderedJson::string(parentId)})},
        {QStringLiteral("appProperties"), rootMarker ? driveMarker("orvelRoot") : OrderedJson::object({})}});
    auto creating = postJson(apiUrl(QStringLiteral("/drive/v3/files?fields=id")), body);
    const QJsonObject answer = co_await std::move(creating);
    co_return driveCreatedIdOf(answer);
}

QCoro::Task<QString> GoogleDriveProvider::folderId(QStringList parts)
{
    QString current = QStringLiteral("root");
    QString key;
    for (const QString& segment : parts) {
        key = key.isEmpty() ? segment : key + QLatin1Char('/') + segment;
        const auto known = _folderIds.constFind(key);
        if (known != _folderIds.cend()) {
            current = *known;
            continue;
        }
        std::optional<QString> id;
        {
            auto finding = find(segment, current, true);
            const std::optional<CloudFileInfo> found = co_await std::move(finding);
            if (found) {
                id = found->id;
            }
        }
        if (!id) {
            auto creating = createFolder(segment, current, current == QLatin1String("root"));
            id = co_await std::move(creating);
        }
        if (!id) {
            throw CloudRequestException(0, QStringLiteral("Could not create the folder ") + key + QLatin1Char('.'));
        }
        _folderIds.insert(key, *id);
        current = *id;
    }
    co_return current;
}

QCoro::Task<void> GoogleDriveProvider::ensureFolder(QString path)
{
    auto resolving = folderId(segments(path));
    co_await std::move(resolving);
}

QCoro::Task<CloudFileInfo> GoogleDriveProvider::upload(QString file, QString remotePath)
{
    const QStringList parts = segments(remotePath);
    if (parts.isEmpty()) {
        throw CloudRequestException(0, QStringLiteral("No file name in the remote path."));
    }
    const QString fileName = parts.last();
    QString parent;
    {
        auto resolving = folderId(parts.mid(0, parts.size() - 1));
        parent = co_await std::move(resolving);
    }
    std::optional<CloudFileInfo> existing;
    {
        auto finding = find(fileName, parent, false);
        existing = co_await std::move(finding);
    }
    const QFileInfo local(file);
    if (!local.isFile()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, file);
    }
    const qint64 size = local.size();

    OrderedJson metadata = OrderedJson::object({});
    QUrl startUrl;
    QByteArray method;
    if (existing) {
        method = "PATCH";
        startUrl = apiUrl(QStringLiteral("/upload/drive/v3/files/") + uriComponent(existing->id)
            + QStringLiteral("?uploadType=resumable&fields=id,size,md5Checksum"));
    } else {
        method = "POST";
        startUrl = apiUrl(QStringLiteral("/upload/drive/v3/files?uploadType=resumable&fields=id,size,md5Checksum"));
        metadata.set(QStringLiteral("name"), OrderedJson::string(fileName));
        metadata.set(QStringLiteral("parents"), OrderedJson::array({OrderedJson::string(parent)}));
    }
    metadata.set(QStringLiteral("appProperties"), driveMarker("orvel"));
    const QByteArray body = metadata.serialize();
    CloudResponse started;
    {
        auto starting = sendOk([startUrl, method, body, size] {
            CloudRequest request;
            request.method = method;
            request.url = startUrl;
            request.header("Content-Type", "application/json; charset=UTF-8")
                .header("X-Upload-Content-Type", "application/octet-stream")
                .header("X-Upload-Content-Length", QByteArray::number(size));
            request.body = body;
            return request;
        });
        started = co_await std::move(starting);
    }
    const QByteArray location = started.header("Location");
    if (location.isEmpty()) {
        throw CloudRequestException(started.status, QStringLiteral("Drive gave no upload address."));
    }
    const QUrl uploadUrl = QUrl::fromEncoded(location);
    auto putting = sendOk([uploadUrl, file, size] {
        CloudRequest request;
        request.method = "PUT";
        request.url = uploadUrl;
        request.header("Content-Length", QByteArray::number(size)).header("Content-Type", "application/octet-stream");
        request.bodyFile = file;
        return request;
    });
    const CloudResponse done = co_await std::move(putting);
    co_return driveFileOf(cloudJsonObjectOf(done), size);
}

QCoro::Task<std::optional<CloudFileInfo>> GoogleDriveProvider::stat(QString id)
{
    const QUrl url = apiUrl(
        QStringLiteral("/drive/v3/files/") + uriComponent(id) + QStringLiteral("?fields=id,size,md5Checksum,trashed"));
    auto sending = send([url] {
        CloudRequest request;
        request.url = url;
        request.header("Accept", "application/json");
        return request;
    });
    const CloudResponse response = co_await std::move(sending);
    co_return driveStatOf(response);
}

QCoro::Task<std::optional<CloudFileInfo>> GoogleDriveProvider::findByPath(QString path)
{
    const QStringList parts = segments(path);
    if (parts.isEmpty()) {
        co_return std::nullopt;
    }
    QString current = QStringLiteral("root");
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        auto finding = find(parts.at(i), current, true);
        const std::optional<CloudFileInfo> folder = co_await std::move(finding);
        if (!folder) {
            co_return std::nullopt;
        }
        current = folder->id;
    }
    auto finding = find(parts.last(), current, false);
    auto result = co_await std::move(finding);
    co_return result;
}

QCoro::Task<void> GoogleDriveProvider::download(QString id, QString target)
{
    const QUrl url = apiUrl(QStringLiteral("/drive/v3/files/") + uriComponent(id) + QStringLiteral("?alt=media"));
    auto downloading = downloadInto(
        [url] {
            CloudRequest request;
            request.url = url;
            return request;
        },
        target, [](int status, const QString& body) { throw CloudRequestException(status, body); });
    co_await std::move(downloading);
}

QCoro::Task<std::optional<QString>> GoogleDriveProvider::fetchAccountLabel()
{
    auto asking = getJson(apiUrl(QStringLiteral("/drive/v3/about?fields=user(emailAddress,displayName)")));
    const QJsonObject answer = co_await std::move(asking);
    co_return driveAccountLabelOf(answer);
}

QCoro::Task<QString> GoogleDriveProvider::checksumOf(QString file)
{
    auto hashing = runOnWorker(nullptr, &GoogleDriveProvider::md5Hex, file);
    auto result = co_await std::move(hashing);
    co_return result;
}

QCoro::Task<void> GoogleDriveProvider::disconnect()
{
    _folderIds.clear();
    auto signingOut = OAuth2CloudProvider::disconnect();
    co_await std::move(signingOut);
}

} // namespace orvel
