// The cloud backup against the local Dropbox servers: uploads verified and
// recorded, marks and states, free-up only of confirmed copies, restore of
// the same bytes, downloaded indexes that point outside the library or
// name files that are not a document's companions, companions that are
// links, oversized index and settings files, links planted in the private
// cloud folder, a network failure that resumes after a restart, a move
// during an upload, the Wi-Fi hold and the settings backup with the signing
// templates and the signature vault.
#include "services/cloud/cloud_backup_service.h"

#include "cloud_fixture.h"
#include "core/app_exception.h"
#include "core/preference_store.h"
#include "dropbox_test_server.h"
#include "services/cloud/cloud_index_entry.h"
#include "services/cloud/cloud_settings_backup.h"
#include "services/cloud/dropbox_provider.h"
#include "services/jobs/job_manager.h"
#include "services/library/library_service.h"
#include "services/library/storage_service.h"
#include "services/signatures/signature_vault_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <limits>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Builds the whole stack for one test, from the preferences up to the backup service, in folders
// below the test's own path and against a local Dropbox server. A test can drop the service and
// call makeService() again to play a restart: storage, preferences and the server's files stay as
// they were, so the new service finds what the old one left.
class CloudBackupTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // A skip in the base set-up returns from that function only, so without this check the
        // rest would be built for a test that will not run.
        if (IsSkipped()) {
            return;
        }
        // The objects take raw pointers to the ones made before them, so the order of these lines
        // is the order of dependence: preferences, storage, library and jobs, provider, service.
        prefs = std::make_unique<PreferenceStore>(path(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(path(QStringLiteral("home"))), prefs.get());
        runTask(storage->initialize());
        library = std::make_unique<LibraryService>(storage.get(), prefs.get());
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
        provider = std::make_unique<DropboxProvider>(tokens.get(), dropbox.settings(redirect), browser.launcher());
        makeService();
    }
    void TearDown() override
    {
        // googletest calls TearDown after a skipped SetUp too, and then cloud and prefs are still
        // null.
        if (cloud) {
            // First the queue runs empty, then the index is written: an upload that finished
            // during the wait may still have added an entry to it.
            runTask(CloudBackupService::whenIdle(cloud.get()));
            runTask(CloudBackupService::flushIndex(cloud.get()));
        }
        // The service holds raw pointers to the job manager, the provider and the storage, so it
        // has to go before any of them.
        cloud.reset();
        jobs.reset();
        if (prefs) {
            runTask(prefs->flush());
        }
        CloudTest::TearDown();
    }

    // Makes a service over the objects that exist already. The assignment frees an old service
    // only after the new one is built, so a test that restarts resets cloud first and keeps the
    // two from living side by side.
    void makeService()
    {
        CloudBackupService::Parts parts;
        parts.storage = storage.get();
        parts.library = library.get();
        parts.jobs = jobs.get();
        parts.providers = {provider.get()};
        parts.preferences = prefs.get();
        // The list is read from the fixture at each call, so a test changes the network by setting
        // kinds and then calling connectionChanged().
        parts.connectionKinds = [this]() -> std::optional<QStringList> { return kinds; };
        cloud = std::make_unique<CloudBackupService>(parts);
        // With no pauses the queue tries an upload once. One pause allows a second try, as the
        // stall test below shows.
        cloud->retryPauses = {};
    }

    // QDir::filePath only joins the parts, so dots in the relative path stay as they are and a
    // link on the way is not resolved.
    QString lib(const QString& relative) const { return QDir(storage->libraryRoot()).filePath(relative); }
    QString write(const QString& relative, const QByteArray& bytes)
    {
        const QString file = lib(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        writeBytes(file, bytes);
        return file;
    }
    // ASSERT_TRUE in a helper returns from the helper alone: after a failed connect the test is
    // marked as failed but goes on with its next line.
    void connectAndWait()
    {
        ASSERT_TRUE(runTask(CloudBackupService::connect(cloud.get(), provider.get())));
        runTask(CloudBackupService::whenIdle(cloud.get()));
    }
    // Returns when the queue comes to rest, which does not mean that everything was uploaded:
    // files that failed count as done, and under the Wi-Fi hold the call returns with the file
    // still pending. The callers check the outcome.
    void uploadAll(const QStringList& files)
    {
        for (const QString& f : files) {
            cloud->enqueue(f);
        }
        runTask(CloudBackupService::whenIdle(cloud.get()));
    }
    // Files in the store under /Orvel whose name is name.
    int remoteCopies(const QString& name) const
    {
        int n = 0;
        for (const auto& entry : dropbox.entries) {
            // The slash in front of the name makes the last part of the path match as a whole:
            // "a.pdf" does not count ".a.pdf" or "data.pdf". Case is ignored, and deleted entries
            // and folders are passed over.
            if (!entry.folder && !entry.deleted && entry.path.endsWith(QLatin1Char('/') + name, Qt::CaseInsensitive)) {
                ++n;
            }
        }
        return n;
    }
    QString cloudFile(const QString& name) const
    {
        return QDir(storage->privateRoot()).filePath(QStringLiteral("cloud/") + name);
    }

    // Members are destroyed in reverse order, so what is declared later may point to what is
    // declared earlier. The server comes first and outlives all its users.
    TestDropboxServer dropbox;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<JobManager> jobs;
    std::unique_ptr<DropboxProvider> provider;
    std::unique_ptr<CloudBackupService> cloud;
    // Tests start on Wi-Fi, so uploads run unless a test both turns the Wi-Fi limit on and changes
    // this list.
    std::optional<QStringList> kinds = QStringList{QStringLiteral("wifi")};
};

// An element of a store's index for a document of the library and its extras
// (relative path, remote id, bytes).
QJsonObject indexElement(const QString& stored, const QString& id, const QByteArray& bytes,
    const QList<std::tuple<QString, QString, QByteArray>>& extras = {})
{
    // Size and checksum are computed from the bytes given, so an element made from the bytes of
    // the placed file passes verification. A test that expects a refusal can then put it down to
    // the path.
    QJsonObject element{{QStringLiteral("path"), stored}, {QStringLiteral("providerId"), QStringLiteral("dropbox")},
        {QStringLiteral("remoteId"), id}, {QStringLiteral("size"), bytes.size()},
        {QStringLiteral("checksum"), TestDropboxServer::contentHashOf(bytes)}, {QStringLiteral("uploadedAt"), 1},
        {QStringLiteral("modified"), 1}};
    QJsonArray list;
    for (const auto& [relative, extraId, extraBytes] : extras) {
        list.append(QJsonObject{{QStringLiteral("relative"), relative}, {QStringLiteral("remoteId"), extraId},
            {QStringLiteral("size"), extraBytes.size()},
            {QStringLiteral("checksum"), TestDropboxServer::contentHashOf(extraBytes)}});
    }
    // Without extras the key is left out altogether, as in the index the application writes.
    if (!list.isEmpty()) {
        element.insert(QStringLiteral("extras"), list);
    }
    return element;
}

