/*
 * Carries out the store operations as Microsoft Graph requests and hands the answers back as
 * CloudFileInfo. Paths are addressed through pathReference, items with a known id through
 * itemById. stat and findByPath both end in readItem; upload sends a small file in one PUT and
 * passes a larger one to sessionUpload, which feeds putChunk one range of bytes after another.
 * Both ways yield the item's JSON, which upload reads in one place. _knownFolders is shared state:
 * ensureFolder fills it and disconnect empties it.
 */
#include "services/cloud/one_drive_provider.h"

#include "core/file_system_error.h"
#include "core/run_on_worker.h"
#include "services/cloud/cloud_answers.h"
#include "services/cloud/cloud_client_ids.h"
#include "services/cloud/cloud_request_exception.h"
#include "services/cloud/quick_xor_hash.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace orvel {

namespace {

const char oneDriveSelect[] = "?select=id,size,file,deleted";

// The bytes from start up to end (excluded), read from the file.
QByteArray oneDriveRange(const QString& file, qint64 start, qint64 end)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(start)) {
        throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
    }
    // A short read counts as an error: the size was measured before the upload began, and a file
    // cut since then would no longer match it. A range of 0 bytes passes, which is how an empty
    // file goes up.
    QByteArray bytes = in.read(end - start);
    if (bytes.size() != end - start) {
        throw FileSystemError(FileSystemErrorKind::general, file, QStringLiteral("the file ended early"));
    }
    return bytes;
}

} // namespace

CloudProviderSettings OneDriveProvider::buildSettings()
{
    CloudProviderSettings settings;
    settings.clientId = QStringLiteral(ORVEL_ONEDRIVE_CLIENT_ID);
    settings.authorizationEndpoint = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    settings.tokenEndpoint = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token");
    settings.apiBase = QStringLiteral("https://graph.microsoft.com");
    return settings;
}

OneDriveProvider::OneDriveProvider(
    CloudTokenStore* tokens, CloudProviderSettings settings, BrowserLaunch launch, QNetworkAccessManager* network)
    : OAuth2CloudProvider(tokens, std::move(settings), std::move(launch), network)
{
}

QStringList OneDriveProvider::scopes() const
{
    // offline_access makes Microsoft issue a refresh token; without it the sign-in would end when
    // the access token expires. The AppFolder permission covers the approot folder that
    // pathReference addresses.
    return {QStringLiteral("Files.ReadWrite.AppFolder"), QStringLiteral("offline_access")};
}

// Encodes each segment by itself so that the joining slashes stay separators. Orvel and a.pdf give
// /v1.0/me/drive/special/approot:/Orvel/a.pdf: and the closing colon lets callers append
// /children, /content or a query. Callers keep an empty list away from it.
QString OneDriveProvider::pathReference(const QStringList& segments) const
{
    QStringList encoded;
    for (const QString& segment : segments) {
        encoded << uriComponent(segment);
    }
    return QStringLiteral("/v1.0/me/drive/special/approot:/") + encoded.join(QLatin1Char('/')) + QLatin1Char(':');
}

QString OneDriveProvider::itemById(const QString& id) const
{
    return QStringLiteral("/v1.0/me/drive/items/") + uriComponent(id);
}

QCoro::Task<std::optional<CloudFileInfo>> OneDriveProvider::readItem(QUrl url)
{
    auto sending = send([url] {
        CloudRequest request;
        request.url = url;
        request.header("Accept", "application/json");
        return request;
    });
    const CloudResponse response = co_await std::move(sending);
    co_return oneDriveItemOf(response);
}

QCoro::Task<std::optional<CloudFileInfo>> OneDriveProvider::stat(QString id)
{
    auto reading = readItem(apiUrl(itemById(id) + QLatin1String(oneDriveSelect)));
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<std::optional<CloudFileInfo>> OneDriveProvider::findByPath(QString path)
{
    const QStringList parts = segments(path);
    if (parts.isEmpty()) {
        co_return std::nullopt;
    }
    auto reading = readItem(apiUrl(pathReference(parts) + QLatin1String(oneDriveSelect)));
    auto result = co_await std::move(reading);
    co_return result;
}

// Creates the levels from the top down, because a child can be added only to a folder that exists.
// Orvel/Docs first posts Orvel to the children of approot, then Docs to the children of Orvel. An
// empty path does nothing.
QCoro::Task<void> OneDriveProvider::ensureFolder(QString path)
{
    const QStringList parts = segments(path);
    for (qsizetype n = 1; n <= parts.size(); ++n) {
        const QStringList prefix = parts.mid(0, n);
        const QString key = prefix.join(QLatin1Char('/'));
        if (_knownFolders.contains(key)) {
            continue;
        }
        const QUrl url = apiUrl(n == 1 ? QStringLiteral("/v1.0/me/drive/special/approot/children")
                                       : pathReference(parts.mid(0, n - 1)) + QStringLiteral("/children"));
        const OrderedJson body = OrderedJson::object({{QStringLiteral("name"), OrderedJson::string(prefix.last())},
            {QStringLiteral("folder"), OrderedJson::object({})},
            {QStringLiteral("@microsoft.graph.conflictBehavior"), OrderedJson::string(QStringLiteral("fail"))}});
        try {
            auto creating = postJson(url, body);
            co_await std::move(creating);
        } catch (const CloudRequestException& error) {
            // 409: the name exists, which is what was asked for.
            if (error.status() != 409) {
                throw;
            }
        }
        // Reached after a creation or a 409 but not after another failure, so a later call tries a
        // failed level again.
        _knownFolders.insert(key);
    }
}

QCoro::Task<CloudResponse> OneDriveProvider::putChunk(QString uploadUrl, QByteArray bytes, qint64 offset, qint64 size)
{
    CloudRequest request;
    request.method = "PUT";
    request.url = QUrl::fromEncoded(uploadUrl.toUtf8());
    // The end of a Content-Range is inclusive: the last 5 MiB of a 15 MiB file go out as bytes
    // 10485760-15728639/15728640.
    request.header("Content-Range",
        QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + bytes.size() - 1).arg(size).toLatin1());
    request.body = bytes;
    CloudResponse response;
    for (int attempt = 1;; ++attempt) {
        // The session's address is authorised by itself: no bearer token.
        auto sending = sendWithoutToken(request);
        response = co_await std::move(sending);
        // Only a status of 500 or above is tried again, with the same bytes and at most three
        // sends in all; the waits between them are 1 and 2 seconds.
        if (response.status < 500 || attempt >= 3) {
            break;
        }
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::seconds(attempt));
        auto waiting = qCoro(pause).waitForTimeout();
        co_await std::move(waiting);
    }
    if (!response.ok()) {
        oneDriveFail(response.status, response.text());
    }
    co_return response;
}

