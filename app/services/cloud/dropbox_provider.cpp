/*
 * Carries out the provider operations as Dropbox HTTP calls. Folder and metadata calls send JSON
 * bodies to the API host, while file bytes go through the content host with their JSON argument in
 * a header. Upload chooses one request or a chunked session by file size, and both commit with the
 * same settings. Requests are handed to the sending methods as functions that build them, so file
 * ranges are read only when a request is made. The content hash is computed locally, apart from
 * any request.
 */
#include "services/cloud/dropbox_provider.h"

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

// The bytes from start up to end (excluded): as many as the file has there.
QByteArray dropboxReadRange(const QString& file, qint64 start, qint64 end)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(start)) {
        throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
    }
    QByteArray bytes(end - start, Qt::Uninitialized);
    qint64 filled = 0;
    // A read may return fewer bytes than asked for, so it repeats until the range is full. Zero
    // means the file ended early, for instance because it shrank after its size was taken.
    while (filled < bytes.size()) {
        const qint64 got = in.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    // The buffer starts uninitialised, so without this cut a short read would send stray memory as
    // file content.
    bytes.truncate(filled);
    return bytes;
}

// The offset must equal the number of bytes the session has already received; Dropbox refuses a
// cursor that disagrees.
OrderedJson dropboxCursor(const QString& sessionId, qint64 offset)
{
    return OrderedJson::object({{QStringLiteral("session_id"), OrderedJson::string(sessionId)},
        {QStringLiteral("offset"), OrderedJson::integer(offset)}});
}

} // namespace

CloudProviderSettings DropboxProvider::buildSettings()
{
    CloudProviderSettings settings;
    // The key is a macro that must expand to a string literal, because QStringLiteral builds its
    // data at compile time.
    settings.clientId = QStringLiteral(ORVEL_DROPBOX_APP_KEY);
    settings.authorizationEndpoint = QStringLiteral("https://www.dropbox.com/oauth2/authorize");
    settings.tokenEndpoint = QStringLiteral("https://api.dropboxapi.com/oauth2/token");
    settings.apiBase = QStringLiteral("https://api.dropboxapi.com");
    settings.contentBase = QStringLiteral("https://content.dropboxapi.com");
    return settings;
}

DropboxProvider::DropboxProvider(
    CloudTokenStore* tokens, CloudProviderSettings settings, BrowserLaunch launch, QNetworkAccessManager* network)
    : OAuth2CloudProvider(tokens, std::move(settings), std::move(launch), network)
{
}

// Writing covers uploads and new folders, reading covers downloads, and the metadata scope is
// needed for looking a file up.
QStringList DropboxProvider::scopes() const
{
    return {QStringLiteral("files.content.write"), QStringLiteral("files.content.read"),
        QStringLiteral("files.metadata.read")};
}

QList<QPair<QString, QString>> DropboxProvider::extraAuthorizationParameters() const
{
    // Makes Dropbox issue a refresh token beside the short-lived access token; without it the user
    // would have to sign in again once that expires.
    return {{QStringLiteral("token_access_type"), QStringLiteral("offline")}};
}