// Valid JSON made larger than cap with trailing spaces.
QByteArray paddedPast(QByteArray json, qint64 cap)
{
    // The result is cap + 1 bytes long, the smallest size that is over the limit: with 200 bytes
    // of JSON and a cap of 1000, 801 spaces are added. Trailing white space is valid JSON, so only
    // the size can be the reason for a refusal. The input may be at most cap + 1 bytes long.
    json.append(QByteArray(cap + 1 - json.size(), ' '));
    return json;
}

} // namespace

TEST(CloudIndexEntryJson, ReadsEntriesAndDropsExtrasThatLeaveTheDocument)
{
    // For rows where entry is false the last two fields are not looked at, since the checks on
    // them run only when something was read.
    struct Case {
        const char* json;
        bool entry;
        qint64 uploadedAt;
        int extras;
    };
    // A missing or null time reads as 0, while a size given as a string or a missing path drops
    // the whole entry. The last row keeps one of its six extras: the others climb out with "..",
    // start at the root, are empty, hide the climb in the middle of the path, or use a backslash.
    const Case cases[] = {
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c"})", true, 0, 0},
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c","uploadedAt":null,"modified":5})",
         true, 0, 0},
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c","uploadedAt":12})",
         true, 12, 0},
        // A time no 64-bit integer holds is held to the largest one.
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c","uploadedAt":1.7e61})",
         true, std::numeric_limits<qint64>::max(), 0},
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c","uploadedAt":-1e300})",
         true, std::numeric_limits<qint64>::min(), 0},
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":"3","checksum":"c"})", false, 0, 0},
        {R"({"providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c"})", false, 0, 0},
        {R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c","extras":[
            {"relative":".a.pdf.markup.json","remoteId":"id:2","size":1,"checksum":"x"},
            {"relative":"../escape.json","remoteId":"id:3","size":1,"checksum":"x"},
            {"relative":"/abs.json","remoteId":"id:4","size":1,"checksum":"x"},
            {"relative":"","remoteId":"id:5","size":1,"checksum":"x"},
            {"relative":".a.pdf.markup-images/i/../../x.png","remoteId":"id:6","size":1,"checksum":"x"},
            {"relative":".a.pdf.markup-images\\x.png","remoteId":"id:7","size":1,"checksum":"x"}]})",
         true, 0, 1},
    };
    for (const Case& c : cases) {
        // The result is an optional pair, the stored path first and the entry second. Being an
        // ASSERT, the check below ends the whole table at the first row whose presence is wrong.
        const auto read = CloudIndexEntry::fromJson(OrderedJson::parse(QByteArray(c.json)));
        ASSERT_EQ(read.has_value(), c.entry) << c.json;
        if (read) {
            EXPECT_EQ(read->second.uploadedAt, c.uploadedAt) << c.json;
            EXPECT_EQ(read->second.extras.size(), c.extras) << c.json;
        }
    }
    // A time of another type ends the read.
    EXPECT_THROW(CloudIndexEntry::fromJson(OrderedJson::parse(
                     R"({"path":"library:a.pdf","providerId":"dropbox","remoteId":"i","size":3,"checksum":"c","modified":"x"})")),
                 InvalidInputError);
    // Written back in the fixed order, extras only when there are some.
    CloudIndexEntry entry{QStringLiteral("dropbox"), QStringLiteral("id:1"), 3, QStringLiteral("c"), 7, 8, {}};
    // The comparison is byte for byte, so the order of the keys, the absence of spaces and the
    // form of the numbers are all part of what is tested.
    EXPECT_EQ(encodeCloudIndex({{QStringLiteral("library:a.pdf"), entry}}),
              QByteArray(R"([{"path":"library:a.pdf","providerId":"dropbox","remoteId":"id:1","size":3,"checksum":"c","uploadedAt":7,"modified":8}])"));
}

TEST_F(CloudBackupTest, ThreeFilesUploadVerifiedAndTheirMarksTurnToInTheCloud)
{
    const QStringList files{write(QStringLiteral("PDFs/a.pdf"), patternBytes(3000, 1)),
                            write(QStringLiteral("PDFs/b.pdf"), patternBytes(5000, 2)),
                            write(QStringLiteral("Images/c.png"), patternBytes(700, 3))};
    // Without a provider the service is idle. Once connected with nothing in the queue it counts
    // as up to date, even though these three files have not been uploaded: connecting alone does
    // not queue them.
    EXPECT_EQ(cloud->state(), CloudSyncState::idle);
    connectAndWait();
    EXPECT_EQ(cloud->state(), CloudSyncState::upToDate);
    for (const QString& f : files) {
        EXPECT_TRUE(cloud->enqueue(f));
        // A document that waits in the queue is not taken a second time, so two requests in a row
        // lead to one upload. The mark turns to uploading as soon as the file is queued.
        EXPECT_FALSE(cloud->enqueue(f)) << "queued once";
        EXPECT_EQ(cloud->stateFor(f), CloudSyncState::uploading);
    }
    EXPECT_EQ(cloud->state(), CloudSyncState::uploading);
    runTask(CloudBackupService::whenIdle(cloud.get()));
    for (const QString& f : files) {
        EXPECT_EQ(cloud->stateFor(f), CloudSyncState::upToDate) << f.toStdString();
        // Entries are kept under the stored form of the path, such as "library:PDFs/a.pdf", not
        // under the absolute one, so a lookup has to go through toStoredPath().
        const auto entry = cloud->entryFor(storage->toStoredPath(f));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->providerId, QStringLiteral("dropbox"));
        EXPECT_EQ(entry->size, QFileInfo(f).size());
        // The recorded checksum is Dropbox's own content hash, which the store reports as well,
        // and here it is computed again from the local file. An ordinary hash of the whole file
        // would not match it.
        EXPECT_EQ(entry->checksum, TestDropboxServer::contentHashOf(readBytes(f)));
    }
    EXPECT_EQ(dropbox.entryAt(QStringLiteral("/Orvel/PDFs/b.pdf"))->content, patternBytes(5000, 2));
    EXPECT_TRUE(cloud->lastBackup().has_value());
    // The remote index holds the three; the local one too, once written.
    const QJsonArray remote
        = QJsonDocument::fromJson(dropbox.entryAt(QStringLiteral("/Orvel/Backup/index.json"))->content).array();
    EXPECT_EQ(remote.size(), 3);
    // The local index is not bound to be on disk when the queue is idle, so the file is read only
    // after the flush.
    runTask(CloudBackupService::flushIndex(cloud.get()));
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(cloudFile(QStringLiteral("index.json")))).array().size(), 3);
    // Files that are not documents of the library never travel.
    EXPECT_FALSE(cloud->enqueue(write(QStringLiteral("PDFs/.a.pdf.markup.json"), "{}")));
    EXPECT_FALSE(cloud->enqueue(path(QStringLiteral("outside.pdf"))));
}

