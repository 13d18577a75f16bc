/*
 * Answers Dropbox calls from an in-memory map of entries, so the provider can be tested over real
 * HTTPS without the real service. Folder and metadata calls arrive in api(); uploads and downloads
 * reach a second server, whose handler checks the token and calls content(). Both work on entries,
 * keyed by lower-case path, and describe them through metadata(). A session gathers its bytes in
 * _sessions from start through the appends, and finish hands them to commit(), where single
 * uploads end as well. On the way content() records headers and calls for the tests to compare.
 */
#include "dropbox_test_server.h"

#include "services/cloud/dropbox_provider.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace orvel::testing {

namespace {

// Returns an empty string for a top-level path, which ends the recursion in makeFolders():
// "/Orvel/PDFs" gives "/Orvel", and "/Orvel", with its slash at 0, gives "".
QString dropboxParent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

// Dropbox reports errors of an endpoint with status 409 and tells them apart by nested tags, here
// path and then not_found.
HttpAnswer dropboxNotFound()
{
    return dropboxError(409, QStringLiteral("path/not_found/.."),
        QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")},
            {QStringLiteral("path"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("not_found")}}}});
}

} // namespace

HttpAnswer dropboxError(int status, const QString& summary, const QJsonObject& error)
{
    return HttpAnswer::json(
        status, QJsonObject{{QStringLiteral("error_summary"), summary}, {QStringLiteral("error"), error}});
}

// Takes the client id from the provider's own build settings, so the two sides agree on it. The
// content handler captures this and uses the maps and lists of the class; _content is declared
// last, so it is built after them and destroyed before them.
TestDropboxServer::TestDropboxServer()
    : TestCloudService(TestOAuthClient{QStringLiteral("/oauth2/authorize"), QStringLiteral("/oauth2/token"),
        DropboxProvider::buildSettings().clientId, QString(),
        QStringLiteral("files.content.write files.content.read files.metadata.read"),
        {{QStringLiteral("token_access_type"), QStringLiteral("offline")}}})
    , _content([this](const HttpRequest& request) {
        // Sends content calls through served() as well, with the token check inside it, because
        // api() does its own check and is not involved on this host.
        return served(request, [this](const HttpRequest& r) {
            if (!authorized(r)) {
                return unauthorized();
            }
            return content(r);
        });
    })
{
}

CloudProviderSettings TestDropboxServer::settings(const QString& redirectUri) const
{
    CloudProviderSettings settings = pointed(DropboxProvider::buildSettings(), redirectUri);
    // The content host is a server of its own with its own address, so it has to be set apart from
    // the API base.
    settings.contentBase = contentBase();
    return settings;
}

// Empty input skips the loop and hashes no digests. mid() shortens the last block by itself, so a
// length that is no multiple of the block size needs no special case.
QString TestDropboxServer::contentHashOf(const QByteArray& bytes)
{
    QByteArray digests;
    for (qsizetype at = 0; at < bytes.size(); at += DropboxProvider::hashBlockSize) {
        digests += QCryptographicHash::hash(bytes.mid(at, DropboxProvider::hashBlockSize), QCryptographicHash::Sha256);
    }
    return QString::fromLatin1(QCryptographicHash::hash(digests, QCryptographicHash::Sha256).toHex());
}

// Returns null for an unknown path, but an entry marked deleted is still returned and callers must
// look at the flag. The pointer leads into the hash, so an insert or removal can make it invalid.
const TestDropboxServer::Entry* TestDropboxServer::entryAt(const QString& dropboxPath) const
{
    const auto found = entries.constFind(dropboxPath.toLower());
    return found == entries.cend() ? nullptr : &*found;
}

const TestDropboxServer::Entry* TestDropboxServer::lookup(const QString& pathOrId) const
{
    if (pathOrId.startsWith(QLatin1String("id:"))) {
        // The map is keyed by path, so an id has to be searched for entry by entry.
        for (const Entry& entry : entries) {
            if (entry.id == pathOrId) {
                return &entry;
            }
        }
        return nullptr;
    }
    return entryAt(pathOrId);
}

// Creates missing parents before the folder itself and stops at the first path that has an entry.
// With /Orvel present, "/Orvel/PDFs/Old" adds /Orvel/PDFs and then Old. An entry marked deleted
// also counts as present here.
void TestDropboxServer::makeFolders(const QString& path)
{
    if (path.isEmpty() || entryAt(path)) {
        return;
    }
    makeFolders(dropboxParent(path));
    entries.insert(path.toLower(), Entry{QStringLiteral("id:f%1").arg(++_ids), path, true});
}