QCoro::Task<QJsonObject> OneDriveProvider::sessionUpload(QString file, QStringList parts, qint64 size)
{
    const OrderedJson body = OrderedJson::object({{QStringLiteral("item"),
        OrderedJson::object(
            {{QStringLiteral("@microsoft.graph.conflictBehavior"), OrderedJson::string(QStringLiteral("replace"))}})}});
    auto creating = postJson(apiUrl(pathReference(parts) + QStringLiteral("/createUploadSession")), body);
    const QJsonObject session = co_await std::move(creating);
    const QString uploadUrl = oneDriveUploadUrlOf(session);
    for (qint64 offset = 0; offset < size;) {
        // Graph wants the chunks before the last to be multiples of 320 KiB; 10 MiB is 32 of them,
        // so another chunkSize has to keep to that. A 12 MiB file goes up as 10 MiB and 2 MiB.
        const qint64 end = std::min(offset + chunkSize, size);
        auto sending = putChunk(uploadUrl, oneDriveRange(file, offset, end), offset, size);
        const CloudResponse response = co_await std::move(sending);
        // 200 or 201 comes with the finished item; after another success status the loop goes on
        // to the next chunk.
        if (response.status == 200 || response.status == 201) {
            co_return cloudJsonObjectOf(response);
        }
        offset = end;
    }
    throw CloudRequestException(0, QStringLiteral("OneDrive did not confirm the finished upload."));
}

QCoro::Task<CloudFileInfo> OneDriveProvider::upload(QString file, QString remotePath)
{
    const QStringList parts = segments(remotePath);
    if (parts.isEmpty()) {
        throw CloudRequestException(0, QStringLiteral("No file name in the remote path."));
    }
    const QFileInfo local(file);
    if (!local.isFile()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, file);
    }
    const qint64 size = local.size();
    QJsonObject item;
    // Exactly 4 MiB still takes the single request, and so does an empty file, for which
    // sessionUpload would have no chunk to send.
    if (size > simpleUploadLimit) {
        auto uploading = sessionUpload(file, parts, size);
        item = co_await std::move(uploading);
    } else {
        const QByteArray bytes = oneDriveRange(file, 0, size);
        const QUrl url
            = apiUrl(pathReference(parts) + QStringLiteral("/content?@microsoft.graph.conflictBehavior=replace"));
        auto sending = sendOk([url, bytes] {
            CloudRequest request;
            request.method = "PUT";
            request.url = url;
            request.header("Content-Type", "application/octet-stream").header("Accept", "application/json");
            request.body = bytes;
            return request;
        });
        const CloudResponse response = co_await std::move(sending);
        item = cloudJsonObjectOf(response);
    }
    const CloudFileInfo info = oneDriveInfoOf(item, size);
    if (!info.checksum.isEmpty()) {
        co_return info;
    }
    // Graph computes the hash a moment later on some uploads.
    auto reading = stat(info.id);
    const std::optional<CloudFileInfo> again = co_await std::move(reading);
    // If the second look finds no item, the first answer is returned. The checksum can therefore
    // still be empty, and callers have to allow for that.
    co_return again.value_or(info);
}

QCoro::Task<void> OneDriveProvider::download(QString id, QString target)
{
    const QUrl url = apiUrl(itemById(id) + QStringLiteral("/content"));
    auto downloading = downloadInto(
        [url] {
            CloudRequest request;
            request.url = url;
            return request;
        },
        target, &oneDriveFail);
    co_await std::move(downloading);
}

QCoro::Task<QString> OneDriveProvider::checksumOf(QString file)
{
    auto hashing = runOnWorker(nullptr, &QuickXorHash::ofFileSync, file);
    auto result = co_await std::move(hashing);
    co_return result;
}

QCoro::Task<void> OneDriveProvider::disconnect()
{
    // The remembered folders belong to the account being signed out; kept, they would make
    // ensureFolder skip creating them for the next account.
    _knownFolders.clear();
    auto signingOut = OAuth2CloudProvider::disconnect();
    co_await std::move(signingOut);
}

} // namespace orvel
