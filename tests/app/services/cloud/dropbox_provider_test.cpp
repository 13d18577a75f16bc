// Dropbox against the local API and content hosts: folders, single and
// session uploads checked by the content hash, metadata and downloads.
#include "services/cloud/dropbox_provider.h"

#include "cloud_fixture.h"
#include "core/file_system_error.h"
#include "dropbox_test_server.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Signs in before the test body starts, so a test can call the provider straight away. The
// server's request log may then hold sign-in traffic already, which is why tests filter it by path
// or read the server's narrower lists.
class DropboxProviderTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the
        // sign-in below would still run on a fixture that was not fully set up.
        if (IsSkipped()) {
            return;
        }
        provider = std::make_unique<DropboxProvider>(tokens.get(), dropbox.settings(redirect), browser.launcher());
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // with a provider that is not signed in.
        ASSERT_TRUE(runTask(provider->connect()));
    }

    // Counts requests sent, refused ones included: a 409 for a folder that exists raises the
    // number just as a creation does.
    int creates() const { return dropbox.count("POST", QStringLiteral("/2/files/create_folder_v2")); }

    // Members are destroyed in reverse order, so the provider goes before the server whose
    // addresses it was given.
    TestDropboxServer dropbox;
    std::unique_ptr<DropboxProvider> provider;
};

// Appends bytes of the pattern to the file until it holds size bytes.
void growFile(const QString& file, qint64 size)
{
    QFile out(file);
    // ReadWrite without Truncate keeps the bytes already there, which lets a test grow a file from
    // the limit to limit + 1 by writing one byte. ASSERT leaves just this helper when it fails;
    // the calling test carries on.
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    // Opening puts the position at 0, so without the seek a file that already holds data would be
    // overwritten from its start.
    out.seek(out.size());
    while (out.size() < size) {
        // Holds at most 4 MiB in memory at a time. The last block is cut to what is still missing,
        // so the loop ends at exactly size bytes.
        const QByteArray block
            = patternBytes(std::min<qint64>(size - out.size(), 4 * 1024 * 1024), quint32(out.size()));
        ASSERT_EQ(out.write(block), block.size());
    }
}

} // namespace

// The argument travels in an HTTP header, and the test server refuses header bytes of 127 and
// above, so such characters must leave as JSON escapes. The comparison is byte for byte, which
// also fixes lower-case hex digits.
TEST(DropboxArgHeader, WritesEverythingFrom127UpAsEscapes)
{
    struct Case {
        QString path;
        QByteArray header;
    };
    // The paths hold the real characters; the raw literals beside them hold a backslash, a u and
    // four hex digits. U+1F600 lies above U+FFFF and needs a surrogate pair: 0x1F600 - 0x10000 =
    // 0xF600, whose upper ten bits 0x3D give d83d and lower ten bits 0x200 give de00.
    const Case cases[] = {
        {QStringLiteral("/Orvel/plain.pdf"), R"({"path":"/Orvel/plain.pdf"})"},
        {QStringLiteral("/Orvel/r\u00e9sum\u00e9.pdf"), R"({"path":"/Orvel/r\u00e9sum\u00e9.pdf"})"},
        {QStringLiteral("/Orvel/del\u007f.pdf"), R"({"path":"/Orvel/del\u007f.pdf"})"},
        {QStringLiteral("/Orvel/\U0001F600.pdf"), R"({"path":"/Orvel/\ud83d\ude00.pdf"})"},
        {QStringLiteral("/Orvel/\u4e2d\u6587.pdf"), R"({"path":"/Orvel/\u4e2d\u6587.pdf"})"},
    };
    for (const Case& c : cases) {
        const QByteArray header
            = DropboxProvider::argHeader(OrderedJson::object({{QStringLiteral("path"), OrderedJson::string(c.path)}}));
        EXPECT_EQ(header, c.header) << c.header.constData();
        // Any JSON reader gets the text back.
        EXPECT_EQ(QJsonDocument::fromJson(header).object().value(QStringLiteral("path")).toString(), c.path);
    }
}

class DropboxContentHash : public TempDirTest { };