TEST_F(CloudBackupTest, FreeUpRemovesOnlyLiveConfirmedCopiesAndRestoreBringsBackTheSameBytes)
{
    const QString a = write(QStringLiteral("PDFs/a.pdf"), patternBytes(4000, 4));
    const QString b = write(QStringLiteral("PDFs/b.pdf"), patternBytes(4100, 5));
    connectAndWait();
    uploadAll({a, b});
    // Taken now because the file is about to be removed. The restore has to bring this time back.
    const qint64 modified = QFileInfo(a).lastModified().toMSecsSinceEpoch();
    // The store's copy of b changed behind our back: its local copy stays.
    dropbox.place(QStringLiteral("/Orvel/PDFs/b.pdf"), patternBytes(4100, 99));
    // For a the store still has what the index recorded, so its 4000 bytes are freed. The replaced
    // copy of b is also 4100 bytes long, so a comparison of sizes would not notice the change: it
    // takes the checksum to keep the local file.
    const FreeUpResult freed = runTask(CloudBackupService::freeUpSpace(cloud.get()));
    EXPECT_EQ(freed.count, 1);
    EXPECT_EQ(freed.bytes, 4000);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    // Restorable are documents that have an entry but no local file. b has an entry too, but its
    // file is still there.
    const QList<CloudRestorable> only = runTask(CloudBackupService::restorable(cloud.get()));
    ASSERT_EQ(only.size(), 1);
    EXPECT_EQ(only.first().path, a);
    EXPECT_EQ(only.first().size, 4000);
    EXPECT_EQ(runTask(CloudBackupService::restoreFile(cloud.get(), a)), a);
    EXPECT_EQ(readBytes(a), patternBytes(4000, 4));
    // The recorded time comes back, so the quick test passes at once.
    EXPECT_EQ(QFileInfo(a).lastModified().toMSecsSinceEpoch(), modified);
    EXPECT_EQ(cloud->stateFor(a), CloudSyncState::upToDate);
    EXPECT_TRUE(runTask(CloudBackupService::restorable(cloud.get())).isEmpty());
}

TEST_F(CloudBackupTest, ADownloadedIndexRestoresNothingOutsideTheLibrary)
{
    const QString outside = path(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QDir().mkpath(storage->libraryRoot());
    // A link inside the library that leads out of it. The path "link/evil.pdf" holds no dots and
    // looks harmless as text, so the links on the way have to be looked at as well.
    ASSERT_TRUE(QFile::link(outside, lib(QStringLiteral("link"))));
    const QByteArray good = patternBytes(900, 7);
    const QString goodId = dropbox.place(QStringLiteral("/Orvel/PDFs/good.pdf"), good);
    const QString evilId = dropbox.place(QStringLiteral("/Orvel/evil.pdf"), patternBytes(50, 8));
    auto entry = [&](const QString& stored, const QString& id, const QByteArray& bytes) {
        return QJsonObject{{QStringLiteral("path"), stored}, {QStringLiteral("providerId"), QStringLiteral("dropbox")},
                           {QStringLiteral("remoteId"), id}, {QStringLiteral("size"), bytes.size()},
                           {QStringLiteral("checksum"), TestDropboxServer::contentHashOf(bytes)},
                           {QStringLiteral("uploadedAt"), 1}, {QStringLiteral("modified"), 1}};
    };
    // The same bytes as the placed evil.pdf, so the entries below carry a valid id, size and
    // checksum. Nothing but the check of the path stands between them and a download.
    const QByteArray evil = patternBytes(50, 8);
    // Five ways out: dots at the start, an absolute path without the library prefix, dots after a
    // real folder, a link, and an absolute path after the prefix.
    const QStringList refused{QStringLiteral("library:../../x.pdf"), outside + QStringLiteral("/abs.pdf"),
                              QStringLiteral("library:PDFs/../../y.pdf"), QStringLiteral("library:link/evil.pdf"),
                              QStringLiteral("library:/etc/z.pdf")};
    QJsonArray index;
    for (const QString& stored : refused) {
        index.append(entry(stored, evilId, evil));
    }
    // The good entry comes last, so it is found only if the five refusals before it do not end the
    // reading of the index.
    index.append(entry(QStringLiteral("library:PDFs/good.pdf"), goodId, good));
    dropbox.place(QStringLiteral("/Orvel/Backup/index.json"), QJsonDocument(index).toJson());
    connectAndWait();
    const auto found = runTask(CloudBackupService::findBackup(cloud.get()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->count, 1);
    EXPECT_EQ(found->bytes, good.size());
    // The refused paths are kept in their stored form and in the order of the index, which is why
    // the lists can be compared as they are.
    EXPECT_EQ(cloud->refusedPaths(), refused);
    const FreeUpResult restored = runTask(CloudBackupService::restoreFoundBackup(cloud.get()));
    EXPECT_EQ(restored.count, 1);
    EXPECT_EQ(readBytes(lib(QStringLiteral("PDFs/good.pdf"))), good);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("home/y.pdf"))));
    // "PDFs/../../y.pdf" goes one folder down and two up, so it ends beside the library root. This
    // check works that place out from the root itself, wherever the root lies below home.
    EXPECT_FALSE(QFileInfo::exists(QDir(storage->libraryRoot()).filePath(QStringLiteral("../y.pdf"))));
    // A refused entry never becomes restorable or restorable by name.
    EXPECT_THROW(runTask(CloudBackupService::restoreFile(cloud.get(), lib(QStringLiteral("link/evil.pdf")))), AppException);
    // Checked again because the call above named the file directly and might have written it
    // before it threw.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(CloudBackupTest, ANetworkFailureMidUploadResumesAfterARestartWithoutADuplicate)
{
    const QStringList files{write(QStringLiteral("PDFs/a.pdf"), patternBytes(2000, 11)),
                            write(QStringLiteral("PDFs/b.pdf"), patternBytes(2100, 12)),
                            write(QStringLiteral("PDFs/c.pdf"), patternBytes(2200, 13))};
    connectAndWait();
    dropbox.intercept = [](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // Only the upload of b.pdf is cut off. For every other request the function returns
        // nothing and the server answers as usual, so a and c go through.
        if (request.path == QLatin1String("/2/files/upload") && request.header("dropbox-api-arg").contains("b.pdf")) {
            HttpAnswer cut;
            // The answer announces more than the ten bytes that arrive, so the client sees a
            // broken connection and not a reply of the store.
            cut.body = QByteArray(400, ' ');
            cut.cutAfter = 10; // the connection drops in the middle of the answer
            return cut;
        }
        return std::nullopt;
    };
    uploadAll(files);
    // One failed document is enough to turn the state of the whole service to failed, though the
    // other two were uploaded.
    EXPECT_EQ(cloud->stateFor(files[1]), CloudSyncState::failed);
    EXPECT_EQ(cloud->state(), CloudSyncState::failed);
    // The failure stays with the document; c's upload after it cleared the page's problem line.
    EXPECT_TRUE(cloud->failureFor(storage->toStoredPath(files[1])).has_value());
    EXPECT_FALSE(cloud->lastError().has_value());
    // An entry is recorded only for a confirmed upload. Its absence is what makes the later run
    // pick b up again.
    EXPECT_FALSE(cloud->entryFor(storage->toStoredPath(files[1])));
    // The new service reads the index from disk, so the entries of a and c have to be there before
    // the old one goes. Without them all three files would look new.
    runTask(CloudBackupService::flushIndex(cloud.get()));

    // The network is back and the application starts again.
    dropbox.intercept = nullptr;
    cloud.reset();
    makeService();
    // Takes the connection up again from the saved preferences: the provider is set afterwards
    // without another connect().
    runTask(CloudBackupService::restore(cloud.get()));
    ASSERT_EQ(cloud->provider(), provider.get());
    EXPECT_EQ(cloud->stateFor(files[0]), CloudSyncState::upToDate);
    // The number of files queued. a and c have entries and are passed over, which leaves b.
    EXPECT_EQ(runTask(CloudBackupService::uploadAllExisting(cloud.get())), 1);
    runTask(CloudBackupService::whenIdle(cloud.get()));
    for (const QString& f : files) {
        EXPECT_EQ(cloud->stateFor(f), CloudSyncState::upToDate);
        // One copy each, so the second try of b did not leave a second file beside the first,
        // under whatever folder.
        EXPECT_EQ(remoteCopies(QFileInfo(f).fileName()), 1);
    }
    EXPECT_EQ(cloud->index().size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(dropbox.entryAt(QStringLiteral("/Orvel/Backup/index.json"))->content).array().size(), 3);
}

