/*
 * Exercises StorageService on real temporary folders: how it picks names for new files, turns
 * paths into folder keys and stored paths, lists and moves library files, and cleans up after
 * itself. Most tests use the fixture's ready service, while those about startup, linked folders or
 * permissions build their own and run initialize. Part of the cleaning started there runs on a
 * worker thread, so those tests wait for the global thread pool before they look at what was kept.
 * Several checks pair a path that must be accepted with a near miss that must not be.
 */
#include "services/library/storage_service.h"

#include "core/app_exception.h"
#include "core/invalid_input_error.h"
#include "core/scope_exit.h"
#include "core/staging_file.h"
#include "services/jobs/job_context.h"

#include "support/storage_fixture.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class StorageServiceTest : public orvel::testing::StorageTest {};

TEST_F(StorageServiceTest, InitializeMakesRootsAndTempFolder)
{
    EXPECT_TRUE(QFileInfo(storage->libraryRoot()).isDir());
    EXPECT_TRUE(storage->libraryRoot().endsWith("/Documents/Orvel"));
    EXPECT_TRUE(storage->privateRoot().endsWith("/AppData/OrvelPrivate"));
    EXPECT_TRUE(QFileInfo(storage->tempFolder()).isDir());
    EXPECT_TRUE(storage->tempFolder().endsWith("/Temp/orvel"));
}

TEST_F(StorageServiceTest, NewFileUniqueNamesAndReservations)
{
    const QString first = runTask(storage->newFile("report.pdf", "PDFs"));
    EXPECT_EQ(first, lib("report.pdf")); // redirected to the library root
    // The reservation is given up and a real file put in its place, so the "(2)" that follows
    // comes from the file on disk.
    storage->releaseReservation(first);
    touch(first);
    const QString second = runTask(storage->newFile("report.pdf", "PDFs"));
    EXPECT_EQ(second, lib("report (2).pdf"));
    storage->clearReservations();
    // A reservation ten minutes old still holds its name although no file exists, so the next free
    // one is "(3)". At 61 minutes, below, it has lapsed and "(2)" is free again.
    storage->reserveAt(lib("report (2).pdf"), QDateTime::currentDateTime().addSecs(-600));
    EXPECT_EQ(runTask(storage->newFile("report.pdf", "PDFs")), lib("report (3).pdf"));
    storage->clearReservations();
    storage->reserveAt(lib("report (2).pdf"), QDateTime::currentDateTime().addSecs(-61 * 60));
    EXPECT_EQ(runTask(storage->newFile("report.pdf", "PDFs")), lib("report (2).pdf"));
}

TEST_F(StorageServiceTest, NewFileSanitisesNames)
{
    // Without the space and the extension nothing is left of this name, so a default takes its
    // place, and the extension is lowered.
    EXPECT_EQ(runTask(storage->newFile(" .PDF", "PDFs")), lib("document.pdf"));
    EXPECT_EQ(runTask(storage->newFile("a:b?.pdf", "PDFs")), lib("a_b_.pdf"));
    touch(lib("archive.tar.gz"));
    // The number goes before the last extension only, so "archive.tar" is treated as the base
    // name.
    EXPECT_EQ(runTask(storage->newFile("archive.tar.gz", "PDFs")), lib("archive.tar (2).gz"));
    // Nothing ever lands outside the folder it was asked for.
    const QString escaped = runTask(storage->newFile("../../../outside.pdf", "PDFs"));
    // A file name that climbs is cleaned and kept in the folder, whereas a folder key that climbs,
    // as below, is refused with an error.
    EXPECT_EQ(QFileInfo(escaped).absolutePath(), storage->libraryRoot());
    EXPECT_THROW(runTask(storage->newFile("x.pdf", "My Folders/../../..")), InvalidInputError);
}

