// OneDrive against the local Graph service: folders in the application
// folder, simple and chunked uploads checked by QuickXorHash, reads, and
// downloads through Graph's redirect.
#include "services/cloud/one_drive_provider.h"

#include "cloud_fixture.h"
#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "graph_test_server.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

// Starts each test with a provider already signed in to the local service. The graph member is
// declared before the provider, so the provider is destroyed first and does not outlive the
// service it was set up with.
class OneDriveProviderTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be noticed
        // here; otherwise the provider would be built on a fixture whose setup stopped early.
        if (IsSkipped()) {
            return;
        }
        provider = std::make_unique<OneDriveProvider>(tokens.get(), graph.settings(redirect), browser.launcher());
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // provider that failed to connect.
        ASSERT_TRUE(runTask(provider->connect()));
    }

    // Counts folder creations over the whole test, both directly under the application folder and
    // below a named one, since both addresses end in /children. The number is cumulative, so later
    // expectations include earlier calls.
    int folderPosts() const
    {
        int n = 0;
        for (const HttpRequest& r : graph.requests) {
            n += r.method == "POST" && r.path.endsWith(QLatin1String("/children")) ? 1 : 0;
        }
        return n;
    }

    // Uploads size bytes to remote and checks the answer against the local
    // file's checksum and the stored content.
    CloudFileInfo uploadChecked(qint64 size, const QString& remote, quint32 seed = 1)
    {
        const QByteArray bytes = patternBytes(size, seed);
        const QString file = path(QStringLiteral("upload.bin"));
        writeBytes(file, bytes);
        const CloudFileInfo info = runTask(provider->upload(file, remote), 300000);
        EXPECT_EQ(info.size, size);
        // The checksum from the upload answer is compared with the provider's own reading of the
        // local file and with the service's separate rendering of the hash, so an error shared by
        // upload and checksumOf would still show.
        EXPECT_EQ(info.checksum, runTask(provider->checksumOf(file), 300000));
        EXPECT_EQ(info.checksum, TestGraphServer::quickXorHashOf(bytes));
        EXPECT_TRUE(info.settled);
        // The null check comes first, so a file that never arrived fails the expectation instead
        // of crashing the test. The id is compared too, because later reads and downloads go by
        // it.
        const TestGraphServer::Item* item = graph.itemAt(remote);
        EXPECT_TRUE(item && item->content == bytes && item->id == info.id);
        return info;
    }

    TestGraphServer graph;
    std::unique_ptr<OneDriveProvider> provider;
};

} // namespace

TEST_F(OneDriveProviderTest, EnsureFolderCreatesEachFolderOnceUntilSignOut)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    // One request per path segment: Orvel in the application folder, then PDFs inside Orvel.
    EXPECT_EQ(folderPosts(), 2);
    EXPECT_EQ(graph.count("POST", QStringLiteral("/v1.0/me/drive/special/approot/children")), 1);
    EXPECT_EQ(graph.count("POST", QStringLiteral("/v1.0/me/drive/special/approot:/Orvel:/children")), 1);
    ASSERT_TRUE(graph.itemAt(QStringLiteral("Orvel/PDFs")));
    EXPECT_TRUE(graph.itemAt(QStringLiteral("Orvel/PDFs"))->folder);

    // Leading, doubled and trailing slashes name the same two folders, so the provider must
    // recognise them as already made and the count stays at 2.
    runTask(provider->ensureFolder(QStringLiteral("/Orvel//PDFs/")));
    EXPECT_EQ(folderPosts(), 2);

    // After a sign-out the folders are asked for again; existing ones (409)
    // are no failure.
    runTask(provider->disconnect());
    ASSERT_TRUE(runTask(provider->connect()));
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    // Two requests from before the sign-out and two after it. Signing out has to drop what the
    // provider remembers, as the next account may not have these folders.
    EXPECT_EQ(folderPosts(), 4);
    EXPECT_EQ(graph.items.size(), 3); // the app folder and the two

    // Another failure is one.
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        // An interceptor that returns nullopt leaves the request to the service's normal handling,
        // so only folder creation fails here.
        return r.path.endsWith(QLatin1String("/children"))
            ? std::optional<HttpAnswer>(graphError(507, QStringLiteral("quotaLimitReached"), QStringLiteral("Full")))
            : std::nullopt;
    };
    EXPECT_EQ(failureOf<CloudRequestException>(provider->ensureFolder(QStringLiteral("Orvel/Images"))).status(), 507);
    graph.intercept = nullptr;
    // The same call has to succeed once the service recovers. Had the failed attempt been
    // remembered as done, no request would go out and the folder would be missing below.
    runTask(provider->ensureFolder(QStringLiteral("Orvel/Images")));
    EXPECT_TRUE(graph.itemAt(QStringLiteral("Orvel/Images")));
}