// The hash is SHA-256 over the joined SHA-256 digests of the blocks, so the cases sit around block
// borders. An empty file has no blocks and therefore gives the SHA-256 of no bytes at all.
TEST_F(DropboxContentHash, HashesTheDigestsOfFourMegabyteBlocks)
{
    const QString file = path(QStringLiteral("f.bin"));
    writeBytes(file, QByteArray());
    EXPECT_EQ(DropboxProvider::contentHashSync(file),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    const qint64 block = DropboxProvider::hashBlockSize;
    // A file of exactly one block must give one digest, hashed once more. Counting an empty second
    // block would add 32 bytes to the outer input and change the result.
    const QByteArray one = patternBytes(block, 3);
    writeBytes(file, one);
    EXPECT_EQ(DropboxProvider::contentHashSync(file),
        QString::fromLatin1(QCryptographicHash::hash(
            QCryptographicHash::hash(one, QCryptographicHash::Sha256), QCryptographicHash::Sha256)
                                .toHex()));
    // The sizes cover a short single block, a block one byte short, a second block of one byte,
    // and four blocks with 12345 bytes in the last.
    for (const qint64 size : {qint64(1), block - 1, block + 1, 3 * block + 12345}) {
        const QByteArray bytes = patternBytes(size, quint32(size));
        writeBytes(file, bytes);
        EXPECT_EQ(DropboxProvider::contentHashSync(file), TestDropboxServer::contentHashOf(bytes)) << size;
    }
    // An unreadable file must throw; returning the empty file's hash would make it look like real
    // content.
    EXPECT_THROW(DropboxProvider::contentHashSync(path(QStringLiteral("missing"))), FileSystemError);
}

TEST_F(DropboxProviderTest, EnsureFolderCreatesEachPrefixOnceForTheProvidersLife)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    // One request for /Orvel and one for /Orvel/PDFs, parent first.
    EXPECT_EQ(creates(), 2);
    QStringList paths;
    for (const HttpRequest& r : dropbox.requests) {
        if (r.path == QLatin1String("/2/files/create_folder_v2")) {
            paths << QString::fromUtf8(r.body);
        }
    }
    // Compares the raw bodies, so member order and spacing count as well as the values.
    EXPECT_EQ(paths,
        (QStringList{QStringLiteral("{\"path\":\"/Orvel\",\"autorename\":false}"),
            QStringLiteral("{\"path\":\"/Orvel/PDFs\",\"autorename\":false}")}));
    ASSERT_TRUE(dropbox.entryAt(QStringLiteral("/Orvel/PDFs")));

    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    runTask(provider->disconnect());
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs"))); // nothing is sent, so no sign-in is needed
    EXPECT_EQ(creates(), 2);

    // Existing folders answer 409 with "conflict": success.
    ASSERT_TRUE(runTask(provider->connect()));
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs/Old")));
    // Both parents are remembered, so Old alone is requested: 2 + 1 = 3.
    EXPECT_EQ(creates(), 3);
    // A second provider starts with no remembered folders but shares the token store, so restore()
    // signs it in. It asks for three prefixes that exist, gets 409 three times and succeeds: 3 + 3
    // = 6.
    DropboxProvider fresh(tokens.get(), dropbox.settings(redirect), browser.launcher());
    ASSERT_TRUE(runTask(fresh.restore()));
    runTask(fresh.ensureFolder(QStringLiteral("Orvel/PDFs/Old")));
    EXPECT_EQ(creates(), 6);

    // Any other 409 is a failure.
    dropbox.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        return r.path == QLatin1String("/2/files/create_folder_v2")
            ? std::optional<HttpAnswer>(dropboxError(409, QStringLiteral("path/insufficient_space/.."), {}))
            : std::nullopt;
    };
    // This provider already knows Orvel, so the refused request is the one for /Orvel/New.
    EXPECT_EQ(failureOf<CloudRequestException>(fresh.ensureFolder(QStringLiteral("Orvel/New"))).status(), 409);
}