// A long CJK name, as another store or a received document names a file,
// is brought in under a name the file system takes, and so is its copy.
TEST_F(StorageServiceTest, CopyIntoTakesLongCjkNames)
{
    touch(path("incoming.pdf"), "abc");
    // The name has 6 × 20 + 7 = 127 characters but takes 379 bytes in UTF-8, more than the 255
    // many file systems allow for one name. A limit counted in characters would let it through.
    const QString name = QString(u"年度報告書類"_qs).repeated(20) + u".資料檔案備份"_qs;
    NewFileOptions here;
    // Without this the copy would go to the library root or the save folder instead of "Exports".
    here.redirect = false;
    // The second round copies under the same name again, so the shortened name must leave room for
    // " (2)" as well as the extension.
    for (const QString& expectedSuffix : {QString(), QStringLiteral(" (2)")}) {
        const QString copy = runTask(storage->copyInto(path("incoming.pdf"), "Exports", name, here));
        EXPECT_TRUE(QFileInfo(copy).isFile());
        const QString copied = QFileInfo(copy).fileName();
        EXPECT_TRUE(copied.endsWith(expectedSuffix + u".資料檔案備份"_qs)) << copied.toStdString();
        // Only the tail of the base name may be cut; its first 40 characters have to survive.
        EXPECT_TRUE(name.startsWith(copied.left(40)));
    }
}

TEST_F(StorageServiceTest, SaveFolderRedirectsOutputFoldersOnly)
{
    const QString taxes = runTask(storage->createUserFolder("Taxes"));
    runTask(storage->setSaveFolder(taxes));
    EXPECT_EQ(QFileInfo(runTask(storage->newFile("a.png", "Images"))).absolutePath(), lib("My Folders/Taxes"));
    // "Shared/Sent" is no output folder, so the chosen save folder does not apply to it.
    EXPECT_EQ(QFileInfo(runTask(storage->newFile("s.pdf", "Shared/Sent"))).absolutePath(), lib("Shared/Sent"));
    // The folder disappears without the service being told. The next new file has to notice, fall
    // back to the library root and forget the setting.
    QDir(lib("My Folders/Taxes")).removeRecursively();
    EXPECT_EQ(QFileInfo(runTask(storage->newFile("b.png", "Images"))).absolutePath(), storage->libraryRoot());
    // The preference may be cleared after newFile has returned, so the test waits before it
    // checks.
    orvel::testing::waitUntil([&] { return !prefs->contains("save_folder_v1"); });
    EXPECT_FALSE(prefs->contains("save_folder_v1"));
    EXPECT_FALSE(storage->saveFolder());
}

TEST_F(StorageServiceTest, NewFileRecordsInItsJobOnly)
{
    auto scope = std::make_shared<JobState>(nullptr);
    const JobContext job(scope, {});
    NewFileOptions recorded;
    recorded.job = job;
    const QString path = runTask(storage->newFile("out.pdf", "PDFs", recorded));
    // The path is recorded as soon as the name is given out; nothing has been written to it yet.
    EXPECT_EQ(scope->outputs, QStringList({path}));
    NewFileOptions quiet = recorded;
    quiet.record = false;
    runTask(storage->newFile("q.pdf", "PDFs", quiet));
    runTask(storage->newFile("elsewhere.pdf", "PDFs"));
    // Neither the call with record off nor the one without a job may add to the outputs.
    EXPECT_EQ(scope->outputs.size(), 1);
}

TEST_F(StorageServiceTest, FolderOfKeys)
{
    EXPECT_EQ(storage->folderOf(lib("My Folders/Taxes/a.pdf")), "My Folders/Taxes");
    // A file directly in "My Folders" lies in no user folder, so its key is empty.
    EXPECT_EQ(storage->folderOf(lib("My Folders/a.pdf")), "");
    // Deeper folders under an output folder collapse to that folder, while the keys of user and
    // shared folders have two parts.
    EXPECT_EQ(storage->folderOf(lib("PDFs/sub/a.pdf")), "PDFs");
    EXPECT_EQ(storage->folderOf(lib("Shared/Needs Signature/a.pdf")), "Shared/Needs Signature");
    EXPECT_EQ(storage->folderOf(path("elsewhere/a.pdf")), "");
}