TEST_F(CloudBackupTest, AnUploadThatStallsFailsWithTheStoresErrorAndIsTriedAgainByTheQueue)
{
    // For a short stall limit: the store below stalls in two ways, taking
    // the upload and then saying nothing, or taking the connection and then
    // reading nothing.
    CloudProviderSettings settings = dropbox.settings(redirect);
    settings.stallLimit = std::chrono::milliseconds(300);
    // The service points to the provider, so it is dropped before the provider is replaced by one
    // with the short limit.
    cloud.reset();
    provider = std::make_unique<DropboxProvider>(tokens.get(), settings, browser.launcher());
    makeService();
    const QString a = write(QStringLiteral("PDFs/a.pdf"), patternBytes(3000, 1));
    const QString b = write(QStringLiteral("PDFs/b.pdf"), patternBytes(3000, 2));
    connectAndWait();
    // stalled counts the uploads held back so far and stalling says how many to hold back; after
    // that the store answers normally. The function takes both by reference, so setting them anew
    // later in the test is enough to start another round.
    int stalled = 0;
    int stalling = 1;
    dropbox.intercept = [&](const HttpRequest& request) -> std::optional<HttpAnswer> {
        if (request.path == QLatin1String("/2/files/upload") && stalled < stalling) {
            ++stalled;
            HttpAnswer silent;
            // The request is accepted but no answer ever comes, so the upload can end only through
            // the stall limit.
            silent.never = true;
            return silent;
        }
        return std::nullopt;
    };

    // The first try stalls; the queue's second goes through.
    cloud->retryPauses = {std::chrono::milliseconds(1)};
    // One pause means two tries: the first is given up after 300 ms of silence, the second follows
    // 1 ms later and meets a server that answers again.
    uploadAll({a});
    EXPECT_EQ(stalled, 1);
    EXPECT_EQ(cloud->stateFor(a), CloudSyncState::upToDate);
    EXPECT_EQ(remoteCopies(QStringLiteral("a.pdf")), 1);

    // Every try stalls: the file fails with the store's error.
    stalled = 0;
    // Two stalls against the two tries that one pause allows, so no try gets through and the file
    // fails for good.
    stalling = 2;
    uploadAll({b});
    EXPECT_EQ(stalled, 2);
    EXPECT_EQ(cloud->stateFor(b), CloudSyncState::failed);
    const std::optional<QString> failure = cloud->failureFor(storage->toStoredPath(b));
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_EQ(remoteCopies(QStringLiteral("b.pdf")), 0);

    // A content host that takes the connection and never reads a byte.
    QTcpServer deaf;
    ASSERT_TRUE(deaf.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    // The connections are accepted and kept but nothing is ever sent back. The list also shows
    // later that the upload came this far; the sockets belong to the server and go with it.
    QObject::connect(&deaf, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = deaf.nextPendingConnection()) {
            held << socket;
        }
    });
    // Only the address for content changes, so calls to the other addresses still reach the test
    // server. The scheme is https and this listener does not speak TLS, so the handshake does not
    // get an answer.
    settings.contentBase = QStringLiteral("https://127.0.0.1:%1").arg(deaf.serverPort());
    cloud.reset();
    provider = std::make_unique<DropboxProvider>(tokens.get(), settings, browser.launcher());
    makeService();
    // A single try, so the test waits for the stall limit once.
    cloud->retryPauses = {};
    // The connection made earlier is remembered in the preferences, so the new service gets its
    // provider here without connecting again.
    runTask(CloudBackupService::restore(cloud.get()));
    dropbox.intercept = nullptr;
    const QString c = write(QStringLiteral("PDFs/c.pdf"), patternBytes(8 * 1024 * 1024, 3));
    uploadAll({c});
    // Shows that the connection was really taken. A refused one would fail the upload too, but for
    // another reason than the stall.
    EXPECT_FALSE(held.isEmpty());
    EXPECT_EQ(cloud->stateFor(c), CloudSyncState::failed);
    EXPECT_TRUE(cloud->failureFor(storage->toStoredPath(c)).has_value());
}

TEST_F(CloudBackupTest, ADocumentMovedWhileItUploadsIsRecordedUnderItsNewPath)
{
    const QString before = write(QStringLiteral("PDFs/report.pdf"), patternBytes(3000, 21));
    const QString after = lib(QStringLiteral("Documents/report.pdf"));
    connectAndWait();
    CloudBackupService* service = cloud.get();
    dropbox.intercept = [&](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // The test for the old file makes the move happen once: after the rename it is gone, and a
        // later upload request passes through untouched.
        if (request.path == QLatin1String("/2/files/upload") && request.header("dropbox-api-arg").contains("report.pdf")
            && QFileInfo::exists(before)) {
            // The bytes are on their way; the user moves the file now.
            QDir().mkpath(QFileInfo(after).absolutePath());
            // The folder is made first because QFile::rename does not create it, and relocate() is
            // told afterwards, when the file is already in its new place.
            QFile::rename(before, after);
            service->relocate({{before, after}});
        }
        // Returned whether or not the file was moved, so the upload itself succeeds as usual. What
        // is tested is under which path the service records it.
        return std::nullopt;
    };
    uploadAll({before});
    EXPECT_FALSE(cloud->entryFor(storage->toStoredPath(before)));
    ASSERT_TRUE(cloud->entryFor(storage->toStoredPath(after)));
    EXPECT_EQ(cloud->stateFor(after), CloudSyncState::upToDate);
    // An entry left under the old path would show up here, since it would have no local file any
    // more.
    EXPECT_TRUE(runTask(CloudBackupService::restorable(cloud.get())).isEmpty());
    // The queue must not keep an item for the old path, which could not be uploaded now.
    EXPECT_EQ(cloud->pendingCount(), 0);
}