// Checks the choice between the two upload ways at its boundary. The limit is 4194304 bytes and
// still belongs to the simple upload; one byte more opens a session. An empty file takes the
// simple way as well.
TEST_F(OneDriveProviderTest, SmallFilesGoUpInOnePutLargerOnesThroughASession)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    struct Case {
        qint64 size;
        int puts; // simple uploads
        int sessions; // upload sessions
        QStringList ranges;
    };
    const qint64 limit = OneDriveProvider::simpleUploadLimit;
    // Chunks are 10485760 bytes and ranges include both ends. The 26214400 bytes of the last case
    // therefore make two full chunks and a rest of 5242880, which ends at 26214399.
    const Case cases[] = {
        {0, 1, 0, {}},
        {1000, 1, 0, {}},
        {limit, 1, 0, {}},
        {limit + 1, 0, 1, {QStringLiteral("bytes 0-4194304/4194305")}},
        {25 * 1024 * 1024, 0, 1,
            {QStringLiteral("bytes 0-10485759/26214400"), QStringLiteral("bytes 10485760-20971519/26214400"),
                QStringLiteral("bytes 20971520-26214399/26214400")}},
    };
    for (const Case& c : cases) {
        const QString remote = QStringLiteral("Orvel/PDFs/file-%1.bin").arg(c.size);
        // Requests stay recorded for the whole test, so the counts from before the upload are
        // subtracted below and only this case's own requests are judged.
        const int puts = graph.count(
            "PUT", QStringLiteral("/v1.0/me/drive/special/approot:/Orvel/PDFs/file-%1.bin:/content").arg(c.size));
        const int sessions = graph.count("POST",
            QStringLiteral("/v1.0/me/drive/special/approot:/Orvel/PDFs/file-%1.bin:/createUploadSession").arg(c.size));
        // The ranges also pile up over uploads; without clearing them, the last case would see the
        // chunk of the one before it.
        graph.chunkRanges.clear();
        uploadChecked(c.size, remote, quint32(c.size));
        EXPECT_EQ(graph.count("PUT",
                      QStringLiteral("/v1.0/me/drive/special/approot:/Orvel/PDFs/file-%1.bin:/content").arg(c.size))
                - puts,
            c.puts)
            << c.size;
        EXPECT_EQ(graph.count("POST",
                      QStringLiteral("/v1.0/me/drive/special/approot:/Orvel/PDFs/file-%1.bin:/createUploadSession")
                          .arg(c.size))
                - sessions,
            c.sessions)
            << c.size;
        EXPECT_EQ(graph.chunkRanges, c.ranges) << c.size;
    }
    // The session's chunk address is its own: no bearer token goes there.
    EXPECT_EQ(graph.chunksWithToken, 0);
}