// The roots are canonical; a caller that reaches the documents folder
// through a link must still get folder keys and stored paths, not an
// outside file.
TEST_F(StorageServiceTest, PathsThroughALinkedDocumentsFolderAreLibraryPaths)
{
    QDir().mkpath(path("real"));
    ASSERT_TRUE(QFile::link(path("real"), path("docs")));
    // The second service gets its own preferences, so it cannot disturb those of the fixture's
    // service.
    auto linkedPrefs = std::make_unique<PreferenceStore>(path("prefs2"));
    StorageFolders folders = StorageFolders::under(tempDir.path());
    const QString docs = path("docs");
    folders.documents = [docs] { return docs; };
    StorageService linked(folders, linkedPrefs.get());
    runTask(linked.initialize());
    ASSERT_EQ(linked.libraryRoot(), QFileInfo(path("real")).canonicalFilePath() + "/Orvel");

    const QString viaLink = docs + "/Orvel/PDFs/a.pdf";
    // This file is never created. Qt gives an empty canonical path for a file that does not exist,
    // so the link has to be resolved through the part of the path that does.
    const QString viaLinkNew = docs + "/Orvel/My Folders/Taxes/not-yet.pdf";
    touch(viaLink);
    EXPECT_EQ(linked.folderOf(viaLink), "PDFs");
    EXPECT_EQ(linked.folderOf(viaLinkNew), "My Folders/Taxes");
    EXPECT_EQ(linked.toStoredPath(viaLink), "library:PDFs/a.pdf");
    EXPECT_EQ(linked.toStoredPath(viaLinkNew), "library:My Folders/Taxes/not-yet.pdf");
    // Going to the stored form and back gives the canonical spelling, not the one through the
    // link.
    EXPECT_EQ(linked.resolveStoredPath(linked.toStoredPath(viaLink)), linked.libraryRoot() + "/PDFs/a.pdf");
    // A path outside both roots has no short form and is stored as it is.
    EXPECT_EQ(linked.toStoredPath(path("elsewhere/b.pdf")), path("elsewhere/b.pdf"));
    EXPECT_EQ(linked.folderOf(path("elsewhere/b.pdf")), "");
    runTask(linkedPrefs->flush());
}

TEST_F(StorageServiceTest, StoredPaths)
{
    EXPECT_EQ(storage->toStoredPath(lib("PDFs/a.pdf")), "library:PDFs/a.pdf");
    EXPECT_EQ(storage->toStoredPath(storage->privateRoot() + "/cloud/index.json"), "private:cloud/index.json");
    // The root itself has nothing after it to store, so it comes back unchanged instead of as a
    // bare "library:".
    EXPECT_EQ(storage->toStoredPath(storage->libraryRoot()), storage->libraryRoot());
    EXPECT_EQ(storage->resolveStoredPath("library:PDFs/a.pdf"), lib("PDFs/a.pdf"));
    // An absolute path from another computer is found again by what follows its "Orvel" folder,
    // with backslashes turned into slashes.
    EXPECT_EQ(storage->resolveStoredPath("C:\\Users\\ann\\Documents\\Orvel\\PDFs\\a.pdf"), lib("PDFs/a.pdf"));
    // With two folders of that name the last one counts; the first would give
    // "x/Orvel/PDFs/b.pdf".
    EXPECT_EQ(storage->resolveStoredPath("/old/Orvel/x/Orvel/PDFs/b.pdf"), lib("PDFs/b.pdf"));
    EXPECT_EQ(storage->resolveStoredPath("/old/OrvelPrivate/Signatures/s.png"),
              storage->privateRoot() + "/Signatures/s.png");
    // No part of this path is one of the root folders' names, so it stays as it is.
    EXPECT_EQ(storage->resolveStoredPath("/home/u/Downloads/a.pdf"), "/home/u/Downloads/a.pdf");
}