TEST_F(CloudBackupTest, WifiOnlyHoldsTheQueueUntilWifiOrEthernetComesBack)
{
    const QString a = write(QStringLiteral("PDFs/a.pdf"), patternBytes(100, 31));
    connectAndWait();
    // The limit is set while the queue is empty and before the network changes, so the upload
    // below is held from the start.
    runTask(CloudBackupService::setWifiOnly(cloud.get(), true));
    kinds = QStringList{QStringLiteral("mobile")};
    // Comes back although the file is not uploaded: a queue held by the limit counts as at rest.
    uploadAll({a});
    EXPECT_TRUE(cloud->waitingForWifi());
    EXPECT_EQ(cloud->pendingCount(), 1);
    EXPECT_EQ(remoteCopies(QStringLiteral("a.pdf")), 0);
    // A VPN alone says nothing about what carries it, so it does not release the queue.
    kinds = QStringList{QStringLiteral("vpn")};
    cloud->connectionChanged();
    EXPECT_TRUE(cloud->waitingForWifi());
    kinds = QStringList{QStringLiteral("ethernet")};
    // The service does not watch the list by itself in this test; the call makes it look again
    // and, with Ethernet counting like Wi-Fi, start the held upload.
    cloud->connectionChanged();
    runTask(CloudBackupService::whenIdle(cloud.get()));
    EXPECT_FALSE(cloud->waitingForWifi());
    EXPECT_EQ(cloud->stateFor(a), CloudSyncState::upToDate);
    EXPECT_EQ(prefs->getBool(QString::fromLatin1(CloudBackupService::wifiOnlyKey)), true);
}

TEST_F(CloudBackupTest, DisconnectKeepsTheIndexAndReconnectingFindsTheBackupAgain)
{
    const QString a = write(QStringLiteral("PDFs/a.pdf"), patternBytes(1200, 41));
    connectAndWait();
    uploadAll({a});
    runTask(CloudBackupService::disconnect(cloud.get()));
    EXPECT_EQ(cloud->provider(), nullptr);
    // The entry is kept, but without a provider the document shows no cloud state at all.
    EXPECT_EQ(cloud->stateFor(a), CloudSyncState::idle);
    // With the key gone, the restore() below finds no provider to go back to, and the test has to
    // connect anew.
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(CloudBackupService::providerKey)));
    // Another installation: no local index, the file gone.
    QFile::remove(a);
    // The service goes before its index file, so that it cannot write the file again after the
    // removal.
    cloud.reset();
    QFile::remove(cloudFile(QStringLiteral("index.json")));
    makeService();
    runTask(CloudBackupService::restore(cloud.get()));
    connectAndWait();
    // Neither the document nor a local index is left, so what is found comes from the index kept
    // in the store.
    const auto found = runTask(CloudBackupService::findBackup(cloud.get()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->count, 1);
    EXPECT_EQ(runTask(CloudBackupService::restoreFoundBackup(cloud.get())).count, 1);
    EXPECT_EQ(readBytes(a), patternBytes(1200, 41));
}

TEST_F(CloudBackupTest, SettingsBackupCarriesEachTemplatesPdfAndRestoresTheIndexOnlyWithIt)
{
    const QString templates = QDir(storage->privateRoot()).filePath(QStringLiteral("Templates"));
    // A template's PDF lies in a folder named after its id, and templates.json names both. The two
    // have to travel together for the template to be usable.
    QDir().mkpath(templates + QStringLiteral("/1700000000000000"));
    writeBytes(templates + QStringLiteral("/templates.json"), R"([{"id":"1700000000000000","fileName":"form.pdf"}])");
    // This file and the next are leftovers of a write and of a damaged index. They lie beside the
    // real index and must not be uploaded.
    writeBytes(templates + QStringLiteral("/templates.json.tmp"), "half");
    writeBytes(templates + QStringLiteral("/old.damaged"), "bad");
    writeBytes(templates + QStringLiteral("/1700000000000000/form.pdf"), patternBytes(600, 51));
    runTask(prefs->setString(QStringLiteral("orvel_theme_mode"), QStringLiteral("dark")));
    connectAndWait();
    EXPECT_EQ(runTask(CloudBackupService::uploadSettings(cloud.get())), 2);
    EXPECT_TRUE(dropbox.entryAt(QStringLiteral("/Orvel/Backup/Templates/templates.json")));
    ASSERT_TRUE(dropbox.entryAt(QStringLiteral("/Orvel/Backup/Templates/1700000000000000/form.pdf")));
    EXPECT_FALSE(dropbox.entryAt(QStringLiteral("/Orvel/Backup/Templates/templates.json.tmp")));
    EXPECT_FALSE(dropbox.entryAt(QStringLiteral("/Orvel/Backup/Templates/old.damaged")));

    // A new installation gets the template back, PDF and index together.
    QDir(templates).removeRecursively();
    // Removed so that the value checked below can only have come from the backup.
    runTask(prefs->remove(QStringLiteral("orvel_theme_mode")));
    // Three things come back, and the next lines check them: the PDF, the index of the templates
    // and the theme.
    EXPECT_EQ(runTask(CloudBackupService::restoreSettings(cloud.get())), 3);
    EXPECT_EQ(readBytes(templates + QStringLiteral("/1700000000000000/form.pdf")), patternBytes(600, 51));
    EXPECT_TRUE(QFileInfo::exists(templates + QStringLiteral("/templates.json")));
    EXPECT_EQ(prefs->getString(QStringLiteral("orvel_theme_mode")), QStringLiteral("dark"));

    // Without its PDF in the store the index stays away.
    QDir(templates).removeRecursively();
    // The server keeps its entries under lower-case paths, so the key is written in lower case
    // although the file was uploaded under /Orvel/Backup.
    dropbox.entries.remove(QStringLiteral("/orvel/backup/templates/1700000000000000/form.pdf"));
    // The theme is still set from the restore before and adds nothing to the count, and the index
    // is held back. Alone it would list a template whose form.pdf does not exist.
    EXPECT_EQ(runTask(CloudBackupService::restoreSettings(cloud.get())), 0);
    EXPECT_FALSE(QFileInfo::exists(templates + QStringLiteral("/templates.json")));
}

