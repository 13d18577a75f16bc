/*
 * Imitates Drive on an in-memory list of files in which each entry names its parent by id, with
 * rootId at the top. api() checks the access token and then picks the call by path and method. An
 * upload takes two requests: startUpload() records the target and the announced length under an
 * upload id and answers with an address, and uploadContent() takes the bytes sent there and fills
 * or appends the file. That address may lie on the second server, _foreign, whose requests run
 * through served() into the same uploadContent(). Queries are compared strictly, so a changed
 * parameter in the provider shows up as an error answer.
 */
#include "drive_test_server.h"

#include "services/cloud/google_drive_provider.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrl>

namespace orvel::testing {

namespace {

const QString driveFolderMime = QStringLiteral("application/vnd.google-apps.folder");

// Drive's query language as far as the provider speaks it: quoted
// literals with \\ and \' escapes, and bare words.
std::optional<QStringList> driveTokens(const QString& q)
{
    // A literal keeps its opening quote as a mark and loses the closing one, so a file named "and"
    // cannot pass for the operator. The text name = 'it\'s' gives the three tokens name, = and
    // 'it's.
    QStringList tokens;
    qsizetype i = 0;
    while (i < q.size()) {
        if (q.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        if (q.at(i) == QLatin1Char('\'')) {
            QString literal = QStringLiteral("'");
            ++i;
            bool closed = false;
            while (i < q.size()) {
                const QChar c = q.at(i++);
                if (c == QLatin1Char('\\')) {
                    // A backslash takes the next character as it is, whichever it is; one at the
                    // very end has nothing to escape and makes the whole query invalid.
                    if (i >= q.size()) {
                        return std::nullopt;
                    }
                    literal += q.at(i++);
                } else if (c == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else {
                    literal += c;
                }
            }
            // The text ended inside a literal, as happens when a quote in a file name was not
            // escaped properly.
            if (!closed) {
                return std::nullopt;
            }
            tokens << literal;
            continue;
        }
        const qsizetype start = i;
        // A bare word ends only at a space. Without spaces, name='x' is a single token, which
        // search() then refuses.
        while (i < q.size() && q.at(i) != QLatin1Char(' ')) {
            ++i;
        }
        tokens << q.mid(start, i - start);
    }
    return tokens;
}

} // namespace

HttpAnswer driveError(int status, const QString& message, const QString& reason)
{
    // The message stands twice, at the top of the error and in its one errors entry, where the
    // reason is found.
    return HttpAnswer::json(status,
        QJsonObject{{QStringLiteral("error"),
            QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), message},
                {QStringLiteral("errors"),
                    QJsonArray{
                        QJsonObject{{QStringLiteral("reason"), reason}, {QStringLiteral("message"), message}}}}}}});
}

// The client id and secret come from the provider's own build settings, while the scope and the
// extra parameters are written out here, so a change of those in the provider makes authorize()
// refuse the request.
TestDriveServer::TestDriveServer()
    : TestCloudService(TestOAuthClient{QStringLiteral("/o/oauth2/v2/auth"), QStringLiteral("/token"),
        GoogleDriveProvider::buildSettings().clientId, GoogleDriveProvider::buildSettings().clientSecret,
        QStringLiteral("https://www.googleapis.com/auth/drive.file"),
        {{QStringLiteral("access_type"), QStringLiteral("offline")},
            {QStringLiteral("prompt"), QStringLiteral("consent")}}})
    , _foreign([this](const HttpRequest& request) {
        return served(request, [this](const HttpRequest& r) {
            ++foreignUploadCount;
            // Nothing is refused here for having a token. The count lets a test see whether the
            // access token was sent to another origin.
            foreignUploadsWithToken += r.header("authorization").isEmpty() ? 0 : 1;
            return uploadContent(r);
        });
    })
{
}

CloudProviderSettings TestDriveServer::settings(const QString& redirectUri) const
{
    return pointed(GoogleDriveProvider::buildSettings(), redirectUri);
}

QString TestDriveServer::newId()
{
    // The counter only goes up, so an id is not given out twice: 1DriveId1x, 1DriveId2x and so on.
    return QStringLiteral("1DriveId%1x").arg(++_ids);
}