// A stored path names a file under its root; one that climbs out of it names
// nothing (an empty path), in every spelling. Names that merely look encoded
// are names inside the root.
TEST_F(StorageServiceTest, StoredPathsThatLeaveTheirRootResolveToNothing)
{
    const QString priv = storage->privateRoot();
    const struct {
        const char* stored;
        QString resolved;
    } cases[] = {
        {"library:../../x", {}},
        {"library:..", {}},
        {"library:", {}},
        {"library:.", {}},
        {"library:PDFs/../../x", {}},
        {"library:PDFs/../..", {}},
        {"private:../x", {}},
        {"private:Signatures/../../../etc/passwd", {}},
        {"/old/OrvelPrivate/../../x", {}},
        {"C:\\Users\\ann\\Orvel\\..\\..\\x.pdf", {}},
        {"/home/u/Orvel/../secret", {}},
        {"library:PDFs/../a.pdf", lib("a.pdf")},
        {"library:/etc/passwd", lib("etc/passwd")},
        {"library:%2e%2e/%2e%2e/x", lib("%2e%2e/%2e%2e/x")},
        {"library:..%2F..%2Fx", lib("..%2F..%2Fx")},
        {"library:...", lib("...")},
        {"private:Signatures/./s.png", priv + "/Signatures/s.png"},
    };
    // Where the path ends up decides, not whether it contains dots: "PDFs/../a.pdf" steps back
    // once and is still inside, while "PDFs/../../x" steps once too often. A path that ends
    // exactly on the root, such as "library:.", names no file and is empty too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(storage->resolveStoredPath(QString::fromUtf8(c.stored)), c.resolved);
    }
}

TEST_F(StorageServiceTest, ConfinedRefusesPathsOutsideTheRoots)
{
    EXPECT_TRUE(storage->confined(lib("PDFs/a.pdf")));
    EXPECT_TRUE(storage->confined(storage->tempFolder() + "/t.pdf"));
    EXPECT_FALSE(storage->confined(path("outside.pdf")));
    // The climbing path resolves to an empty one, and an empty path must not pass as confined.
    EXPECT_FALSE(storage->confined(storage->resolveStoredPath("library:../../outside.pdf")));
    // The root is not inside itself, so an operation guarded by this check cannot be aimed at the
    // whole library.
    EXPECT_FALSE(storage->confined(storage->libraryRoot()));
    // A link inside the library that points out is resolved first.
    QDir().mkpath(path("victim"));
    QFile::link(path("victim"), lib("link"));
    // The file does not exist, so only resolving the link in its parent folder shows that it would
    // land outside.
    EXPECT_FALSE(storage->confined(lib("link/file.txt")));
}

TEST_F(StorageServiceTest, ListLibraryNewestFirstWithoutDotFiles)
{
    touch(lib("PDFs/old.pdf"));
    touch(lib("My Folders/Taxes/new.pdf"));
    touch(lib(".hidden.pdf"));
    QFile(lib("PDFs/old.pdf")).open(QIODevice::ReadWrite);
    {
        QFile f(lib("PDFs/old.pdf"));
        f.open(QIODevice::ReadWrite);
        // The time is set back a whole day so that the order does not hang on two files made
        // within the same moment.
        f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    }
    const auto files = runTask(storage->listLibrary());
    // The hidden file is left out, so two of the three remain.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].name(), "new.pdf");
    EXPECT_EQ(files[0].folder, "My Folders/Taxes");
    EXPECT_EQ(files[1].folder, "PDFs");
}