TEST_F(CloudBackupTest, ARestoreWritesOnlyTheDocumentsOwnCompanionsAndNeverThroughALink)
{
    // Two different contents, so that reading a file tells who wrote it last.
    const QByteArray mine = "the user's own";
    const QByteArray theirs = "the store's bytes";
    write(QStringLiteral("PDFs/b.pdf"), mine);
    write(QStringLiteral("PDFs/.b.pdf.markup.json"), mine);
    write(QStringLiteral("PDFs/.a.pdf.markup-images/kept.png"), mine);
    const QString outside = path(QStringLiteral("outside"));
    QDir().mkpath(outside);
    writeBytes(path(QStringLiteral("victim")), mine);
    // a.pdf's source copy's name holds a link out of the library, c.pdf's
    // pictures' folder is one, and Alias links to a folder of the library.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("victim")), lib(QStringLiteral("PDFs/.a.pdf.markup-source.pdf"))));
    ASSERT_TRUE(QFile::link(outside, lib(QStringLiteral("PDFs/.c.pdf.markup-images"))));
    ASSERT_TRUE(QFile::link(lib(QStringLiteral("PDFs")), lib(QStringLiteral("Alias"))));

    // What the place must look like afterwards: the store's bytes, the user's bytes, or nothing
    // there at all.
    enum class After { restored, kept, absent };
    struct Case {
        const char* document; // of the library
        const char* relative; // the extra
        QString lands; // where it would be written
        After after;
    };
    // Only the document's own markup file and pictures directly in its own folder are written.
    // Another document, another document's markup, a plain new PDF, a deeper folder, a backslash
    // and a foreign folder are refused. The last three rows run into links. Where a subfolder
    // would be needed, the row names that folder, so that not even an empty one may be left.
    const Case cases[] = {
        {"PDFs/a.pdf", ".a.pdf.markup.json", lib(QStringLiteral("PDFs/.a.pdf.markup.json")), After::restored},
        {"PDFs/a.pdf", ".a.pdf.markup-images/p1.png", lib(QStringLiteral("PDFs/.a.pdf.markup-images/p1.png")),
            After::restored},
        {"PDFs/a.pdf", "b.pdf", lib(QStringLiteral("PDFs/b.pdf")), After::kept},
        {"PDFs/a.pdf", ".b.pdf.markup.json", lib(QStringLiteral("PDFs/.b.pdf.markup.json")), After::kept},
        {"PDFs/a.pdf", "new.pdf", lib(QStringLiteral("PDFs/new.pdf")), After::absent},
        {"PDFs/a.pdf", ".a.pdf.markup-images/sub/x.png", lib(QStringLiteral("PDFs/.a.pdf.markup-images/sub")),
            After::absent},
        {"PDFs/a.pdf", ".a.pdf.markup-images\\x.png", lib(QStringLiteral("PDFs/.a.pdf.markup-images\\x.png")),
            After::absent},
        {"PDFs/a.pdf", "sub/.a.pdf.markup.json", lib(QStringLiteral("PDFs/sub")), After::absent},
        {"PDFs/a.pdf", ".a.pdf.markup-source.pdf", path(QStringLiteral("victim")), After::kept},
        {"PDFs/c.pdf", ".c.pdf.markup-images/x.png", outside + QStringLiteral("/x.png"), After::absent},
        {"Alias/d.pdf", ".d.pdf.markup.json", lib(QStringLiteral("PDFs/.d.pdf.markup.json")), After::absent},
    };
    // One file serves as every extra, with a matching id, size and checksum, so a refusal can only
    // come from the name or the place.
    const QString extraId = dropbox.place(QStringLiteral("/Orvel/extra"), theirs);
    QHash<QString, QList<std::tuple<QString, QString, QByteArray>>> extras;
    QStringList documents;
    for (const Case& c : cases) {
        const QString document = QString::fromLatin1(c.document);
        // The hash has no fixed order, so this list keeps the documents in the order of the table.
        // Their place in it gives the seed below.
        if (!documents.contains(document)) {
            documents << document;
        }
        extras[document].append({QString::fromLatin1(c.relative), extraId, theirs});
    }
    QJsonArray index;
    for (const QString& document : documents) {
        // The seeds are 70 for a.pdf, 71 for c.pdf and 72 for Alias/d.pdf. The last line of the
        // test compares a.pdf with seed 70, so a new first row for another document would shift
        // it.
        const QByteArray bytes = patternBytes(300, quint32(documents.indexOf(document) + 70));
        const QString id = dropbox.place(QStringLiteral("/Orvel/") + document, bytes);
        index.append(indexElement(QStringLiteral("library:") + document, id, bytes, extras.value(document)));
    }
    dropbox.place(QStringLiteral("/Orvel/Backup/index.json"), QJsonDocument(index).toJson());
    connectAndWait();
    const auto found = runTask(CloudBackupService::findBackup(cloud.get()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->count, 3);
    // All three documents come back, d.pdf by way of the link to a folder of the library: a
    // refused extra does not hold its document back.
    EXPECT_EQ(runTask(CloudBackupService::restoreFoundBackup(cloud.get())).count, 3);

    for (const Case& c : cases) {
        const QFileInfo info(c.lands);
        switch (c.after) {
        case After::restored:
            EXPECT_EQ(readBytes(c.lands), theirs) << c.relative;
            break;
        case After::kept:
            EXPECT_EQ(readBytes(c.lands), mine) << c.relative;
            break;
        case After::absent:
            // exists() follows links and is false for one whose target is missing, so a link left
            // behind has to be asked for separately.
            EXPECT_FALSE(info.exists() || info.isSymLink()) << c.relative;
            break;
        }
    }
    EXPECT_TRUE(QFileInfo(lib(QStringLiteral("PDFs/.a.pdf.markup-source.pdf"))).isSymLink()) << "the link stays";
    // Restoring p1.png into the same folder must leave the pictures already there alone.
    EXPECT_EQ(readBytes(lib(QStringLiteral("PDFs/.a.pdf.markup-images/kept.png"))), mine);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(readBytes(lib(QStringLiteral("PDFs/a.pdf"))), patternBytes(300, 70));
}

TEST_F(CloudBackupTest, CompanionsThatAreLinksAreNotUploaded)
{
    const QString secret = path(QStringLiteral("secret"));
    QDir().mkpath(secret);
    for (const char* name : {"notes.json", "source.pdf", "picture.png"}) {
        // All three contents begin with the word "secret", so one look at the start of each
        // uploaded file finds a leak under any name.
        writeBytes(secret + QLatin1Char('/') + QLatin1String(name), QByteArray("secret ") + name);
    }
    const QString a = write(QStringLiteral("PDFs/a.pdf"), patternBytes(500, 61));
    ASSERT_TRUE(QFile::link(secret + QStringLiteral("/notes.json"), lib(QStringLiteral("PDFs/.a.pdf.markup.json"))));
    ASSERT_TRUE(
        QFile::link(secret + QStringLiteral("/source.pdf"), lib(QStringLiteral("PDFs/.a.pdf.markup-source.pdf"))));
    // Here the folder itself is the link, while the files in it are ordinary ones. A check of the
    // files alone would let them through.
    ASSERT_TRUE(QFile::link(secret, lib(QStringLiteral("PDFs/.a.pdf.markup-images"))));
    const QString b = write(QStringLiteral("PDFs/b.pdf"), patternBytes(600, 62));
    write(QStringLiteral("PDFs/.b.pdf.markup.json"), "b's own");
    write(QStringLiteral("PDFs/.b.pdf.markup-images/ok.png"), "b's picture");
    // b has real companions with one linked picture among them, so the link must be left out
    // without losing its neighbours.
    ASSERT_TRUE(QFile::link(
        secret + QStringLiteral("/picture.png"), lib(QStringLiteral("PDFs/.b.pdf.markup-images/linked.png"))));
    connectAndWait();
    uploadAll({a, b});
    for (const auto& entry : dropbox.entries) {
        EXPECT_FALSE(entry.content.startsWith("secret")) << entry.path.toStdString();
    }
    ASSERT_TRUE(cloud->entryFor(storage->toStoredPath(a)));
    // The document itself is uploaded and recorded; it simply has no extras.
    EXPECT_TRUE(cloud->entryFor(storage->toStoredPath(a))->extras.isEmpty());
    ASSERT_TRUE(cloud->entryFor(storage->toStoredPath(b)));
    // The markup file and ok.png, without linked.png.
    EXPECT_EQ(cloud->entryFor(storage->toStoredPath(b))->extras.size(), 2);
    EXPECT_EQ(
        dropbox.entryAt(QStringLiteral("/Orvel/PDFs/.b.pdf.markup-images/ok.png"))->content, QByteArray("b's picture"));
    EXPECT_FALSE(dropbox.entryAt(QStringLiteral("/Orvel/PDFs/.b.pdf.markup-images/linked.png")));
}

TEST_F(CloudBackupTest, AStagingFileADownloadLeavesIsSweptAtTheNextStart)
{
    const QString id = dropbox.place(QStringLiteral("/Orvel/PDFs/a.pdf"), patternBytes(800, 63));
    const QString target = write(QStringLiteral("PDFs/a.pdf"), "old");
    connectAndWait();
    QStringList seen; // the folder while the bytes are on their way
    dropbox.intercept = [&](const HttpRequest& request) -> std::optional<HttpAnswer> {
        if (request.path == QLatin1String("/2/files/download")) {
            // The name of the staging file begins with a dot, and entryList() leaves such files
            // out unless QDir::Hidden is given.
            seen = QDir(lib(QStringLiteral("PDFs"))).entryList(QDir::Files | QDir::Hidden | QDir::System);
        }
        return std::nullopt;
    };
    // The provider is called directly, so the moment of the download is the same as in a restore
    // but no index is needed.
    runTask(provider->download(id, target));
    EXPECT_EQ(readBytes(target), patternBytes(800, 63));
    // The old document stays in place while the new bytes arrive, so it is in the list too. What
    // remains is the staging file.
    seen.removeAll(QStringLiteral("a.pdf"));
    ASSERT_EQ(seen.size(), 1) << seen.join(QLatin1Char(' ')).toStdString();
    const QString staging = seen.first();
    EXPECT_TRUE(staging.startsWith(QLatin1String(".a.pdf.")) && staging.endsWith(QLatin1String(".part")));
    // A crash at that moment leaves it behind; the next start removes it.
    write(QStringLiteral("PDFs/") + staging, "half");
    // A second storage service over the same folders plays the next start. The sweep is part of
    // initialize().
    StorageService again(StorageFolders::under(path(QStringLiteral("home"))), prefs.get());
    runTask(again.initialize());
    EXPECT_FALSE(QFileInfo::exists(lib(QStringLiteral("PDFs/") + staging)));
    // The sweep takes the staging file and leaves the document beside it.
    EXPECT_EQ(readBytes(target), patternBytes(800, 63));
}

TEST_F(CloudBackupTest, OversizedIndexAndSettingsFilesAreRefusedAsDamaged)
{
    const QByteArray bytes = patternBytes(400, 64);
    const QString a = write(QStringLiteral("PDFs/a.pdf"), bytes);
    const QString id = dropbox.place(QStringLiteral("/Orvel/PDFs/a.pdf"), bytes);
    // The index is valid and matches the placed file, so that the padding is the only thing wrong
    // with it.
    const QByteArray index
        = QJsonDocument(QJsonArray{indexElement(QStringLiteral("library:PDFs/a.pdf"), id, bytes)}).toJson();
    const qint64 cap = CloudBackupService::maxIndexBytes;

    // The local index: refused at start and left as it is, as a damaged one is.
    runTask(storage->privateFolder(QStringLiteral("cloud")));
    writeBytes(cloudFile(QStringLiteral("index.json")), paddedPast(index, cap));
    runTask(CloudBackupService::restore(cloud.get()));
    EXPECT_TRUE(cloud->index().isEmpty());
    // Still one byte over the limit: the start neither deleted nor rewrote the file.
    EXPECT_EQ(QFileInfo(cloudFile(QStringLiteral("index.json"))).size(), cap + 1);

    // The store's index: no backup found, and it is not even fetched.
    QFile::remove(a);
    dropbox.place(QStringLiteral("/Orvel/Backup/index.json"), paddedPast(index, cap));
    connectAndWait();
    // Counts the downloads asked of the content server so far. Comparing two counts shows that
    // nothing was fetched in between.
    auto downloads = [this] {
        return std::count_if(dropbox.contentCalls.cbegin(), dropbox.contentCalls.cend(),
            [](const TestDropboxServer::Chunk& call) { return call.endpoint == QLatin1String("files/download"); });
    };
    // Counted after connecting, so a download made by the connect itself does not disturb the
    // comparison.
    const auto downloadsBefore = downloads();
    EXPECT_FALSE(runTask(CloudBackupService::findBackup(cloud.get())));
    EXPECT_FALSE(QFileInfo::exists(cloudFile(QStringLiteral("restore_index.json"))));

    // The settings document: nothing restored.
    dropbox.place(QStringLiteral("/Orvel/Backup/backup.json"),
        paddedPast(
            R"({"v":1,"prefs":{"orvel_theme_mode":{"t":"s","v":"dark"}}})", CloudSettingsBackup::maxSettingsBytes));
    EXPECT_EQ(runTask(CloudBackupService::restoreSettings(cloud.get())), 0);
    EXPECT_FALSE(prefs->contains(QStringLiteral("orvel_theme_mode")));
    EXPECT_FALSE(QFileInfo::exists(cloudFile(QStringLiteral("restore_backup.json"))));
    // Neither the index nor the settings file was fetched: their size was enough to refuse them.
    EXPECT_EQ(downloads(), downloadsBefore);

    // The next upload writes a readable index over the damaged one.
    uploadAll({write(QStringLiteral("PDFs/b.pdf"), patternBytes(300, 65))});
    runTask(CloudBackupService::flushIndex(cloud.get()));
    // The one entry is b.pdf. Nothing of the oversized index, which listed a.pdf, is carried over.
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(cloudFile(QStringLiteral("index.json")))).array().size(), 1);
}