TEST_F(OneDriveProviderTest, A50MegabyteFileGoesUpInChunksAndComesBackWhole)
{
    const qint64 size = 50 * 1000 * 1000;
    runTask(provider->ensureFolder(QStringLiteral("Orvel")));
    const CloudFileInfo info = uploadChecked(size, QStringLiteral("Orvel/big.bin"), 50);
    // Four full chunks of 10485760 bytes cover 41943040 bytes, and the fifth carries the remaining
    // 8056960. This size is no multiple of the chunk length, so the last range has to be cut to
    // the file's end.
    EXPECT_EQ(graph.chunkRanges.size(), 5);
    EXPECT_EQ(graph.chunkRanges.last(), QStringLiteral("bytes 41943040-49999999/50000000"));

    // Upload, lookup by path and lookup by id must describe the file identically, checksum
    // included, so that a result from one can be compared with a result from another.
    const std::optional<CloudFileInfo> listed = runTask(provider->findByPath(QStringLiteral("Orvel/big.bin")));
    EXPECT_EQ(listed, info);
    EXPECT_EQ(runTask(provider->stat(info.id)), info);

    const QString back = path(QStringLiteral("back.bin"));
    runTask(provider->download(info.id, back), 300000);
    EXPECT_EQ(runTask(provider->checksumOf(back), 300000), info.checksum);
    EXPECT_EQ(QFileInfo(back).size(), size);
}

TEST_F(OneDriveProviderTest, ReplacingAFileKeepsItsIdAndAMissingHashIsReadAgain)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel")));
    const CloudFileInfo first = uploadChecked(1000, QStringLiteral("Orvel/a.pdf"), 1);
    // The upload answer now comes without a hash. uploadChecked still expects the right checksum,
    // so the provider has to fetch the item once more by its id, which is the single extra read
    // counted below.
    graph.hashesOnUpload = false;
    const int reads = graph.count("GET", QStringLiteral("/v1.0/me/drive/items/") + first.id);
    // The new content differs in size and seed, so a checksum left over from the first upload
    // could not pass.
    const CloudFileInfo second = uploadChecked(2000, QStringLiteral("Orvel/a.pdf"), 2);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(graph.count("GET", QStringLiteral("/v1.0/me/drive/items/") + first.id), reads + 1);
}

TEST_F(OneDriveProviderTest, ChunksAnswered5xxAreSentAgainAfterAPause)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel")));
    // Each entry fails one chunk request. Two failures leave the third attempt to succeed, and the
    // recorded ranges include the refused attempts.
    graph.chunkFailures = {503, 503};
    uploadChecked(OneDriveProvider::simpleUploadLimit + 10, QStringLiteral("Orvel/retry.bin"));
    EXPECT_EQ(graph.chunkRanges.size(), 3); // the one chunk three times

    graph.chunkRanges.clear();
    // A third failure uses up the attempts: the upload gives up after three requests, passes on
    // the last status, and leaves no file at the remote path.
    graph.chunkFailures = {503, 503, 503};
    writeBytes(path(QStringLiteral("fail.bin")), patternBytes(OneDriveProvider::simpleUploadLimit + 10));
    const CloudRequestException error = failureOf<CloudRequestException>(
        provider->upload(path(QStringLiteral("fail.bin")), QStringLiteral("Orvel/fail.bin")));
    EXPECT_EQ(error.status(), 503);
    EXPECT_EQ(graph.chunkRanges.size(), 3);
    EXPECT_FALSE(graph.itemAt(QStringLiteral("Orvel/fail.bin")));
}

TEST_F(OneDriveProviderTest, ASessionWithoutAddressOrConfirmationFails)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel")));
    // Ten bytes over the limit force a session, while the content still fits into one chunk.
    writeBytes(path(QStringLiteral("f.bin")), patternBytes(OneDriveProvider::simpleUploadLimit + 10));
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (r.path.endsWith(QLatin1String("/createUploadSession"))) {
            // A successful answer that lacks the upload address. The error carries status 0
            // because no HTTP status was at fault; only its body tells what went wrong.
            return HttpAnswer::json(200, QJsonObject{{QStringLiteral("expirationDateTime"), QStringLiteral("x")}});
        }
        return std::nullopt;
    };
    CloudRequestException error = failureOf<CloudRequestException>(
        provider->upload(path(QStringLiteral("f.bin")), QStringLiteral("Orvel/f.bin")));
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.body(), QStringLiteral("OneDrive gave no upload address."));

    // Every chunk accepted, none confirming the file.
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        if (r.path.startsWith(QLatin1String("/up/"))) {
            // 202 means that more bytes are expected. Getting it even for the last chunk leaves
            // the provider without a file description, which must count as a failure and not as a
            // finished upload.
            return HttpAnswer::json(202, QJsonObject{});
        }
        return std::nullopt;
    };
    error = failureOf<CloudRequestException>(
        provider->upload(path(QStringLiteral("f.bin")), QStringLiteral("Orvel/f.bin")));
    EXPECT_EQ(error.body(), QStringLiteral("OneDrive did not confirm the finished upload."));
}