// A library file may be a link; one that leads out of Orvel's folders (or
// nowhere) is not the library's, however it got there.
TEST_F(StorageServiceTest, ListingSkipsLinksThatLeadOutOfOrvelsFolders)
{
    touch(path("outside/secret.pdf"));
    touch(lib("PDFs/real.pdf"));
    touch(storage->tempFolder() + "/scratch.pdf");
    // The temporary folder is one of Orvel's own, so a link into it is listed. The chained link
    // points to another link inside the library, which shows that the whole chain is followed and
    // not just its first step.
    const struct {
        QString link;
        QString target;
        bool listed;
    } cases[] = {
        {lib("PDFs/alias.pdf"), lib("PDFs/real.pdf"), true},
        {lib("PDFs/from-temp.pdf"), storage->tempFolder() + "/scratch.pdf", true},
        {lib("PDFs/secret.pdf"), path("outside/secret.pdf"), false},
        {lib("PDFs/chained.pdf"), lib("PDFs/secret.pdf"), false},
        {lib("PDFs/dangling.pdf"), path("outside/gone.pdf"), false},
    };
    QStringList expected{"real.pdf"};
    for (const auto& c : cases) {
        ASSERT_TRUE(QFile::link(c.target, c.link));
        if (c.listed) {
            expected.append(QFileInfo(c.link).fileName());
        }
    }
    QStringList listed;
    for (const LibraryFile& f : runTask(storage->listLibrary())) {
        listed.append(f.name());
    }
    // Both lists are sorted because these files are created almost together and their order by
    // time says nothing here.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const auto& c : cases) {
        // The single-path check has to agree with the listing for every link in the table.
        EXPECT_EQ(storage->leadsOutside(c.link), !c.listed) << c.link.toStdString();
    }
    EXPECT_FALSE(storage->leadsOutside(lib("PDFs/real.pdf")));
}

TEST_F(StorageServiceTest, UserFolders)
{
    // Outer spaces and then leading dots are dropped; a leading dot would make the folder hidden.
    EXPECT_EQ(runTask(storage->createUserFolder("  ..Taxes  ")), "My Folders/Taxes");
    runTask(storage->createUserFolder("alpha"));
    // The order ignores case: by plain character codes "Taxes" would come before "alpha".
    EXPECT_EQ(runTask(storage->listUserFolders()), QStringList({"My Folders/alpha", "My Folders/Taxes"}));
    // The two escapes are invisible marks that control text direction. Left in, the first would
    // make "fdp.exe" display as "exe.pdf", so the name would seem to be a PDF.
    EXPECT_EQ(runTask(storage->createUserFolder(QString::fromUtf8("- -Work\u202Efdp.exe\u2069"))),
              "My Folders/Workfdp.exe");
    // "TAXES" differs from an existing folder only in case, and on some file systems both would be
    // the same folder.
    EXPECT_THROW(runTask(storage->createUserFolder("TAXES")), AppException);
    try {
        runTask(storage->createUserFolder("   "));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), "Enter a folder name.");
    }
    touch(lib("My Folders/Taxes/a.pdf"));
    // A change of case alone is allowed, so the folder must not collide with itself. The call
    // returns the new key and a map from old to new paths, by which callers can correct the paths
    // they hold.
    const auto [key, moves] = runTask(storage->renameUserFolder("My Folders/Taxes", "taxes"));
    EXPECT_EQ(key, "My Folders/taxes");
    EXPECT_EQ(moves.value(lib("My Folders/Taxes/a.pdf")), lib("My Folders/taxes/a.pdf"));
    EXPECT_TRUE(QFile::exists(lib("My Folders/taxes/a.pdf")));
    EXPECT_THROW(runTask(storage->renameUserFolder("My Folders/taxes", "ALPHA")), AppException);
    runTask(storage->deleteUserFolder("My Folders/taxes"));
    EXPECT_FALSE(QFileInfo::exists(lib("My Folders/taxes")));
}

TEST_F(StorageServiceTest, MoveFilesSkipsMissingAndAlreadyThere)
{
    touch(lib("a.pdf"));
    touch(lib("My Folders/T/b.pdf"));
    touch(lib("My Folders/T/a.pdf"));
    const auto moves =
        runTask(storage->moveFiles({lib("a.pdf"), lib("My Folders/T/b.pdf"), lib("gone.pdf")}, "My Folders/T"));
    // Only the first file moves. The second is already in the folder and must not be renamed to "b
    // (2).pdf", and the third does not exist.
    EXPECT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.value(lib("a.pdf")), lib("My Folders/T/a (2).pdf"));
}