TEST_F(CloudBackupTest, TheCloudFilesOfThePrivateFolderAreNeverWrittenThroughALink)
{
    writeBytes(path(QStringLiteral("victim")), "mine");
    runTask(storage->privateFolder(QStringLiteral("cloud")));
    // The fixed names the index's and the settings' writes once used.
    for (const char* name : {"index.json.part", "index_backup.json.part", "backup.json"}) {
        // All three names lead to the same file, so a single write that follows any of them
        // changes "mine".
        ASSERT_TRUE(QFile::link(path(QStringLiteral("victim")), cloudFile(QString::fromLatin1(name)))) << name;
    }
    const QString a = write(QStringLiteral("PDFs/a.pdf"), patternBytes(300, 66));
    connectAndWait();
    uploadAll({a});
    runTask(CloudBackupService::flushIndex(cloud.get()));
    // How many files it uploads does not matter here, only that the settings are written while
    // backup.json is still a link.
    EXPECT_GT(runTask(CloudBackupService::uploadSettings(cloud.get())), -1);
    EXPECT_EQ(readBytes(path(QStringLiteral("victim"))), QByteArray("mine"));
    // The index is really written. Otherwise the victim would be unharmed simply because nothing
    // happened.
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(cloudFile(QStringLiteral("index.json")))).array().size(), 1);
    // The link was replaced by a file of its own, and its target was left alone.
    EXPECT_FALSE(QFileInfo(cloudFile(QStringLiteral("backup.json"))).isSymLink());
    EXPECT_TRUE(QJsonDocument::fromJson(readBytes(cloudFile(QStringLiteral("backup.json")))).isObject());
    EXPECT_EQ(
        QJsonDocument::fromJson(dropbox.entryAt(QStringLiteral("/Orvel/Backup/index.json"))->content).array().size(),
        1);
}