QString TestDriveServer::resolved(const QString& idOrAlias) const
{
    // Requests may name the top folder by the alias "root", but the parent fields hold the real
    // id, so the alias is replaced before storing or comparing.
    return idOrAlias == QLatin1String("root") ? QString::fromLatin1(rootId) : idOrAlias;
}

// Finds trashed files too. The pointer goes into the list, so it must not be used after something
// is appended to files.
TestDriveServer::File* TestDriveServer::fileById(const QString& id)
{
    for (File& file : files) {
        if (file.id == id) {
            return &file;
        }
    }
    return nullptr;
}

// Walks down one segment at a time, the id found becoming the parent for the next. Among entries
// of the same name the oldest untrashed one wins. An empty path gives null, since the root has no
// entry in files.
const TestDriveServer::File* TestDriveServer::fileAt(const QString& path) const
{
    QString parent = QString::fromLatin1(rootId);
    const File* at = nullptr;
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = nullptr;
        for (const File& file : files) {
            if (file.parent == parent && file.name == segment && !file.trashed) {
                at = &file;
                break;
            }
        }
        if (!at) {
            return nullptr;
        }
        parent = at->id;
    }
    return at;
}

// Creates what is missing on the way: "a/b.txt" on an empty drive makes the folder a and then the
// file in it. A path that already exists keeps its content and just gives its id. An empty path
// gives the root's id.
QString TestDriveServer::place(const QString& path, const QByteArray& content)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString parent = QString::fromLatin1(rootId);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString prefix = QStringList(segments.mid(0, i + 1)).join(QLatin1Char('/'));
        const File* existing = fileAt(prefix);
        if (!existing) {
            // Every segment but the last becomes a folder.
            File made{newId(), segments.at(i), parent, i + 1 < segments.size()};
            if (!made.folder) {
                made.content = content;
            }
            files.append(made);
            // Taken after the append, which may move the list's elements. The id is copied into
            // parent below, before the next round can append again.
            existing = &files.last();
        }
        parent = existing->id;
    }
    return parent;
}

QJsonObject TestDriveServer::fileJson(const File& file, bool withTrashed) const
{
    QJsonObject json{{QStringLiteral("id"), file.id}};
    // Folders have neither a size nor a checksum. The size goes out as a string, which is how
    // Drive's JSON writes 64-bit numbers.
    if (!file.folder) {
        json.insert(QStringLiteral("size"), QString::number(file.content.size()));
        json.insert(QStringLiteral("md5Checksum"),
            QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Md5).toHex()));
    }
    if (withTrashed) {
        json.insert(QStringLiteral("trashed"), file.trashed);
    }
    return json;
}

HttpAnswer TestDriveServer::unauthorized() const
{
    return driveError(
        401, QStringLiteral("Request had invalid authentication credentials."), QStringLiteral("authError"));
}

HttpAnswer TestDriveServer::search(const HttpRequest& request)
{
    const QList<QPair<QString, QString>> fields = formFields(request.query);
    const QString q = formField(fields, QStringLiteral("q"));
    // Logged before parsing, so a test also sees the queries that were refused.
    searches << q;
    const std::optional<QStringList> tokens = driveTokens(q);
    const auto literal = [](const QString& token) { return token.startsWith(QLatin1Char('\'')); };
    // Takes one query shape only, 15 tokens long: name = 'x' and 'p' in parents and mimeType !=
    // '<type>' and trashed = false, with = or != before the folder type. Token 10 is compared with
    // its opening quote, as driveTokens() leaves it.
    if (!tokens || tokens->size() != 15 || tokens->at(0) != QLatin1String("name") || tokens->at(1) != QLatin1String("=")
        || !literal(tokens->at(2)) || tokens->at(3) != QLatin1String("and") || !literal(tokens->at(4))
        || tokens->at(5) != QLatin1String("in") || tokens->at(6) != QLatin1String("parents")
        || tokens->at(7) != QLatin1String("and") || tokens->at(8) != QLatin1String("mimeType")
        || (tokens->at(9) != QLatin1String("=") && tokens->at(9) != QLatin1String("!="))
        || tokens->at(10) != QLatin1String("'") + driveFolderMime || tokens->at(11) != QLatin1String("and")
        || tokens->at(12) != QLatin1String("trashed") || tokens->at(13) != QLatin1String("=")
        || tokens->at(14) != QLatin1String("false")
        || formField(fields, QStringLiteral("fields")) != QLatin1String("files(id,size,md5Checksum)")
        || formField(fields, QStringLiteral("pageSize")) != QLatin1String("1")
        || formField(fields, QStringLiteral("spaces")) != QLatin1String("drive")) {
        return driveError(400, QStringLiteral("Invalid Value"), QStringLiteral("invalid"));
    }
    // Drops the quote that marks a literal.
    const QString name = tokens->at(2).mid(1);
    const QString parent = resolved(tokens->at(4).mid(1));
    // "=" asks for folders and "!=" for files, so a folder and a file of the same name are never
    // mixed up.
    const bool folder = tokens->at(9) == QLatin1String("=");
    QJsonArray found;
    for (const File& file : files) {
        if (file.name == name && file.parent == parent && file.folder == folder && !file.trashed) {
            found.append(fileJson(file, false));
            // The page size is 1, so the oldest match is the whole answer. No match is still a
            // 200, with an empty list.
            break;
        }
    }
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("files"), found}});
}