TEST_F(StorageServiceTest, ClearTempCountsAndRecreates)
{
    touch(storage->tempFolder() + "/a.bin", QByteArray(100, 'a'));
    touch(storage->tempFolder() + "/sub/b.bin", QByteArray(50, 'b'));
    // The result is the number of bytes freed, subfolders included: 100 + 50.
    EXPECT_EQ(runTask(storage->clearTemp()), 150);
    EXPECT_TRUE(QFileInfo(storage->tempFolder()).isDir());
    QDir(storage->tempFolder()).removeRecursively();
    // A temporary folder that is already gone is no error; nothing is freed and the folder is made
    // again.
    EXPECT_EQ(runTask(storage->clearTemp()), 0);
    EXPECT_TRUE(QFileInfo(storage->tempFolder()).isDir());
    EXPECT_EQ(storage->tempChanges(), 3);
}

TEST(StorageFoldersTest, TempCleaningNeverTouchesOtherProgramsFiles)
{
    // Test mode has to be on before the platform folders are asked for, or the test would work in
    // the user's real cache.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir base;
    StorageFolders folders = StorageFolders::platform();
    // Orvel's "system temporary folder" is its own, not the shared one.
    EXPECT_NE(QDir::cleanPath(folders.systemTemp()), QDir::cleanPath(QDir::tempPath()));
    EXPECT_TRUE(folders.systemTemp().startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    folders.documents = [&] { return base.path() + "/Documents"; };
    folders.appSupport = [&] { return base.path() + "/AppData"; };

    // A foreign file, old enough for the old-cache cleaning, in the real
    // temporary folder.
    QTemporaryFile foreign(QDir::tempPath() + "/foreign-XXXXXX.txt");
    ASSERT_TRUE(foreign.open());
    foreign.write("not ours");
    foreign.flush(); // a write after the time would make it new again
    // Three days make the file old enough to be cleaned, so its age is not what saves it.
    ASSERT_TRUE(foreign.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));

    // And one of Orvel's own, as old, in its own temporary folder: its going
    // shows that the cleaning ran.
    ASSERT_TRUE(QDir().mkpath(folders.systemTemp()));
    const QString ours = QDir(folders.systemTemp()).filePath(QStringLiteral("stale.bin"));
    {
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ours");
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }

    PreferenceStore prefs(base.path() + "/prefs");
    StorageService storage(folders, &prefs);
    orvel::testing::runTask(storage.initialize());
    // The old-cache cleaning runs on a worker, started from the queue.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return !QFileInfo::exists(ours); }, 10000));
    // That the stale file is gone does not show that the worker has finished. Without this wait it
    // could still reach the foreign file after the check.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    orvel::testing::runTask(storage.clearTemp(true));
    orvel::testing::runTask(storage.tempBytes());
    EXPECT_TRUE(QFileInfo::exists(foreign.fileName()));
    // This folder is not under the temporary base, so it would outlive the test if it were not
    // removed here.
    QDir(folders.systemTemp()).removeRecursively();
}

TEST_F(StorageServiceTest, OldCacheCleaningKeepsViewerCacheAndFreshEntries)
{
    const QString sys = storage->systemTempFolder();
    touch(sys + "/stale.bin");
    touch(sys + "/fresh.bin");
    touch(sys + "/orvel_viewer/cached.pdf");
    touch(sys + "/incoming/old.pdf");
    // Changing a file's time needs the file open. It is done after all files are written, since a
    // later write would make them new again.
    for (const QString& f : {sys + "/stale.bin", sys + "/orvel_viewer", sys + "/incoming/old.pdf"}) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    }
    // A second service on the same folders plays the next start, because the cleaning begins with
    // initialize.
    StorageService again(StorageFolders::under(tempDir.path()), prefs.get());
    runTask(again.initialize());
    // The cleaning runs on a worker; what it keeps is looked at once it ended.
    orvel::testing::waitUntil([&] { return !QFileInfo::exists(sys + "/stale.bin"); }, 10000);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_FALSE(QFileInfo::exists(sys + "/stale.bin"));
    // The cleaning also looks into the "incoming" folder and removes old files there.
    EXPECT_FALSE(QFileInfo::exists(sys + "/incoming/old.pdf"));
    EXPECT_TRUE(QFileInfo::exists(sys + "/fresh.bin"));
    EXPECT_TRUE(QFileInfo::exists(sys + "/orvel_viewer/cached.pdf"));
}