TEST_F(DropboxProviderTest, A50MegabyteFileGoesUpInOneStreamedRequestAndComesBackWhole)
{
    const QByteArray bytes = patternBytes(50 * 1000 * 1000, 9);
    const QString file = path(QStringLiteral("big.bin"));
    writeBytes(file, bytes);
    runTask(provider->ensureFolder(QStringLiteral("Orvel")));
    const CloudFileInfo info = runTask(provider->upload(file, QStringLiteral("Orvel/big.bin")), 300000);
    EXPECT_EQ(info.size, bytes.size());
    EXPECT_EQ(info.checksum, TestDropboxServer::contentHashOf(bytes));
    EXPECT_EQ(info.checksum, runTask(provider->checksumOf(file), 300000));
    // 50,000,000 bytes stay under singleUploadLimit, so no upload session is opened.
    ASSERT_EQ(dropbox.contentCalls.size(), 1);
    EXPECT_EQ(dropbox.contentCalls.at(0).endpoint, QStringLiteral("files/upload"));
    EXPECT_EQ(dropbox.argHeaders.last(),
        QByteArray(R"({"path":"/Orvel/big.bin","mode":"overwrite","autorename":false,"mute":true})"));

    // Lookup by path, lookup by id and the upload's own answer must agree in full, since callers
    // may compare infos from different calls.
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/big.bin"))), info);
    EXPECT_EQ(runTask(provider->stat(info.id)), info);
    const QString back = path(QStringLiteral("back.bin"));
    runTask(provider->download(info.id, back), 300000);
    EXPECT_EQ(runTask(provider->checksumOf(back), 300000), info.checksum);
    EXPECT_EQ(QFileInfo(back).size(), bytes.size());
    EXPECT_EQ(dropbox.downloadsWithContentType, 0);
    // The download names the file by its id, which is also accepted where Dropbox expects a path.
    EXPECT_EQ(dropbox.argHeaders.last(), QStringLiteral("{\"path\":\"%1\"}").arg(info.id).toUtf8());

    // Overwriting keeps the file's id and makes no renamed copy.
    writeBytes(file, "small now");
    const CloudFileInfo again = runTask(provider->upload(file, QStringLiteral("Orvel/big.bin")));
    EXPECT_EQ(again.id, info.id);
    EXPECT_EQ(again.size, 9);
    // The two entries are the folder /Orvel and the file; a renamed copy would make three.
    EXPECT_EQ(dropbox.entries.size(), 2);
}

// The limit itself still goes up in one request and one byte more switches to a session. The sizes
// checked below add up to 18 chunks of 8 MiB plus 6 MiB and 1 byte, which is 150 MiB + 1.
TEST_F(DropboxProviderTest, AFileOverTheLimitGoesUpInEightMegabyteSessionChunks)
{
    const QString file = path(QStringLiteral("huge.bin"));
    const qint64 limit = DropboxProvider::singleUploadLimit;
    growFile(file, limit);
    const CloudFileInfo single = runTask(provider->upload(file, QStringLiteral("huge.bin")), 600000);
    ASSERT_EQ(dropbox.contentCalls.size(), 1);
    EXPECT_EQ(dropbox.contentCalls.at(0).endpoint, QStringLiteral("files/upload"));
    EXPECT_EQ(single.size, limit);

    growFile(file, limit + 1);
    // Clears the single upload's record so that the indexes below start at the session's first
    // call.
    dropbox.contentCalls.clear();
    const CloudFileInfo session = runTask(provider->upload(file, QStringLiteral("huge.bin")), 600000);
    const qint64 chunk = DropboxProvider::chunkSize;
    // The start carries chunk 0, the appends carry chunks 1 to 17 and the finish carries the rest:
    // 1 + 17 + 1 = 19 calls.
    ASSERT_EQ(dropbox.contentCalls.size(), 19);
    EXPECT_EQ(dropbox.contentCalls.at(0).endpoint, QStringLiteral("files/upload_session/start"));
    EXPECT_EQ(dropbox.contentCalls.at(0).size, chunk);
    for (int i = 1; i <= 17; ++i) {
        EXPECT_EQ(dropbox.contentCalls.at(i).endpoint, QStringLiteral("files/upload_session/append_v2")) << i;
        // An append's offset is the number of bytes sent before it; the server refuses another
        // value.
        EXPECT_EQ(dropbox.contentCalls.at(i).offset, i * chunk) << i;
        EXPECT_EQ(dropbox.contentCalls.at(i).size, chunk) << i;
    }
    EXPECT_EQ(dropbox.contentCalls.at(18).endpoint, QStringLiteral("files/upload_session/finish"));
    EXPECT_EQ(dropbox.contentCalls.at(18).offset, 18 * chunk);
    EXPECT_EQ(dropbox.contentCalls.at(18).size, 6 * 1024 * 1024 + 1);
    EXPECT_EQ(session.id, single.id);
    EXPECT_EQ(session.size, limit + 1);
    EXPECT_EQ(session.checksum, runTask(provider->checksumOf(file), 300000));
    // Hashes what the server put together from the chunks, so a lost or swapped chunk would show
    // here.
    EXPECT_EQ(
        session.checksum, TestDropboxServer::contentHashOf(dropbox.entryAt(QStringLiteral("/huge.bin"))->content));
}

