// Google Drive against the local Drive service: folders resolved by name
// and cached, resumable uploads checked by MD5, reads and downloads.
#include "services/cloud/google_drive_provider.h"

#include "cloud_fixture.h"
#include "drive_test_server.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Starts the test signed in to the local Drive service. The service keeps its searches, folder
// bodies and upload starts in separate lists, so most checks below read what was sent as well as
// what came back.
class GoogleDriveProviderTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // Leaves when the base set-up skipped the test, because its return does not end this
        // function.
        if (IsSkipped()) {
            return;
        }
        provider = std::make_unique<GoogleDriveProvider>(tokens.get(), drive.settings(redirect), browser.launcher());
        ASSERT_TRUE(runTask(provider->connect()));
    }

    // Counts calls to the Drive paths and leaves out sign-in requests, so an unchanged number
    // proves that a step was answered from memory.
    int apiCalls() const
    {
        int n = 0;
        for (const HttpRequest& r : drive.requests) {
            n += r.path.startsWith(QLatin1String("/drive/")) || r.path.startsWith(QLatin1String("/upload/")) ? 1 : 0;
        }
        return n;
    }

    // Returns the body of the upload start with the given index, counted from 0, or an empty array
    // if there were fewer. The raw bytes are kept because parsing would hide the member order.
    QByteArray rawStartBody(int index) const
    {
        int seen = 0;
        for (const HttpRequest& r : drive.requests) {
            // PUT requests carry file content and are passed over. seen++ stands last, so
            // short-circuiting raises it for upload starts alone.
            if (r.path.startsWith(QLatin1String("/upload/drive/v3/files")) && r.method != "PUT" && seen++ == index) {
                return r.body;
            }
        }
        return {};
    }

    TestDriveServer drive;
    std::unique_ptr<GoogleDriveProvider> provider;
};

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// Backslashes need escaping as well as apostrophes, or one in front of an apostrophe would cancel
// its escape. The two characters \' become \\\' between the quotes. The literals below double
// their backslashes once more for C++.
TEST(GoogleDriveQuote, EscapesBackslashesAndApostrophes)
{
    struct Case {
        const char* text;
        const char* quoted;
    };
    const Case cases[] = {
        {"report.pdf", "'report.pdf'"},
        {"it's", "'it\\'s'"},
        {"a\\b", "'a\\\\b'"},
        {"\\'", "'\\\\\\''"},
        {"", "''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GoogleDriveProvider::quote(QString::fromLatin1(c.text)), QString::fromLatin1(c.quoted)) << c.text;
    }
}

// Drive finds a folder by name and parent id, not by path, so the path is resolved one name at a
// time and the ids are cached.
TEST_F(GoogleDriveProviderTest, EnsureFolderFindsOrCreatesEachFolderOnceWithTheRootMarker)
{
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    ASSERT_EQ(drive.searches.size(), 2);
    // The first name is looked up under Drive's alias 'root'; the next search has to use the id
    // found or created for Orvel.
    EXPECT_EQ(drive.searches.at(0),
        QStringLiteral("name = 'Orvel' and 'root' in parents and mimeType = "
                       "'application/vnd.google-apps.folder' and trashed = false"));
    ASSERT_EQ(drive.folderBodies.size(), 2);
    // The marker goes on the top folder alone; PDFs is created without appProperties.
    EXPECT_EQ(drive.folderBodies.at(0).value(QStringLiteral("appProperties")).toObject(),
        (QJsonObject{{QStringLiteral("orvelRoot"), QStringLiteral("1")}}));
    EXPECT_EQ(drive.folderBodies.at(1).value(QStringLiteral("appProperties")).toObject(), QJsonObject());
    const TestDriveServer::File* orvel = drive.fileAt(QStringLiteral("Orvel"));
    ASSERT_TRUE(orvel);
    EXPECT_EQ(drive.searches.at(1),
        QStringLiteral("name = 'PDFs' and '%1' in parents and mimeType = "
                       "'application/vnd.google-apps.folder' and trashed = false")
            .arg(orvel->id));
    EXPECT_EQ(drive.folderBodies.at(1).value(QStringLiteral("parents")).toArray(), QJsonArray{orvel->id});

    // Taken after the first run, so an equal count afterwards means that neither a search nor a
    // creation was sent.
    const int calls = apiCalls();
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    EXPECT_EQ(apiCalls(), calls);

    // After a sign-out the folders are found again, not made twice.
    runTask(provider->disconnect());
    ASSERT_TRUE(runTask(provider->connect()));
    runTask(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    // Signing out clears the cached ids, so both folders are searched again: 2 + 2 = 4. Both are
    // found, and the number of creations stays at 2.
    EXPECT_EQ(drive.searches.size(), 4);
    EXPECT_EQ(drive.folderBodies.size(), 2);
}

TEST_F(GoogleDriveProviderTest, AFolderThatCannotBeCreatedFails)
{
    drive.intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        // Searches pass through to the service, find no Orvel and so lead to the creation, whose
        // answer of 200 lacks an id.
        if (r.path == QLatin1String("/drive/v3/files") && r.method == "POST") {
            return HttpAnswer::json(200, QJsonObject{{QStringLiteral("kind"), QStringLiteral("drive#file")}});
        }
        return std::nullopt;
    };
    const CloudRequestException error
        = failureOf<CloudRequestException>(provider->ensureFolder(QStringLiteral("Orvel/PDFs")));
    // Status 0 marks a failure the provider found itself in a successful answer. The message names
    // Orvel because the run stops there and does not reach PDFs.
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.body(), QStringLiteral("Could not create the folder Orvel."));
}