HttpAnswer TestDriveServer::startUpload(const HttpRequest& request, const QString& existingId)
{
    const QJsonObject body = request.json();
    // The body and method are recorded before the checks, so the two lists stay in step and
    // include refused starts.
    startBodies << body;
    startMethods << request.method;
    bool lengthOk = false;
    const qint64 length = request.header("x-upload-content-length").toLongLong(&lengthOk);
    // The query is compared as a whole, so the order of its parameters matters too. toLongLong()
    // clears lengthOk when the length header is missing or not a number.
    if (request.query != QLatin1String("uploadType=resumable&fields=id,size,md5Checksum") || !lengthOk
        || request.header("x-upload-content-type") != "application/octet-stream"
        || !request.header("content-type").startsWith("application/json")) {
        return driveError(400, QStringLiteral("Bad upload start"), QStringLiteral("badRequest"));
    }
    Upload upload;
    upload.existingId = existingId;
    upload.length = length;
    upload.appProperties = body.value(QStringLiteral("appProperties")).toObject();
    // An empty existingId means a new file, whose name and parent come from the body. For an
    // existing file only the appProperties are taken, so a new name in the body has no effect.
    if (existingId.isEmpty()) {
        upload.name = body.value(QStringLiteral("name")).toString();
        upload.parent = resolved(body.value(QStringLiteral("parents")).toArray().at(0).toString());
    } else if (!fileById(existingId)) {
        return driveError(
            404, QStringLiteral("File not found: ") + existingId + QLatin1Char('.'), QStringLiteral("notFound"));
    }
    const QString uploadId = QStringLiteral("U%1").arg(_uploads.size() + 1);
    _uploads.insert(uploadId, upload);
    HttpAnswer answer;
    answer.contentType.clear();
    // The upload is registered either way; omitLocation only withholds its address from the
    // client.
    if (!omitLocation) {
        answer.headers.append({"Location",
            ((foreignUploads ? foreignBase() : baseUrl())
                + QStringLiteral("/upload/drive/v3/files?uploadType=resumable&upload_id=") + uploadId)
                .toUtf8()});
    }
    return answer;
}

HttpAnswer TestDriveServer::uploadContent(const HttpRequest& request)
{
    const QString uploadId = formField(formFields(request.query), QStringLiteral("upload_id"));
    const auto upload = _uploads.find(uploadId);
    if (request.method != "PUT" || request.path != QLatin1String("/upload/drive/v3/files")
        || upload == _uploads.end()) {
        return driveError(404, QStringLiteral("No such upload"), QStringLiteral("notFound"));
    }
    // The content must have exactly the length announced at the start. A mismatch leaves the
    // upload registered, so the same address can be tried again.
    if (request.body.size() != upload->length) {
        return driveError(400, QStringLiteral("Length mismatch"), QStringLiteral("badContent"));
    }
    // Looked up by id only now, because files may have been appended since the start and an older
    // pointer would no longer hold.
    File* file = upload->existingId.isEmpty() ? nullptr : fileById(upload->existingId);
    if (!file) {
        files.append(File{newId(), upload->name, upload->parent, false});
        file = &files.last();
    }
    file->content = request.body;
    // Merges key by key: an update replaces the properties it names and leaves the others on the
    // file.
    for (const QString& key : upload->appProperties.keys()) {
        file->appProperties.insert(key, upload->appProperties.value(key));
    }
    // An upload ends with its first complete PUT; repeating that PUT gets a 404. The iterator is
    // not used after this.
    _uploads.erase(upload);
    return HttpAnswer::json(200, fileJson(*file, false));
}