TEST_F(DropboxProviderTest, ASessionStartWithoutIdEndsTheUploadAtOnce)
{
    const QString file = path(QStringLiteral("huge.bin"));
    growFile(file, DropboxProvider::singleUploadLimit + 1);
    // The answer has status 200 but a number where the id string belongs, so success must be
    // judged by the id as well as the status.
    dropbox.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        return r.path.endsWith(QLatin1String("upload_session/start"))
            ? std::optional<HttpAnswer>(HttpAnswer::json(200, QJsonObject{{QStringLiteral("session_id"), 7}}))
            : std::nullopt;
    };
    EXPECT_THROW(runTask(provider->upload(file, QStringLiteral("huge.bin")), 300000), CloudRequestException);
    // One start and nothing after it: the upload is neither repeated nor continued without an id.
    EXPECT_EQ(dropbox.count("POST", QStringLiteral("/2/files/upload_session/start")), 1);
    EXPECT_EQ(dropbox.count("POST", QStringLiteral("/2/files/upload_session/append_v2")), 0);
    EXPECT_EQ(dropbox.count("POST", QStringLiteral("/2/files/upload_session/finish")), 0);
}

TEST_F(DropboxProviderTest, MetadataOfFoldersDeletedAndMissingEntriesIsNone)
{
    const QString id = dropbox.place(QStringLiteral("/Orvel/a.pdf"), "abc");
    const CloudFileInfo expected{id, 3, TestDropboxServer::contentHashOf("abc"), true};
    EXPECT_EQ(runTask(provider->stat(id)), expected);
    // The path differs from the stored one in case alone and must still find the same file.
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("orvel/A.PDF"))), expected);
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel"))), std::nullopt);
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/none.pdf"))), std::nullopt);
    // The key has to be lower case. A deleted entry is answered with 200 and the tag "deleted",
    // whereas a missing one gets a 409, so the two reach "none" by different ways.
    dropbox.entries[QStringLiteral("/orvel/a.pdf")].deleted = true;
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/a.pdf"))), std::nullopt);
    dropbox.intercept = [](const HttpRequest&) -> std::optional<HttpAnswer> {
        return dropboxError(400, QStringLiteral("Error in call to API function"), {});
    };
    // Other errors must throw, since "none" would tell the caller that the file does not exist.
    EXPECT_EQ(failureOf<CloudRequestException>(provider->stat(id)).status(), 400);
    // Throttling reaches the caller with its status and Dropbox's reason.
    dropbox.intercept = [](const HttpRequest&) -> std::optional<HttpAnswer> {
        HttpAnswer busy = dropboxError(429, QStringLiteral("too_many_requests/.."),
            QJsonObject{
                {QStringLiteral("reason"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("too_many_requests")}}},
                {QStringLiteral("retry_after"), 30}});
        busy.headers.append(QPair<QByteArray, QByteArray>("Retry-After", "30"));
        return busy;
    };
    const CloudRequestException throttled = failureOf<CloudRequestException>(provider->stat(id));
    EXPECT_EQ(throttled.status(), 429);
    EXPECT_TRUE(throttled.body().contains(QLatin1String("too_many_requests")));
}