// Gives the file a new id even when the path already has an entry, which it replaces. Files and
// folders draw on one counter, so their ids do not collide.
QString TestDropboxServer::place(const QString& dropboxPath, const QByteArray& bytes)
{
    makeFolders(dropboxParent(dropboxPath));
    const QString id = QStringLiteral("id:a%1").arg(++_ids);
    entries.insert(dropboxPath.toLower(), Entry{id, dropboxPath, false, false, bytes});
    return id;
}

QJsonObject TestDropboxServer::metadata(const Entry& entry, bool withTag) const
{
    QJsonObject json{{QStringLiteral("name"), entry.path.section(QLatin1Char('/'), -1)},
        {QStringLiteral("path_lower"), entry.path.toLower()}, {QStringLiteral("path_display"), entry.path}};
    if (withTag) {
        // Deleted is tested first, so a removed folder reports "deleted" and not "folder". The tag
        // is added for metadata lookups; upload, creation and download answers go out without it.
        json.insert(QStringLiteral(".tag"),
            entry.deleted      ? QStringLiteral("deleted")
                : entry.folder ? QStringLiteral("folder")
                               : QStringLiteral("file"));
    }
    // A deleted entry has no id, and a folder has neither size nor hash, so a reader must check
    // the tag before using these members.
    if (!entry.deleted) {
        json.insert(QStringLiteral("id"), entry.id);
    }
    if (!entry.folder && !entry.deleted) {
        json.insert(QStringLiteral("size"), double(entry.content.size()));
        json.insert(QStringLiteral("content_hash"), contentHashOf(entry.content));
        json.insert(QStringLiteral("rev"), QStringLiteral("015f0000000001"));
    }
    return json;
}

HttpAnswer TestDropboxServer::unauthorized() const
{
    return dropboxError(401, QStringLiteral("expired_access_token/.."),
        QJsonObject{{QStringLiteral(".tag"), QStringLiteral("expired_access_token")}});
}

HttpAnswer TestDropboxServer::api(const HttpRequest& request)
{
    if (!authorized(request)) {
        return unauthorized();
    }
    if (request.method != "POST" || !request.header("content-type").startsWith("application/json")) {
        return dropboxError(400, QStringLiteral("Bad request"), QJsonObject{});
    }
    const QJsonObject body = request.json();
    const QString path = body.value(QStringLiteral("path")).toString();
    if (request.path == QLatin1String("/2/files/create_folder_v2")) {
        // An absent autorename is refused too, since an undefined JSON value differs from false.
        if (body.value(QStringLiteral("autorename")) != QJsonValue(false) || !path.startsWith(QLatin1Char('/'))) {
            return dropboxError(400, QStringLiteral("Bad request"), QJsonObject{});
        }
        // A live file at the path conflicts just as a folder does; a deleted entry does not.
        if (const Entry* existing = entryAt(path); existing && !existing->deleted) {
            return dropboxError(409, QStringLiteral("path/conflict/folder/.."),
                QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")},
                    {QStringLiteral("path"),
                        QJsonObject{{QStringLiteral(".tag"), QStringLiteral("conflict")},
                            {QStringLiteral("conflict"),
                                QJsonObject{{QStringLiteral(".tag"), QStringLiteral("folder")}}}}}});
        }
        // Drops a leftover deleted entry first. makeFolders() would otherwise find it and return
        // without creating anything.
        entries.remove(path.toLower());
        makeFolders(path);
        // Looks the folder up again, because the entry did not exist before makeFolders() ran.
        return HttpAnswer::json(200, QJsonObject{{QStringLiteral("metadata"), metadata(*entryAt(path), false)}});
    }
    if (request.path == QLatin1String("/2/files/get_metadata")) {
        const Entry* entry = lookup(path);
        if (!entry) {
            return dropboxNotFound();
        }
        // Deleted entries and folders are answered with 200; telling them from files is left to
        // the client.
        return HttpAnswer::json(200, metadata(*entry, true));
    }
    return dropboxError(404, QStringLiteral("Unknown endpoint"), QJsonObject{});
}