TEST_F(CloudBackupTest, ASettingsRestoreNeverReplacesAVaultImage)
{
    SignatureVaultService vault(storage.get(), prefs.get());
    writeBytes(path(QStringLiteral("mine.png")), "the user's signature");
    const SignatureAsset own
        = runTask(vault.add(path(QStringLiteral("mine.png")), QStringLiteral("Mine"), SignatureAssetType::signature));
    const QString ownName = QFileInfo(own.filePath).fileName();
    const QString folder = QFileInfo(own.filePath).absolutePath();
    // An image whose record cannot be read any more.
    writeBytes(folder + QStringLiteral("/signature_777.png"), "an orphan");

    auto record = [](const char* id, const QString& file) {
        return QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("name"), QStringLiteral("Theirs")}, {QStringLiteral("filePath"), file},
            {QStringLiteral("type"), QStringLiteral("signature")},
            {QStringLiteral("createdAt"), QStringLiteral("2024-01-01T10:00:00")}};
    };
    // The first record names a picture called like the user's own image. The second has an id
    // whose image name, signature_777.png, is taken by the orphan. The third climbs out with its
    // id and the fourth has a space in it.
    const QJsonArray records{record("900", ownName), record("777", QStringLiteral("x.png")),
        record("../../evil", QStringLiteral("evil.png")), record("9 1", QStringLiteral("y.png"))};
    for (const QString& name :
        {ownName, QStringLiteral("x.png"), QStringLiteral("evil.png"), QStringLiteral("y.png")}) {
        // All four pictures are there to be fetched, so a record that is left out is left out for
        // its id or its place and not for a missing file.
        dropbox.place(QStringLiteral("/Orvel/Backup/Signatures/") + name, "the store's picture");
    }
    dropbox.place(QStringLiteral("/Orvel/Backup/backup.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("signatures"), records}}).toJson());
    ASSERT_TRUE(runTask(provider->connect()));
    CloudSettingsBackup settings(storage.get(), &vault, prefs.get());
    // Only the record with the id 900 comes back.
    EXPECT_EQ(runTask(CloudSettingsBackup::restore(&settings, provider.get())), 1);

    EXPECT_EQ(readBytes(own.filePath), QByteArray("the user's signature"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/signature_777.png")), QByteArray("an orphan"));
    // The user's image, the orphan and signature_900.png. Hidden files are listed too, so a
    // leftover staging file would raise the number.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
    std::optional<SignatureAsset> restored;
    for (const SignatureAsset& asset : runTask(vault.list())) {
        if (asset.id == QLatin1String("900")) {
            restored = asset;
        }
    }
    ASSERT_TRUE(restored);
    // The name is made from the id and not from the file name in the record. Taking the latter
    // would have put the picture over the user's own.
    EXPECT_EQ(restored->filePath, folder + QStringLiteral("/signature_900.png"));
    EXPECT_EQ(readBytes(restored->filePath), QByteArray("the store's picture"));
    // Deleting the restored item deletes its own image only.
    runTask(vault.remove(*restored));
    // The restored record was given with the name of this image, so a removal that went by that
    // name would have deleted it.
    EXPECT_EQ(readBytes(own.filePath), QByteArray("the user's signature"));
    EXPECT_EQ(runTask(vault.list()).size(), 1);
}

TEST_F(CloudBackupTest, ASettingThePreferenceFileCannotHoldLeavesTheRestOfTheRestore)
{
    // Keys come back in name order: the one too large stands first.
    const QJsonObject prefsBackup{
        {QStringLiteral("my_templates_v1"),
            QJsonObject{{QStringLiteral("t"), QStringLiteral("s")},
                {QStringLiteral("v"), QString(int(PreferenceStore::maxFileBytes) + 1024, QLatin1Char('x'))}}},
        {QStringLiteral("orvel_theme_mode"),
            QJsonObject{{QStringLiteral("t"), QStringLiteral("s")}, {QStringLiteral("v"), QStringLiteral("dark")}}},
        // A whole number past any integer's range is no setting.
        {QStringLiteral("tool_usage_v1"),
            QJsonObject{{QStringLiteral("t"), QStringLiteral("i")}, {QStringLiteral("v"), 1e40}}},
    };
    dropbox.place(QStringLiteral("/Orvel/Backup/backup.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("prefs"), prefsBackup}}).toJson());
    ASSERT_TRUE(runTask(provider->connect()));
    SignatureVaultService vault(storage.get(), prefs.get());
    CloudSettingsBackup settings(storage.get(), &vault, prefs.get());
    // The number returned is not looked at; the point is that one unusable value does not make the
    // whole restore throw.
    runTask(CloudSettingsBackup::restore(&settings, provider.get()));
    // The value alone is 1024 characters longer than the preference file may be, so it cannot be
    // stored.
    EXPECT_FALSE(prefs->contains(QStringLiteral("my_templates_v1")));
    // This key sorts after the one that was refused, so its value shows that the restore went on.
    EXPECT_EQ(prefs->getString(QStringLiteral("orvel_theme_mode")), QStringLiteral("dark"));
    // 1e40 is a whole number, but a 64-bit integer ends near 9.2e18. The setting is left out and
    // not cut down to the largest value, unlike the times in the index.
    EXPECT_FALSE(prefs->contains(QStringLiteral("tool_usage_v1")));
}