QString DropboxProvider::dropboxPath(const QStringList& parts)
{
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// Overwrite without autorename means a repeated upload to one path replaces the file instead of
// leaving a renamed second copy. Mute keeps Dropbox from notifying the user about each change.
OrderedJson DropboxProvider::commit(const QString& path)
{
    return OrderedJson::object({{QStringLiteral("path"), OrderedJson::string(path)},
        {QStringLiteral("mode"), OrderedJson::string(QStringLiteral("overwrite"))},
        {QStringLiteral("autorename"), OrderedJson::boolean(false)},
        {QStringLiteral("mute"), OrderedJson::boolean(true)}});
}

QByteArray DropboxProvider::argHeader(const OrderedJson& argument)
{
    const QString json = QString::fromUtf8(argument.serialize());
    QByteArray out;
    out.reserve(json.size());
    for (const QChar unit : json) {
        if (unit.unicode() >= 127) {
            out += "\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
        } else {
            out += char(unit.unicode());
        }
    }
    return out;
}

CloudRequest DropboxProvider::contentRequest(
    const QString& endpoint, const OrderedJson& argument, std::optional<QByteArray> bytes) const
{
    CloudRequest request;
    request.method = "POST";
    request.url = contentUrl(QStringLiteral("/2/") + endpoint);
    request.header("Dropbox-API-Arg", argHeader(argument));
    // An empty byte array still counts as a body and gets its content type; only nullopt, as
    // download passes, leaves both out.
    if (bytes) {
        request.header("Content-Type", "application/octet-stream");
        request.body = std::move(bytes);
    }
    return request;
}

// Works from the top down: "Orvel/Backup" asks for "/Orvel" and then "/Orvel/Backup". Levels
// already remembered cost no request, which matters when many files share a folder.
QCoro::Task<void> DropboxProvider::ensureFolder(QString path)
{
    const QStringList parts = segments(path);
    for (qsizetype n = 1; n <= parts.size(); ++n) {
        const QString key = dropboxPath(parts.mid(0, n));
        if (_knownFolders.contains(key)) {
            continue;
        }
        const OrderedJson body = OrderedJson::object({{QStringLiteral("path"), OrderedJson::string(key)},
            {QStringLiteral("autorename"), OrderedJson::boolean(false)}});
        try {
            auto creating = postJson(apiUrl(QStringLiteral("/2/files/create_folder_v2")), body);
            co_await std::move(creating);
        } catch (const CloudRequestException& error) {
            // 409 with "conflict": the path exists.
            if (!dropboxFolderExists(error.status(), error.body())) {
                throw;
            }
        }
        // Reached after a creation and after a conflict alike. Any other error is rethrown above,
        // so that level is not remembered and will be asked for again.
        _knownFolders.insert(key);
    }
}

// Sends the first chunk with start, full chunks with append, and the rest with finish. A file of
// 2.5 chunks goes as 1, 1 and 0.5; one of exactly 2 chunks skips the loop and sends its second
// chunk with finish. At most one chunk is read per request, so memory use does not grow with the
// file.
QCoro::Task<QJsonObject> DropboxProvider::sessionUpload(QString file, QString path, qint64 size)
{
    const qint64 firstEnd = std::min(size, chunkSize);
    QString sessionId;
    {
        const OrderedJson argument = OrderedJson::object({{QStringLiteral("close"), OrderedJson::boolean(false)}});
        auto starting = sendOk([this, argument, file, firstEnd] {
            return contentRequest(
                QStringLiteral("files/upload_session/start"), argument, dropboxReadRange(file, 0, firstEnd));
        });
        const CloudResponse started = co_await std::move(starting);
        sessionId = dropboxSessionIdOf(started);
    }
    qint64 offset = firstEnd;
    while (size - offset > chunkSize) {
        const OrderedJson argument = OrderedJson::object({{QStringLiteral("cursor"), dropboxCursor(sessionId, offset)},
            {QStringLiteral("close"), OrderedJson::boolean(false)}});
        // The offset is captured by value, so building this request again reads the same range and
        // names the same cursor.
        auto appending = sendOk([this, argument, file, offset] {
            return contentRequest(QStringLiteral("files/upload_session/append_v2"), argument,
                dropboxReadRange(file, offset, offset + chunkSize));
        });
        co_await std::move(appending);
        offset += chunkSize;
    }
    // The commit travels with the last bytes; until this call succeeds, nothing shows up at the
    // path.
    const OrderedJson argument = OrderedJson::object(
        {{QStringLiteral("cursor"), dropboxCursor(sessionId, offset)}, {QStringLiteral("commit"), commit(path)}});
    auto finishing = sendOk([this, argument, file, offset, size] {
        return contentRequest(
            QStringLiteral("files/upload_session/finish"), argument, dropboxReadRange(file, offset, size));
    });
    const CloudResponse finished = co_await std::move(finishing);
    co_return cloudJsonObjectOf(finished);
}

QCoro::Task<CloudFileInfo> DropboxProvider::upload(QString file, QString remotePath)
{
    const QStringList parts = segments(remotePath);
    if (parts.isEmpty()) {
        // Status 0 because no request was made and there is no HTTP answer to report.
        throw CloudRequestException(0, QStringLiteral("No file name in the remote path."));
    }
    const QString path = dropboxPath(parts);
    const QFileInfo local(file);
    if (!local.isFile()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, file);
    }
    // Taken once and used for the choice of method, the chunk ranges and the content length, so
    // the file must not change while it is uploaded.
    const qint64 size = local.size();
    QJsonObject metadata;
    // A file exactly at the limit still goes in a single request.
    if (size > singleUploadLimit) {
        auto uploading = sessionUpload(file, path, size);
        metadata = co_await std::move(uploading);
    } else {
        const QByteArray argument = argHeader(commit(path));
        const QUrl url = contentUrl(QStringLiteral("/2/files/upload"));
        auto sending = sendOk([url, argument, file, size] {
            CloudRequest request;
            request.method = "POST";
            request.url = url;
            request.header("Dropbox-API-Arg", argument)
                .header("Content-Type", "application/octet-stream")
                .header("Content-Length", QByteArray::number(size));
            // Passes the path rather than the bytes, unlike the session requests, which read their
            // chunk into memory.
            request.bodyFile = file;
            return request;
        });
        const CloudResponse response = co_await std::move(sending);
        metadata = cloudJsonObjectOf(response);
    }
    co_return dropboxInfoOf(metadata, size);
}