HttpAnswer TestDriveServer::api(const HttpRequest& request)
{
    // Stands before all routes, so uploads to this server need the token as well, while those on
    // _foreign reach uploadContent() without passing here.
    if (!authorized(request)) {
        return unauthorized();
    }
    if (request.path == QLatin1String("/drive/v3/about") && request.method == "GET") {
        if (request.query != QLatin1String("fields=user(emailAddress,displayName)")) {
            return driveError(400, QStringLiteral("Invalid field selection"), QStringLiteral("invalidParameter"));
        }
        // Without a user the answer is still a 200, with an empty object, so the client meets a
        // missing field and not a failed request.
        return HttpAnswer::json(200, aboutHasUser ? QJsonObject{{QStringLiteral("user"), user}} : QJsonObject{});
    }
    if (request.path == QLatin1String("/drive/v3/files") && request.method == "GET") {
        return search(request);
    }
    if (request.path == QLatin1String("/drive/v3/files") && request.method == "POST" && request.query == "fields=id") {
        const QJsonObject body = request.json();
        folderBodies << body;
        if (body.value(QStringLiteral("mimeType")).toString() != driveFolderMime) {
            return driveError(400, QStringLiteral("Only folders here"), QStringLiteral("badRequest"));
        }
        // No search for an existing folder is made: creating the same name twice gives two folders
        // with different ids, as on Drive.
        File folder{newId(), body.value(QStringLiteral("name")).toString(),
            resolved(body.value(QStringLiteral("parents")).toArray().at(0).toString()), true};
        folder.appProperties = body.value(QStringLiteral("appProperties")).toObject();
        files.append(folder);
        return HttpAnswer::json(200, QJsonObject{{QStringLiteral("id"), folder.id}});
    }
    if (request.path.startsWith(QLatin1String("/drive/v3/files/")) && request.method == "GET") {
        // The prefix "/drive/v3/files/" is 16 characters long; what follows is the encoded id.
        // fileById() finds trashed files too, so they can be reported with their trashed flag.
        const QString id = QUrl::fromPercentEncoding(request.path.mid(16).toUtf8());
        const File* file = fileById(id);
        if (!file) {
            return driveError(
                404, QStringLiteral("File not found: ") + id + QLatin1Char('.'), QStringLiteral("notFound"));
        }
        if (request.query == QLatin1String("alt=media")) {
            HttpAnswer media;
            media.contentType = "application/octet-stream";
            media.body = file->content;
            return media;
        }
        if (request.query == QLatin1String("fields=id,size,md5Checksum,trashed")) {
            return HttpAnswer::json(200, fileJson(*file, true));
        }
        return driveError(400, QStringLiteral("Invalid field selection"), QStringLiteral("invalidParameter"));
    }
    // POST starts a new file, marked by the empty id; PATCH below names the file whose content is
    // replaced.
    if (request.path == QLatin1String("/upload/drive/v3/files") && request.method == "POST") {
        return startUpload(request, QString());
    }
    if (request.path.startsWith(QLatin1String("/upload/drive/v3/files/")) && request.method == "PATCH") {
        // The prefix "/upload/drive/v3/files/" is 23 characters long, and the rest is the id.
        return startUpload(request, QUrl::fromPercentEncoding(request.path.mid(23).toUtf8()));
    }
    if (request.path == QLatin1String("/upload/drive/v3/files") && request.method == "PUT") {
        return uploadContent(request);
    }
    return driveError(404, QStringLiteral("Not Found"), QStringLiteral("notFound"));
}

} // namespace orvel::testing