TEST_F(GoogleDriveProviderTest, A50MegabyteFileGoesUpInOneResumableUploadAndComesBackWhole)
{
    const QByteArray bytes = patternBytes(50 * 1000 * 1000, 5);
    const QString file = path(QStringLiteral("big.bin"));
    writeBytes(file, bytes);
    // No ensureFolder() comes first: the upload has to create Orvel and Backup on its own.
    const CloudFileInfo info = runTask(provider->upload(file, QStringLiteral("Orvel/Backup/big.bin")), 300000);
    EXPECT_EQ(info.size, bytes.size());
    EXPECT_EQ(info.checksum, md5Of(bytes));
    EXPECT_EQ(info.checksum, runTask(provider->checksumOf(file), 300000));

    // The start: name, parents and marker in that order, the upload's length.
    EXPECT_EQ(drive.startMethods, QList<QByteArray>{"POST"});
    const TestDriveServer::File* folder = drive.fileAt(QStringLiteral("Orvel/Backup"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(rawStartBody(0),
        QStringLiteral("{\"name\":\"big.bin\",\"parents\":[\"%1\"],\"appProperties\":{\"orvel\":\"1\"}}")
            .arg(folder->id)
            .toUtf8());
    const TestDriveServer::File* stored = drive.fileAt(QStringLiteral("Orvel/Backup/big.bin"));
    ASSERT_TRUE(stored);
    // Compares the bytes themselves, while the checks above rely on the size and hash reported.
    EXPECT_EQ(stored->content, bytes);
    EXPECT_EQ(stored->appProperties, (QJsonObject{{QStringLiteral("orvel"), QStringLiteral("1")}}));
    // The whole content travels in a single PUT to the address the start returned.
    EXPECT_EQ(drive.count("PUT", QStringLiteral("/upload/drive/v3/files")), 1);

    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/Backup/big.bin"))), info);
    EXPECT_EQ(runTask(provider->stat(info.id)), info);
    const QString back = path(QStringLiteral("back.bin"));
    runTask(provider->download(info.id, back), 300000);
    EXPECT_EQ(QFileInfo(back).size(), bytes.size());
    EXPECT_EQ(runTask(provider->checksumOf(back), 300000), info.checksum);
}

// The second upload finds the first file by name and parent and replaces its content. Drive allows
// several files of one name in a folder, so a plain POST would leave two.
TEST_F(GoogleDriveProviderTest, UploadingOverAnExistingFileKeepsItsId)
{
    writeBytes(path(QStringLiteral("a.pdf")), "first");
    const CloudFileInfo first = runTask(provider->upload(path(QStringLiteral("a.pdf")), QStringLiteral("Orvel/a.pdf")));
    writeBytes(path(QStringLiteral("a.pdf")), "second, longer");
    const CloudFileInfo second
        = runTask(provider->upload(path(QStringLiteral("a.pdf")), QStringLiteral("Orvel/a.pdf")));
    EXPECT_EQ(second.id, first.id);
    // "second, longer" has 14 characters.
    EXPECT_EQ(second.size, 14);
    EXPECT_EQ(second.checksum, md5Of("second, longer"));
    EXPECT_EQ(drive.startMethods, (QList<QByteArray>{"POST", "PATCH"}));
    // The replacing start sends just the marker; the name and parent folder are already right and
    // stay as they are.
    EXPECT_EQ(rawStartBody(1), QByteArray("{\"appProperties\":{\"orvel\":\"1\"}}"));
    bool patchedById = false;
    // startMethods shows the verb but not the target, so the requests are searched for a PATCH to
    // the first file's id.
    for (const HttpRequest& r : drive.requests) {
        patchedById
            = patchedById || (r.method == "PATCH" && r.path == QStringLiteral("/upload/drive/v3/files/") + first.id);
    }
    EXPECT_TRUE(patchedById);
}

// The upload address comes from the service's answer and may lie on another origin. The access
// token must not go along there, yet the upload itself has to succeed.
TEST_F(GoogleDriveProviderTest, AnUploadAddressOnAnotherOriginGetsNoToken)
{
    drive.foreignUploads = true;
    writeBytes(path(QStringLiteral("a.pdf")), "content");
    const CloudFileInfo info = runTask(provider->upload(path(QStringLiteral("a.pdf")), QStringLiteral("Orvel/a.pdf")));
    EXPECT_EQ(info.checksum, md5Of("content"));
    EXPECT_EQ(drive.foreignUploadCount, 1);
    // Read together with the count above: one upload did arrive there, so a zero here is not just
    // the lack of requests.
    EXPECT_EQ(drive.foreignUploadsWithToken, 0);

    drive.foreignUploads = false;
    drive.omitLocation = true;
    const CloudRequestException error = failureOf<CloudRequestException>(
        provider->upload(path(QStringLiteral("a.pdf")), QStringLiteral("Orvel/a.pdf")));
    // The start succeeded with 200 but had no Location header, so the exception keeps that status
    // and explains the failure in its body.
    EXPECT_EQ(error.status(), 200);
    EXPECT_EQ(error.body(), QStringLiteral("Drive gave no upload address."));
}

TEST_F(GoogleDriveProviderTest, NamesWithApostrophesAndBackslashesAreQuotedInSearches)
{
    writeBytes(path(QStringLiteral("f")), "x");
    const QString name = QStringLiteral("it's a\\b.pdf");
    runTask(provider->upload(path(QStringLiteral("f")), QStringLiteral("Orvel/") + name));
    // The name it's a\b.pdf must appear as it\'s a\\b.pdf. File searches exclude the folder type,
    // where folder searches ask for it.
    EXPECT_TRUE(drive.searches.contains(QStringLiteral("name = 'it\\'s a\\\\b.pdf' and '%1' in parents and mimeType != "
                                                       "'application/vnd.google-apps.folder' and trashed = false")
                                            .arg(drive.fileAt(QStringLiteral("Orvel"))->id)));
    EXPECT_TRUE(runTask(provider->findByPath(QStringLiteral("Orvel/") + name)));
}

TEST_F(GoogleDriveProviderTest, ReadsAnswerNoneForTrashedDeletedAndMissingFiles)
{
    const QString id = drive.place(QStringLiteral("Orvel/Docs/a.pdf"), "abc");
    EXPECT_EQ(runTask(provider->stat(id)), (CloudFileInfo{id, 3, md5Of("abc"), true}));
    // Noted before the lookups, since uploads create missing folders and a lookup must not.
    const int made = int(drive.files.size());
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/Missing/a.pdf"))), std::nullopt);
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/Docs"))), std::nullopt); // a folder is no file
    EXPECT_EQ(drive.files.size(), made); // finding creates nothing
    // The file stays in the service with its flag set, so its id is still known and the answer
    // must nevertheless be none.
    drive.fileById(id)->trashed = true;
    EXPECT_EQ(runTask(provider->stat(id)), std::nullopt);
    EXPECT_EQ(runTask(provider->findByPath(QStringLiteral("Orvel/Docs/a.pdf"))), std::nullopt);
    EXPECT_EQ(runTask(provider->stat(QStringLiteral("gone"))), std::nullopt);
    drive.intercept = [](const HttpRequest&) -> std::optional<HttpAnswer> {
        return driveError(403, QStringLiteral("Rate limit"), QStringLiteral("userRateLimitExceeded"));
    };
    // A 403 has to throw; "none" would make a throttled call look like a missing file.
    EXPECT_EQ(failureOf<CloudRequestException>(provider->stat(id)).status(), 403);
}

TEST_F(GoogleDriveProviderTest, TheAccountLabelIsTheAddressElseTheNameElseNone)
{
    struct Case {
        QJsonObject user;
        bool hasUser;
        std::optional<QString> label;
    };
    // With both members present the address wins, and the name is used when the address is absent.
    // An empty user and no user at all give no label.
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("emailAddress"), QStringLiteral("ada@example.test")},
             {QStringLiteral("displayName"), QStringLiteral("Ada")}},
            true, QStringLiteral("ada@example.test")},
        {QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Ada")}}, true, QStringLiteral("Ada")},
        {QJsonObject{}, true, std::nullopt},
        {QJsonObject{}, false, std::nullopt},
    };
    // One provider serves the cases in turn, so a label kept from an earlier call would fail the
    // next comparison.
    for (const Case& c : cases) {
        drive.user = c.user;
        drive.aboutHasUser = c.hasUser;
        EXPECT_EQ(runTask(provider->fetchAccountLabel()), c.label);
    }
}

// The expected digests are written out and not computed with md5Of(), so they check the provider
// against known MD5 values. An empty file is valid input and gives the MD5 of no bytes.
TEST_F(GoogleDriveProviderTest, TheChecksumIsTheMd5OfTheContent)
{
    writeBytes(path(QStringLiteral("empty")), QByteArray());
    EXPECT_EQ(runTask(provider->checksumOf(path(QStringLiteral("empty")))),
        QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    writeBytes(path(QStringLiteral("abc")), "abc");
    EXPECT_EQ(
        runTask(provider->checksumOf(path(QStringLiteral("abc")))), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}