// A crash while writing an output left its hidden staging file in the
// library; the next start removes it and nothing else: a user's own hidden
// ".part" files are not of the staging form and stay.
TEST_F(StorageServiceTest, StartRemovesStagingFilesACrashLeft)
{
    // The names have two or three numbers joined by hyphens before ".part". The last one comes
    // from uniqueStagingPath itself, so the test fails if new staging names stop matching what the
    // cleanup recognises.
    const QStringList left{lib("PDFs/.report.pdf.1765900000000000-3.part"),
                           lib("My Folders/Taxes/.a.pdf.4242-1765900000000-12.part"),
                           lib("Images/.b.png.4242-1765900000000-1.part"),
                           QDir(storage->privateRoot()).filePath(".notes.json.77-1-1.part"),
                           QFileInfo(uniqueStagingPath(lib("PDFs/written.pdf"))).filePath()};
    // Each of these misses the form somewhere: no leading dot, no numbers, a letter among them, or
    // a further ending. The holiday file comes closest, with digits and a hyphen, and must still
    // stay.
    const QStringList kept{lib("PDFs/report.pdf"),
                           lib("PDFs/visible.part"),
                           lib("PDFs/.hidden-note"),
                           lib("PDFs/.notes.part"),
                           lib("My Folders/.a.pdf.part"),
                           lib("Images/.holiday.2024-05.part"),
                           lib("Images/.b.png.x-1-1.part"),
                           lib(".part"),
                           lib("PDFs/.report.pdf.1765900000000000-3.part.bak")};
    for (const QString& file : left + kept) {
        touch(file, QByteArray());
    }
    StorageService again(StorageFolders::under(tempDir.path()), prefs.get());
    runTask(again.initialize());
    for (const QString& file : left) {
        // No waiting is needed here: the staging files have to be gone by the time initialize has
        // finished.
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    }
    for (const QString& file : kept) {
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
}

} // namespace

namespace {

TEST_F(StorageServiceTest, MoveIntoCopyIntoAndTempNames)
{
    touch(path("incoming.pdf"), "abc");
    auto scope = std::make_shared<JobState>(nullptr);
    // A move without a folder puts the file in the library root, removes the source and records
    // the result in the job.
    const QString moved = runTask(storage->moveInto(path("incoming.pdf"), "In.pdf", JobContext(scope, {})));
    EXPECT_EQ(moved, lib("In.pdf"));
    EXPECT_FALSE(QFile::exists(path("incoming.pdf")));
    EXPECT_EQ(scope->outputs, QStringList({moved}));
    NewFileOptions here;
    here.redirect = false;
    const QString copy = runTask(storage->copyInto(moved, "Exports", "copy.pdf", here));
    EXPECT_EQ(copy, lib("Exports/copy.pdf"));
    EXPECT_TRUE(QFile::exists(moved));

    const QString temp = runTask(storage->newTempFile("a/b.txt"));
    EXPECT_EQ(QFileInfo(temp).absolutePath(), storage->tempFolder());
    // The slash becomes part of the name, so no subfolder is made in the temporary folder.
    EXPECT_EQ(QFileInfo(temp).fileName(), "a_b.txt");
    const QString s1 = storage->scratchPath();
    const QString s2 = storage->scratchPath();
    // Two calls in a row must differ even though no file has been created at the first path.
    EXPECT_NE(s1, s2);
    EXPECT_TRUE(s1.endsWith("-0-page-tree-fixed.pdf"));
    EXPECT_TRUE(QFileInfo(runTask(storage->privateFolder("cloud"))).isDir());
    EXPECT_THROW(runTask(storage->privateFolder("../escape")), InvalidInputError);
    EXPECT_TRUE(runTask(storage->cacheFolder()).endsWith("/orvel_viewer"));
}

// Returns the permission bits of the path itself, without following a link. On failure it returns
// 07777, which none of the expected modes equals, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
}