TEST_F(OneDriveProviderTest, ReadsAnswerNoneForFoldersDeletedAndMissingItems)
{
    const QString id = graph.place(QStringLiteral("Orvel/Docs/a.pdf"), "abc");
    const std::optional<CloudFileInfo> found = runTask(provider->findByPath(QStringLiteral("Orvel/Docs/a.pdf")));
    ASSERT_TRUE(found);
    // The three bytes "abc" have a known hash, so the checksum can be written out in full and does
    // not depend on any code under test.
    EXPECT_EQ(*found, (CloudFileInfo{id, 3, QStringLiteral("YRDDGAAAAAAAAAAAAwAAAAAAAAA="), true}));
    // A folder exists at this path but is no file, so it is answered like a missing one; the same
    // goes for the root below.
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/Docs"))), std::nullopt);
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/Docs/b.pdf"))), std::nullopt);
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("/"))), std::nullopt);
    graph.items[id].deleted = true;
    EXPECT_EQ(runTask(provider->stat(id)), std::nullopt);
    EXPECT_EQ(runTask(provider->stat(QStringLiteral("no-such-id"))), std::nullopt);

    graph.intercept = [](const HttpRequest&) -> std::optional<HttpAnswer> {
        return graphError(500, QStringLiteral("generalException"), QStringLiteral("Oops"));
    };
    // Only absence may be answered with nullopt. A server error has to surface, or a caller would
    // take an existing file for a missing one.
    EXPECT_EQ(failureOf<CloudRequestException>(provider->stat(id)).status(), 500);
}

TEST_F(OneDriveProviderTest, AnAccountWithoutOneDriveGetsItsOwnMessage)
{
    graph.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        // Sign-in requests pass through untouched; only Graph calls get the refusal.
        if (!r.path.startsWith(QLatin1String("/v1.0/"))) {
            return std::nullopt;
        }
        return graphError(403, QStringLiteral("accessDenied"), QStringLiteral("Tenant does not have a SPO license."));
    };
    const AppException error = failureOf<AppException>(provider->findByPath(QStringLiteral("Orvel/a.pdf")));
    // The raw Graph text is replaced by the app's own message. The first check ties it to the
    // localised string, the second pins the wording a user reads.
    EXPECT_EQ(error.message(), currentL10n()->cloudBackupNoOneDrive());
    EXPECT_EQ(error.message(),
        QStringLiteral("This Microsoft account doesn't include OneDrive. Try a personal Microsoft account."));
}

// An unescaped # would start the URL's fragment and cut the name short, and a space is not allowed
// in a path. The slashes between segments and the parentheses stay as they are.
TEST_F(OneDriveProviderTest, NamesWithSpacesAndHashesArePercentEncodedInThePath)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel/My files")));
    uploadChecked(10, QStringLiteral("Orvel/My files/Report #1 (final).pdf"));
    bool seen = false;
    for (const HttpRequest& r : graph.requests) {
        seen = seen
            || r.path
                == QLatin1String(
                    "/v1.0/me/drive/special/approot:/Orvel/My%20files/Report%20%231%20(final).pdf:/content");
    }
    EXPECT_TRUE(seen);
    // The lookup has to encode the name the same way as the upload did, or it would ask for
    // another item.
    EXPECT_TRUE(runTask(provider->findByPath(QStringLiteral("Orvel/My files/Report #1 (final).pdf"))));
}