HttpAnswer TestDropboxServer::commit(const QJsonObject& settings, const QByteArray& data)
{
    const QString path = settings.value(QStringLiteral("path")).toString();
    // The three options must be present with exactly these values, so a provider that drops one
    // fails its upload here.
    if (settings.value(QStringLiteral("mode")).toString() != QLatin1String("overwrite")
        || settings.value(QStringLiteral("autorename")) != QJsonValue(false)
        || settings.value(QStringLiteral("mute")) != QJsonValue(true)) {
        return dropboxError(400, QStringLiteral("Bad commit"), QJsonObject{});
    }
    const Entry* existing = entryAt(path);
    if (existing && !existing->deleted && !existing->folder) {
        // Replaces the bytes in place so that the id stays. place() would hand out a new one,
        // which suits a path that is free, deleted or a folder.
        entries[path.toLower()].content = data;
    } else {
        place(path, data);
    }
    return HttpAnswer::json(200, metadata(*entryAt(path), false));
}

HttpAnswer TestDropboxServer::content(const HttpRequest& request)
{
    const QByteArray arg = request.header("dropbox-api-arg");
    // Recorded before the checks, so a test can look at a header that gets refused.
    argHeaders << arg;
    for (const char c : arg) {
        // The cast matters where char is signed: byte 0xE9 would be -23 there and pass the
        // comparison.
        if (uchar(c) >= 127) {
            return dropboxError(400, QStringLiteral("Dropbox-API-Arg is not ASCII"), QJsonObject{});
        }
    }
    const QJsonObject argument = QJsonDocument::fromJson(arg).object();
    // Cuts off the leading "/2/", so "/2/files/upload" becomes "files/upload".
    const QString endpoint = request.path.mid(3);
    const QJsonObject cursor = argument.value(QStringLiteral("cursor")).toObject();
    // Calls without a cursor, such as a single upload or a session start, are recorded with offset
    // 0.
    contentCalls << Chunk{endpoint, qint64(cursor.value(QStringLiteral("offset")).toDouble()), request.body.size()};
    if (request.method != "POST") {
        return dropboxError(400, QStringLiteral("POST only"), QJsonObject{});
    }
    if (endpoint == QLatin1String("files/download")) {
        // Must stay ahead of the content type check below, which applies to the upload endpoints;
        // downloads are counted here if they carry the header.
        downloadsWithContentType += request.header("content-type").isEmpty() ? 0 : 1;
        const Entry* entry = lookup(argument.value(QStringLiteral("path")).toString());
        if (!entry || entry->folder || entry->deleted) {
            return dropboxNotFound();
        }
        HttpAnswer answer;
        answer.contentType = "application/octet-stream";
        answer.headers.append(
            {"Dropbox-API-Result", QJsonDocument(metadata(*entry, false)).toJson(QJsonDocument::Compact)});
        answer.body = entry->content;
        return answer;
    }
    if (request.header("content-type") != "application/octet-stream") {
        return dropboxError(400, QStringLiteral("Bad content type"), QJsonObject{});
    }
    if (endpoint == QLatin1String("files/upload")) {
        return commit(argument, request.body);
    }
    if (endpoint == QLatin1String("files/upload_session/start")) {
        const QString id = QStringLiteral("session%1").arg(_sessions.size() + 1);
        // The start already carries data, so the next offset is the length of this body and not 0.
        _sessions.insert(id, request.body);
        return HttpAnswer::json(200, QJsonObject{{QStringLiteral("session_id"), id}});
    }
    const QString sessionId = cursor.value(QStringLiteral("session_id")).toString();
    const auto session = _sessions.find(sessionId);
    if (session == _sessions.end()) {
        return dropboxError(
            409, QStringLiteral("not_found/.."), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("not_found")}});
    }
    const qint64 offset = qint64(cursor.value(QStringLiteral("offset")).toDouble());
    // The offset must equal the bytes held so far. After a start with 10 bytes the next call has
    // to say 10; a repeated or skipped chunk gets a 409 with the right offset.
    if (offset != session->size()) {
        return dropboxError(409, QStringLiteral("incorrect_offset/.."),
            QJsonObject{{QStringLiteral(".tag"), QStringLiteral("incorrect_offset")},
                {QStringLiteral("correct_offset"), double(session->size())}});
    }
    // Appends before the endpoint is told apart, so the finish call can bring the last bytes of
    // the file.
    session->append(request.body);
    if (endpoint == QLatin1String("files/upload_session/append_v2")) {
        HttpAnswer answer;
        answer.body = "null";
        return answer;
    }
    if (endpoint == QLatin1String("files/upload_session/finish")) {
        // Copies the bytes out first, since erasing the session ends the life of what the iterator
        // points to.
        const QByteArray data = *session;
        _sessions.erase(session);
        return commit(argument.value(QStringLiteral("commit")).toObject(), data);
    }
    return dropboxError(404, QStringLiteral("Unknown endpoint"), QJsonObject{});
}

} // namespace orvel::testing