// What Orvel keeps for itself only its owner may read, whatever the umask: the
// private, temporary and cache folders, the preferences and the private
// files. The library holds the user's own files, which the umask decides.
TEST(StoragePrivacyTest, PrivateFoldersAndFilesAreTheOwnersAloneWhateverTheUmask)
{
    // The first mask takes nothing away, so open permissions would show. The second takes away the
    // owner's right to write, so a folder made with plain defaults would be 0500 and could not be
    // filled.
    for (const mode_t mask : {mode_t(0), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir base;
        // A private root left wide open by an earlier run.
        ASSERT_TRUE(QDir().mkpath(base.path() + "/AppData/OrvelPrivate"));
        // The mode is set explicitly, since the umask in force would have narrowed what mkpath
        // made. Initialize must tighten a folder it finds, not just those it creates.
        ASSERT_EQ(::chmod(QFile::encodeName(base.path() + "/AppData/OrvelPrivate").constData(), 0777), 0);
        const mode_t before = ::umask(mask);
        // The umask belongs to the whole process, so it must be put back even when an assertion
        // leaves early. Declared before the store and the service, this runs after both are
        // destroyed.
        const auto restore = onScopeExit([before] { ::umask(before); });
        PreferenceStore prefs(base.path() + "/prefs/orvel");
        StorageService storage(StorageFolders::under(base.path()), &prefs);
        runTask(storage.initialize());
        runTask(prefs.setString("k", "v"));
        runTask(prefs.flush());
        const QString index = runTask(storage.privateFolder("documents/deep")) + "/index.json";
        ASSERT_TRUE(replaceFileAtomically(index, "{}"));
        const QString cache = runTask(storage.cacheFolder());
        (void)runTask(storage.newTempFile("x.bin"));
        // "documents" is in the list because it was only made on the way to "documents/deep";
        // folders in between need the same mode.
        for (const QString& folder : {storage.privateRoot(), storage.privateRoot() + "/documents",
                                      storage.privateRoot() + "/documents/deep", storage.systemTempFolder(),
                                      storage.tempFolder(), cache, base.path() + "/prefs",
                                      base.path() + "/prefs/orvel"}) {
            EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
        }
        for (const QString& file : {base.path() + "/prefs/orvel/" + PreferenceStore::fileName, index}) {
            EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
        }
        // The library follows the umask: 0777 with the first mask and 0500 with the second.
        EXPECT_EQ(modeOf(storage.libraryRoot()), mode_t(0777 & ~mask));
    }
}

TEST_F(StorageServiceTest, SaveFolderPreferenceIsReadBackOnlyForExistingUserFolders)
{
    const QString key = runTask(storage->createUserFolder("Keep"));
    runTask(storage->setSaveFolder(key));
    EXPECT_EQ(prefs->getString("save_folder_v1"), key);
    StorageService again(StorageFolders::under(tempDir.path()), prefs.get());
    runTask(again.initialize());
    EXPECT_EQ(again.saveFolder(), key);
    // "PDFs" is a library folder but not one the user made, so a service that reads it back at the
    // start must ignore it.
    runTask(prefs->setString("save_folder_v1", "PDFs"));
    StorageService third(StorageFolders::under(tempDir.path()), prefs.get());
    runTask(third.initialize());
    EXPECT_FALSE(third.saveFolder());
}

} // namespace