// Goes through send rather than sendOk, so the response reaches dropboxStatOf whatever its status
// and the empty result is decided there.
QCoro::Task<std::optional<CloudFileInfo>> DropboxProvider::stat(QString id)
{
    const QByteArray json = OrderedJson::object({{QStringLiteral("path"), OrderedJson::string(id)}}).serialize();
    const QUrl url = apiUrl(QStringLiteral("/2/files/get_metadata"));
    auto sending = send([url, json] {
        CloudRequest request;
        request.method = "POST";
        request.url = url;
        request.header("Content-Type", "application/json; charset=utf-8");
        request.body = json;
        return request;
    });
    const CloudResponse response = co_await std::move(sending);
    co_return dropboxStatOf(response);
}

QCoro::Task<std::optional<CloudFileInfo>> DropboxProvider::findByPath(QString path)
{
    // A Dropbox path is taken wherever an id is.
    auto reading = stat(dropboxPath(segments(path)));
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<void> DropboxProvider::download(QString id, QString target)
{
    const OrderedJson argument = OrderedJson::object({{QStringLiteral("path"), OrderedJson::string(id)}});
    // The request carries no body, as the file is named in the header argument. The last callback
    // turns a refused download into an exception with the status and the answer's text.
    auto downloading = downloadInto(
        [this, argument] { return contentRequest(QStringLiteral("files/download"), argument, std::nullopt); }, target,
        [](int status, const QString& body) { throw CloudRequestException(status, body); });
    co_await std::move(downloading);
}

// Follows Dropbox's content hash: SHA-256 of each block, then SHA-256 over those digests joined
// together, as lower-case hex. It can therefore be compared with the hash Dropbox reports for a
// file, but not with a plain SHA-256 of it.
QString DropboxProvider::contentHashSync(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
    }
    QCryptographicHash overall(QCryptographicHash::Sha256);
    QCryptographicHash block(QCryptographicHash::Sha256);
    qint64 inBlock = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
        }
        if (got == 0) {
            break;
        }
        qint64 used = 0;
        while (used < got) {
            // Takes no more than the block still needs, since a read can straddle a block's end:
            // with 10 KB missing and 64 KB read, 10 KB closes the block and 54 KB opens the next.
            const qint64 take = std::min(got - used, hashBlockSize - inBlock);
            block.addData(QByteArrayView(buffer.constData() + used, take));
            used += take;
            inBlock += take;
            if (inBlock == hashBlockSize) {
                // The raw 32-byte digest goes in, not its hex text, and the block hash must be
                // reset or the next digest would cover both blocks.
                overall.addData(block.result());
                block.reset();
                inBlock = 0;
            }
        }
    }
    // Adds the last, shorter block. When the file ends exactly on a block boundary this is
    // skipped, as the digest of an empty block would change the result.
    if (inBlock > 0) {
        overall.addData(block.result());
    }
    return QString::fromLatin1(overall.result().toHex());
}

QCoro::Task<QString> DropboxProvider::checksumOf(QString file)
{
    // Hashing reads the whole file, so it runs on a worker to keep the calling thread free; the
    // function is static and touches no provider state.
    auto hashing = runOnWorker(nullptr, &DropboxProvider::contentHashSync, file);
    auto resultValue = co_await std::move(hashing);
    co_return resultValue;
}

} // namespace orvel
