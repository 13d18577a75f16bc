/*
 * Plays Graph's side of a drive against an in-memory table of items linked by parent id. Requests
 * with a token come in through api(), which finds an item by walking names down from the root or
 * by its id, and answers with its JSON. Upload sessions and download redirects handed out there
 * point at a second server, whose requests go to foreign(). Both servers work on the same item and
 * session tables, so a chunked upload collected on the foreign side ends in the same store() as a
 * simple one. Tests steer failures and read counters through the public fields.
 */
#include "graph_test_server.h"

#include "services/cloud/one_drive_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <array>

namespace orvel::testing {

namespace {

const QString graphApprootPath = QStringLiteral("/v1.0/me/drive/special/approot");
const QString graphItemsPath = QStringLiteral("/v1.0/me/drive/items/");

// Splits before decoding, so an encoded slash stays inside its name: "a%2Fb/c" gives "a/b" and
// "c". Empty parts are dropped, so doubled or trailing slashes add no segment.
QStringList graphDecodedSegments(const QString& encoded)
{
    QStringList segments;
    for (const QString& part : encoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        segments << QUrl::fromPercentEncoding(part.toUtf8());
    }
    return segments;
}

} // namespace

HttpAnswer graphError(int status, const QString& code, const QString& message)
{
    return HttpAnswer::json(status,
        QJsonObject{{QStringLiteral("error"),
            QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

// The client id comes from the provider's own settings, so both sides agree on it. The foreign
// server's handler captures this and uses items and _sessions; _foreign is declared after them and
// is therefore destroyed before them.
TestGraphServer::TestGraphServer()
    : TestCloudService(TestOAuthClient{QStringLiteral("/common/oauth2/v2.0/authorize"),
        QStringLiteral("/common/oauth2/v2.0/token"), OneDriveProvider::buildSettings().clientId, QString(),
        QStringLiteral("Files.ReadWrite.AppFolder offline_access"), {}})
    , _foreign([this](const HttpRequest& request) {
        return served(request, [this](const HttpRequest& r) { return foreign(r); });
    })
{
    // Path walks start at this entry and dereference it unchecked, so it must stay in items. Its
    // empty parent id keeps it from turning up as a child of another item.
    items.insert(QString::fromLatin1(rootId), Item{QString::fromLatin1(rootId), QStringLiteral("Orvel app"), {}, true});
}

CloudProviderSettings TestGraphServer::settings(const QString& redirectUri) const
{
    return pointed(OneDriveProvider::buildSettings(), redirectUri);
}

QString TestGraphServer::quickXorHashOf(const QByteArray& bytes)
{
    // The hash is a ring of 160 bits. Byte k is XORed in starting at bit 11 * k mod 160, lowest
    // bit first. Byte 14 starts at 154, so its top two bits wrap round to bits 0 and 1; byte 15
    // starts at 165 - 160 = 5.
    std::array<bool, 160> bits{};
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const int start = int((qint64(k) * 11) % 160);
        const unsigned value = std::uint8_t(bytes.at(k));
        for (int b = 0; b < 8; ++b) {
            if ((value >> b) & 1u) {
                bits[size_t((start + b) % 160)] ^= true;
            }
        }
    }
    // Packs the ring with the lowest bit first in each byte: bit 154 becomes bit 2 of byte 19.
    QByteArray out(20, '\0');
    for (int i = 0; i < 160; ++i) {
        if (bits[size_t(i)]) {
            out[i / 8] = char(out.at(i / 8) | (1 << (i % 8)));
        }
    }
    // The length goes into the last eight bytes, low byte first, by XOR so that the data bits
    // there still count. A length of 300 (0x012C) changes byte 12 by 0x2C and byte 13 by 0x01.
    const quint64 length = quint64(bytes.size());
    for (int i = 0; i < 8; ++i) {
        out[12 + i] = char(out.at(12 + i) ^ char((length >> (8 * i)) & 0xFF));
    }
    return QString::fromLatin1(out.toBase64());
}

// Files and folders draw on one counter that is not reset, so an id is not given out twice:
// 01ITEM1, then 01ITEM2.
QString TestGraphServer::newId()
{
    return QStringLiteral("01ITEM%1").arg(++_ids);
}

// Scans all items, since they are keyed by id alone. Names match without regard to case, and
// deleted items are passed over, so their names can be taken again. The pointer leads into items
// and must not be kept across an insert, which may move the entries.
const TestGraphServer::Item* TestGraphServer::childOf(const QString& parentId, const QString& name) const
{
    for (const Item& item : items) {
        if (item.parentId == parentId && !item.deleted && item.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// Goes down one name at a time and gives up at the first that is missing. An empty list gives the
// root itself.
const TestGraphServer::Item* TestGraphServer::itemBySegments(const QStringList& segments) const
{
    const Item* at = &*items.constFind(QString::fromLatin1(rootId));
    for (const QString& segment : segments) {
        at = childOf(at->id, segment);
        if (!at) {
            return nullptr;
        }
    }
    return at;
}

// Takes a plain path, not a percent-encoded one; an empty path or "/" gives the root.
const TestGraphServer::Item* TestGraphServer::itemAt(const QString& path) const
{
    return itemBySegments(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

// Builds missing folders first because store() refuses a path whose parent does not exist. For
// "a/b/c.txt" it makes a and b, then stores c.txt. The path needs at least one segment, and
// ancestors that already exist must be folders, or there is no item to take the id from. Placing
// over an existing file keeps its id.
QString TestGraphServer::place(const QString& path, const QByteArray& content)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString parent = QString::fromLatin1(rootId);
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const Item* folder = childOf(parent, segments.at(i));
        if (!folder) {
            const QString id = newId();
            items.insert(id, Item{id, segments.at(i), parent, true});
            folder = &items[id];
        }
        // Copies the id out, as the folder pointer may not outlive the next round's insert.
        parent = folder->id;
    }
    store(segments, content);
    return itemAt(path)->id;
}

// An item carries either the folder or the file facet, which is how a client tells them apart. The
// child count is a fixed 0 and is not counted from items. The deleted facet comes on top of either
// one.
QJsonObject TestGraphServer::itemJson(const Item& item, bool withHash) const
{
    QJsonObject json{{QStringLiteral("id"), item.id}, {QStringLiteral("name"), item.name},
        {QStringLiteral("size"), double(item.content.size())}};
    if (item.folder) {
        json.insert(QStringLiteral("folder"), QJsonObject{{QStringLiteral("childCount"), 0}});
    } else {
        QJsonObject file{{QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")}};
        if (withHash) {
            file.insert(
                QStringLiteral("hashes"), QJsonObject{{QStringLiteral("quickXorHash"), quickXorHashOf(item.content)}});
        }
        json.insert(QStringLiteral("file"), file);
    }
    if (item.deleted) {
        json.insert(QStringLiteral("deleted"), QJsonObject{{QStringLiteral("state"), QStringLiteral("deleted")}});
    }
    return json;
}

HttpAnswer TestGraphServer::itemAnswer(int status, const Item& item, bool withHash) const
{
    return HttpAnswer::json(status, itemJson(item, withHash));
}

HttpAnswer TestGraphServer::unauthorized() const
{
    return graphError(401, QStringLiteral("InvalidAuthenticationToken"),
        QStringLiteral("Access token has expired or is not yet valid."));
}

// The parent id is taken as given, so callers look the parent up first. An existing child of that
// name, file or folder and in whatever case, gives 409: "docs" clashes with "Docs".
HttpAnswer TestGraphServer::createFolder(const QString& parentId, const HttpRequest& request)
{
    const QJsonObject body = request.json();
    // A body that leaves the conflict behaviour out is refused like one with another value, so a
    // caller cannot rely on a default.
    if (!request.header("content-type").startsWith("application/json")
        || !body.value(QStringLiteral("folder")).isObject()
        || body.value(QStringLiteral("@microsoft.graph.conflictBehavior")).toString() != QLatin1String("fail")) {
        return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid request"));
    }
    const QString name = body.value(QStringLiteral("name")).toString();
    if (childOf(parentId, name)) {
        return graphError(409, QStringLiteral("nameAlreadyExists"), QStringLiteral("Name already exists"));
    }
    const QString id = newId();
    items.insert(id, Item{id, name, parentId, true});
    return itemAnswer(201, items.value(id));
}

// Shared end of simple uploads, finished sessions and place(). It makes no folders: a missing
// parent is a 404. The path must not be empty, since its last segment is the file's name.
HttpAnswer TestGraphServer::store(const QStringList& path, const QByteArray& content)
{
    const Item* parent = itemBySegments(path.mid(0, path.size() - 1));
    if (!parent || !parent->folder) {
        return graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("The resource could not be found."));
    }
    // Overwriting answers 200 and keeps the id and the stored spelling of the name; a new file
    // answers 201. The lookup gives a const pointer, so the entry is fetched again by id to be
    // written.
    if (const Item* existing = childOf(parent->id, path.last())) {
        Item& item = items[existing->id];
        item.content = content;
        return itemAnswer(200, item, hashesOnUpload);
    }
    const QString id = newId();
    items.insert(id, Item{id, path.last(), parent->id, false, false, content});
    return itemAnswer(201, items.value(id), hashesOnUpload);
}

HttpAnswer TestGraphServer::api(const HttpRequest& request)
{
    // Comes before routing, so a request without a valid token gets 401 even for a path that does
    // not exist.
    if (!authorized(request)) {
        return unauthorized();
    }
    const HttpAnswer notFound
        = graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("The resource could not be found."));
    if (request.path == graphApprootPath + QStringLiteral("/children") && request.method == "POST") {
        return createFolder(QString::fromLatin1(rootId), request);
    }
    if (request.path.startsWith(graphApprootPath + QStringLiteral(":/"))) {
        // Skips the ":/" and cuts at the next colon. "approot:/a/b.txt:/content" leaves
        // "a/b.txt:/content", which gives the segments a and b.txt and the suffix "/content". A
        // colon inside a name must arrive encoded, or it would end the path early.
        const QString rest = request.path.mid(graphApprootPath.size() + 2);
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            return notFound;
        }
        const QStringList segments = graphDecodedSegments(rest.left(colon));
        const QString suffix = rest.mid(colon + 1);
        if (suffix.isEmpty() && request.method == "GET") {
            const Item* item = itemBySegments(segments);
            return item ? itemAnswer(200, *item) : notFound;
        }
        if (suffix == QLatin1String("/children") && request.method == "POST") {
            const Item* parent = itemBySegments(segments);
            return parent ? createFolder(parent->id, request) : notFound;
        }
        if (suffix == QLatin1String("/content") && request.method == "PUT") {
            // The whole query is compared, so a missing behaviour or an extra parameter is refused
            // as well.
            if (request.query != QLatin1String("@microsoft.graph.conflictBehavior=replace")) {
                return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Conflict behaviour"));
            }
            return store(segments, request.body);
        }
        if (suffix == QLatin1String("/createUploadSession") && request.method == "POST") {
            const QJsonObject item = request.json().value(QStringLiteral("item")).toObject();
            if (item.value(QStringLiteral("@microsoft.graph.conflictBehavior")).toString()
                != QLatin1String("replace")) {
                return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Conflict behaviour"));
            }
            // Opening a session puts nothing into items; the file appears when its last chunk
            // arrives. A missing parent folder therefore shows up then and not here.
            const QString id = QStringLiteral("s%1").arg(_sessions.size() + 1);
            _sessions.insert(id, Session{segments, {}});
            return HttpAnswer::json(200,
                QJsonObject{
                    {QStringLiteral("uploadUrl"),
                        foreignBase() + QStringLiteral("/up/") + id + QStringLiteral("?tempauth=session-secret")},
                    {QStringLiteral("expirationDateTime"), QStringLiteral("2030-01-01T00:00:00Z")}});
        }
        return notFound;
    }
    if (request.path.startsWith(graphItemsPath)) {
        const QString rest = request.path.mid(graphItemsPath.size());
        // "01ITEM3/content" splits into the id 01ITEM3 and the suffix "/content"; without a slash
        // the suffix stays empty.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString id = QUrl::fromPercentEncoding((slash < 0 ? rest : rest.left(slash)).toUtf8());
        const QString suffix = slash < 0 ? QString() : rest.mid(slash);
        // Unlike a path lookup this also finds deleted items, so a GET by id answers 200 with the
        // deleted facet. Their content is refused below with 404.
        const auto found = items.constFind(id);
        if (found == items.cend()) {
            return notFound;
        }
        if (suffix.isEmpty() && request.method == "GET") {
            return itemAnswer(200, *found);
        }
        if (suffix == QLatin1String("/content") && request.method == "GET" && !found->folder && !found->deleted) {
            HttpAnswer redirect;
            redirect.status = 302;
            redirect.contentType.clear();
            // The address lies on the other origin, so a client that carries its token along the
            // redirect shows up in downloadsWithToken.
            redirect.headers.append({"Location", (foreignBase() + QStringLiteral("/dl/") + id).toUtf8()});
            return redirect;
        }
    }
    return notFound;
}

// Tokens are counted here but not required. An upload is let in by the session id and the tempauth
// query instead.
HttpAnswer TestGraphServer::foreign(const HttpRequest& request)
{
    if (request.path.startsWith(QLatin1String("/dl/")) && request.method == "GET") {
        // Counted before the lookup, so a download that ends in 404 is included.
        ++downloads;
        downloadsWithToken += request.header("authorization").isEmpty() ? 0 : 1;
        const auto found = items.constFind(request.path.mid(4));
        if (found == items.cend()) {
            return graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("Gone"));
        }
        HttpAnswer answer;
        answer.contentType = "application/octet-stream";
        answer.body = found->content;
        // Stays in force for later downloads too, until the test resets it.
        if (cutDownloadAt) {
            answer.cutAfter = *cutDownloadAt;
        }
        return answer;
    }
    if (request.path.startsWith(QLatin1String("/up/")) && request.method == "PUT") {
        const QString range = QString::fromLatin1(request.header("content-range"));
        // Recorded before any check, so refused attempts appear in the list as well as accepted
        // ones.
        chunkRanges << range;
        chunksWithToken += request.header("authorization").isEmpty() ? 0 : 1;
        // Uses up one status per attempt and leaves the session untouched, so the same chunk can
        // be sent again afterwards.
        if (!chunkFailures.isEmpty()) {
            return graphError(
                chunkFailures.takeFirst(), QStringLiteral("serviceNotAvailable"), QStringLiteral("Try again later"));
        }
        const auto session = _sessions.find(request.path.mid(4));
        static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
        const QRegularExpressionMatch match = pattern.match(range);
        if (session == _sessions.end() || !match.hasMatch()
            || request.query != QLatin1String("tempauth=session-secret")) {
            return graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("No such session"));
        }
        const qint64 first = match.captured(1).toLongLong();
        const qint64 last = match.captured(2).toLongLong();
        const qint64 total = match.captured(3).toLongLong();
        // Chunks must follow on without gap or overlap, and the range must fit the body. With 10
        // bytes held, "bytes 10-19/25" needs a 10-byte body and passes; sending it again gives
        // 416, since 20 bytes are then held.
        if (first != session->data.size() || last - first + 1 != request.body.size() || last >= total) {
            return graphError(416, QStringLiteral("invalidRange"), QStringLiteral("Wrong range"));
        }
        session->data += request.body;
        // Still short of the total, so the answer names the next byte wanted: "20-" after 20 of 25
        // bytes.
        if (session->data.size() < total) {
            return HttpAnswer::json(202,
                QJsonObject{{QStringLiteral("expirationDateTime"), QStringLiteral("2030-01-01T00:00:00Z")},
                    {QStringLiteral("nextExpectedRanges"),
                        QJsonArray{QStringLiteral("%1-").arg(session->data.size())}}});
        }
        // Copied out because erasing the entry ends the iterator's life. The session is gone even
        // if store() then fails.
        const Session done = *session;
        _sessions.erase(session);
        return store(done.path, done.data);
    }
    return graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("Nothing here"));
}

} // namespace orvel::testing
