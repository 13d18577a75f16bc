/*
 * Checks what becomes of files, favourites and markup companions when LibraryService renames,
 * moves, duplicates or deletes documents, along with the MutationQueue and ZipService. The fixture
 * records the path maps sent to onRelocated, so a test can see which moves were announced. Through
 * the sidecars.relocate hook a test can log companion moves, make them fail or let the real mover
 * run. Favourites are read straight from the preferences, because their stored keys must follow a
 * file to its new path.
 */
#include "services/library/library_service.h"

#include "core/app_exception.h"
#include "core/programming_error.h"
#include "services/jobs/job_context.h"
#include "core/mutation_queue.h"
#include "services/library/zip_service.h"
#include "services/markup/markup_sidecar.h"

#include "support/storage_fixture.h"

#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <zip.h>

using namespace orvel;
using namespace std::chrono_literals;
using orvel::testing::runTask;

namespace {

class LibraryServiceTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        library = std::make_unique<LibraryService>(storage.get(), prefs.get());
        // One map of old to new paths per call: a move of several files arrives as a single map,
        // and relocations.last() is the latest.
        library->onRelocated = [this](const QMap<QString, QString>& moves) { relocations.append(moves); };
    }
    std::unique_ptr<LibraryService> library;
    QList<QMap<QString, QString>> relocations;

    // Returns the message of an AppException, or an empty string when nothing was thrown, so a
    // missing error shows up as a failed comparison. Exceptions that are not an AppException pass
    // through and fail the test.
    QString appException(std::function<void()> f)
    {
        try {
            f();
        } catch (const AppException& e) {
            return e.message();
        }
        return {};
    }
};

TEST_F(LibraryServiceTest, RenameRules)
{
    touch(lib("PDFs/Contract.pdf"));
    touch(lib("PDFs/other.pdf"));
    // A new name without an extension keeps the old one, so "Deal" becomes Deal.pdf.
    const QString deal = runTask(library->rename(lib("PDFs/Contract.pdf"), "Deal"));
    EXPECT_EQ(deal, lib("PDFs/Deal.pdf"));
    EXPECT_EQ(relocations.last().value(lib("PDFs/Contract.pdf")), deal);
    // An extension typed in other letter case is recognised and replaced by the existing spelling,
    // which gives deal.pdf and not deal.PDF.pdf.
    const QString lower = runTask(library->rename(deal, "deal.PDF"));
    EXPECT_EQ(lower, lib("PDFs/deal.pdf"));
    EXPECT_EQ(appException([&] { runTask(library->rename(lower, "   ")); }), "Enter a file name.");
    // "other" clashes with other.pdf only once the extension is added, so the check has to use the
    // finished name.
    EXPECT_EQ(appException([&] { runTask(library->rename(lower, "other")); }), "A file with that name already exists.");
    EXPECT_THROW(runTask(library->rename(path("outside.pdf"), "x")), ProgrammingError);
    // A rename to the same name is no change.
    EXPECT_EQ(runTask(library->rename(lower, "deal.pdf")), lower);
    // Names that try to leave the folder stay in it.
    const QString sneaky = runTask(library->rename(lower, "../../escape"));
    EXPECT_EQ(QFileInfo(sneaky).absolutePath(), lib("PDFs"));
}

TEST_F(LibraryServiceTest, RenameThatOnlyChangesLetterCaseIsAllowed)
{
    touch(lib("PDFs/report.pdf"));
    const QString renamed = runTask(library->rename(lib("PDFs/report.pdf"), "Report"));
    EXPECT_EQ(renamed, lib("PDFs/Report.pdf"));
    EXPECT_TRUE(QFile::exists(renamed));
    // What a case-insensitive file system reports for the other spelling.
    QFile::link(renamed, lib("PDFs/alias.pdf"));
    EXPECT_TRUE(isSameFile(renamed, lib("PDFs/alias.pdf")));
    touch(lib("PDFs/other.pdf"));
    EXPECT_FALSE(isSameFile(renamed, lib("PDFs/other.pdf")));
}

TEST_F(LibraryServiceTest, DuplicateStaysBesideTheOriginal)
{
    const QString taxes = runTask(storage->createUserFolder("Taxes"));
    // The save folder points elsewhere, so the next check shows that a duplicate goes beside its
    // original and not to where new output would go.
    runTask(storage->setSaveFolder(taxes));
    touch(lib("PDFs/report.pdf"));
    EXPECT_EQ(runTask(library->duplicate(lib("PDFs/report.pdf"))), lib("PDFs/report (2).pdf"));
    EXPECT_EQ(appException([&] { runTask(library->duplicate(lib("PDFs/gone.pdf"))); }), "The file no longer exists.");
}

// A document whose companions cannot follow it into a folder comes back to
// them; the others move on.
TEST_F(LibraryServiceTest, AMoveWhoseCompanionsCannotFollowBringsTheFileBack)
{
    // Fails for stuck.pdf alone, so one call has both a file that moves and one that must come
    // back.
    library->sidecars.relocate = [](const QString& from, const QString&) {
        if (from.endsWith("stuck.pdf")) {
            throw FileSystemError(FileSystemErrorKind::general, from, "Cannot rename the markup companion");
        }
    };
    const QString key = runTask(library->createFolder("T"));
    touch(lib("a.pdf"));
    touch(lib("stuck.pdf"));
    EXPECT_THROW((void)runTask(library->moveToFolder({lib("a.pdf"), lib("stuck.pdf")}, key)), FileSystemError);
    EXPECT_TRUE(QFileInfo::exists(lib("stuck.pdf")));
    EXPECT_FALSE(QFileInfo::exists(lib("My Folders/T/stuck.pdf")));
    EXPECT_TRUE(QFileInfo::exists(lib("My Folders/T/a.pdf")));
    ASSERT_FALSE(relocations.isEmpty());
    // Only the move that lasted is announced. Reporting stuck.pdf too would point listeners at a
    // path where no file exists.
    EXPECT_EQ(relocations.last(), (QMap<QString, QString>{{lib("a.pdf"), lib("My Folders/T/a.pdf")}}));
}

// A new name the PDF takes but its longer markup companions cannot (a path
// is at most 4095 bytes; a clean name is short enough for every companion):
// the rename fails as a whole, the companions stay with their document and so
// does the favourite; a name that fits takes them all.
TEST_F(LibraryServiceTest, ARenameWhoseCompanionsCannotFollowLeavesEverythingAsItWas)
{
    // The real companion mover, so that the limits of the file system decide what fits.
    library->sidecars.relocate = &MarkupSidecar::relocateNow;
    // A folder 4000 bytes long: the companions of "a.pdf" fit under it, those
    // of an 80-character name do not.
    QString folder = lib("PDFs");
    while (folder.size() < 4000) {
        // Each part has at most 200 characters, within the 255 bytes a file name may have, and the
        // subtracted 1 is for the slash. The lower bound of 1 keeps the loop moving: with 3999
        // characters the remainder is 0, one letter is still added and the path ends at 4001.
        folder += "/" + QString(std::clamp<qsizetype>(4000 - folder.size() - 1, 1, 200), 'd');
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString a = folder + "/a.pdf";
    touch(a, "%PDF-output");
    const QStringList companions{MarkupSidecar::jsonFor(a), MarkupSidecar::sourceFor(a),
                                 MarkupSidecar::imagesFor(a) + "/img1.png"};
    for (const QString& companion : companions) {
        touch(companion);
    }
    runTask(library->toggleFavorite(a));
    const auto favourites = prefs->getStringList("favorite_paths_v3");
    // For a folder of 4000 bytes, the 84-byte name gives a document path of 4085 bytes, but its
    // .markup.json companion needs 4098, over the limit of 4095. With the 80-byte name the JSON
    // companion takes 4094 and fits, while the images folder needs 4096. That second case fails
    // halfway, so the companion already moved has to be brought back.
    const struct {
        const char* what;
        QString newName;
    } cases[] = {
        {"no companion fits", QString(80, 'n') + ".pdf"},
        {"only the first companion fits", QString(76, 'f') + ".pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW((void)runTask(library->rename(a, c.newName)), FileSystemError);
        // Companions start with a dot, hence the Hidden flag. Comparing the whole listing also
        // shows that nothing is left behind under the new name.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({".a.pdf.markup-images", ".a.pdf.markup-source.pdf", ".a.pdf.markup.json", "a.pdf"}));
        for (const QString& companion : companions) {
            EXPECT_TRUE(QFileInfo::exists(companion)) << companion.toStdString();
        }
        EXPECT_EQ(prefs->getStringList("favorite_paths_v3"), favourites);
        // A failed rename is not announced, so listeners keep the old path, which is still right.
        EXPECT_TRUE(relocations.isEmpty());
    }
    const QString b = runTask(library->rename(a, "b"));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::imagesFor(b) + "/img1.png"));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::jsonFor(b)));
    EXPECT_TRUE(runTask(library->entryFor(b))->favorite);
}

// A long CJK name is cut to what the name and its companions can take, so
// the document and its markup move to it together.
TEST_F(LibraryServiceTest, ALongCjkRenameTakesTheCompanionsAlong)
{
    library->sidecars.relocate = &MarkupSidecar::relocateNow;
    const QString a = lib("PDFs/a.pdf");
    touch(a, "%PDF-output");
    touch(MarkupSidecar::jsonFor(a));
    touch(MarkupSidecar::sourceFor(a));
    touch(MarkupSidecar::imagesFor(a) + "/img1.png");
    // This character takes 3 bytes in UTF-8, so 80 of them with .pdf make 244 bytes and would fit
    // the 255 allowed. The source companion adds 19 more and would reach 263, so the name has to
    // be cut to suit the longest companion. The checks use the returned path because the final
    // length is not known here.
    const QString renamed = runTask(library->rename(a, QString(80, QChar(0x6587))));
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::jsonFor(renamed)));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::sourceFor(renamed)));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::imagesFor(renamed) + "/img1.png"));
    EXPECT_FALSE(QFileInfo::exists(a));
}

TEST_F(LibraryServiceTest, FavouritesFollowMovesAndVanishOnDelete)
{
    touch(lib("a.pdf"));
    touch(lib("b.pdf"));
    runTask(library->toggleFavorite(lib("a.pdf")));
    runTask(library->toggleFavorite(lib("b.pdf")));
    // Favourites are stored as "library:" plus the path inside the library, not as absolute paths.
    EXPECT_EQ(prefs->getStringList("favorite_paths_v3"), QStringList({"library:a.pdf", "library:b.pdf"}));
    const QString renamed = runTask(library->rename(lib("a.pdf"), "c"));
    EXPECT_TRUE(runTask(library->entryFor(renamed))->favorite);
    runTask(library->deleteFile(lib("b.pdf")));
    EXPECT_FALSE(QFile::exists(lib("b.pdf")));
    // The rename changed the key from a.pdf to c.pdf, and the deletion took out b.pdf's key.
    EXPECT_EQ(prefs->getStringList("favorite_paths_v3"), QStringList({"library:c.pdf"}));
    runTask(library->toggleFavorite(renamed));
    EXPECT_TRUE(prefs->getStringList("favorite_paths_v3")->isEmpty());
    // Two toggles, a rename, a deletion and a last toggle make five changes; the count may be
    // higher, but not lower.
    EXPECT_GE(library->changes(), 5);
}

TEST_F(LibraryServiceTest, OldFavouritesMigrateOnce)
{
    // The first two entries name the same file in different forms and become one key. The Windows
    // path is reduced to its part inside the library. None of these files exists here, so the
    // conversion does not depend on finding them.
    runTask(prefs->setStringList("favorite_paths_v2", {lib("x.pdf"), "library:x.pdf", "C:\\Users\\a\\Documents\\Orvel\\y.pdf"}));
    EXPECT_EQ(runTask(library->favorites()), QStringList({"library:x.pdf", "library:y.pdf"}));
    // The old key is removed once its entries are stored under the new one, so the conversion has
    // nothing to do a second time.
    EXPECT_FALSE(prefs->contains("favorite_paths_v2"));
    EXPECT_TRUE(prefs->contains("favorite_paths_v3"));
}

TEST_F(LibraryServiceTest, ListSkipsSharedFolders)
{
    touch(lib("Shared/Sent/s.pdf"));
    touch(lib("PDFs/p.pdf"));
    const auto entries = runTask(library->list());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].file.name(), "p.pdf");
    // The shared file is left out of listings only; asking for it by path still gives an entry.
    EXPECT_TRUE(runTask(library->entryFor(lib("Shared/Sent/s.pdf"))));
    // The shared PDF would pass this filter and the limit of 4, so the single result shows that
    // recent leaves shared folders out as well.
    EXPECT_EQ(runTask(library->recent([](const QString& p) { return p.endsWith(".pdf"); }, 4)).size(), 1);
}

TEST_F(LibraryServiceTest, DuplicateCopiesNoLinkThatLeadsOutOfOrvelsFolders)
{
    touch(path("outside/secret.pdf"), "secret");
    touch(lib("PDFs/real.pdf"), "real");
    ASSERT_TRUE(QFile::link(path("outside/secret.pdf"), lib("PDFs/secret.pdf")));
    ASSERT_TRUE(QFile::link(lib("PDFs/real.pdf"), lib("PDFs/alias.pdf")));
    // A link whose target lies outside is answered like a missing file, so the contents of
    // secret.pdf are never copied into the library.
    EXPECT_EQ(appException([&] { runTask(library->duplicate(lib("PDFs/secret.pdf"))); }), "The file no longer exists.");
    EXPECT_FALSE(QFileInfo::exists(lib("PDFs/secret (2).pdf")));
    // A link to a file inside the library may be copied, and the copy takes its name from the
    // link, not from real.pdf.
    EXPECT_EQ(runTask(library->duplicate(lib("PDFs/alias.pdf"))), lib("PDFs/alias (2).pdf"));
}

TEST_F(LibraryServiceTest, MoveToFolderSkipsFilesAlreadyThereAndMovesSidecars)
{
    QStringList sidecarMoves;
    // Logs the companion moves without carrying them out, so the count below is the number of
    // documents really moved.
    library->sidecars.relocate = [&](const QString& from, const QString& to) { sidecarMoves << from + ">" + to; };
    const QString key = runTask(library->createFolder("T"));
    touch(lib("a.pdf"));
    touch(lib("b.pdf"));
    touch(lib("My Folders/T/c.pdf"));
    const auto result = runTask(library->moveToFolder({lib("a.pdf"), lib("b.pdf"), lib("My Folders/T/c.pdf")}, key));
    // The result has one path per input in the same order, including c.pdf, which was already
    // there. The announced map and the companion log hold just the two files that moved.
    EXPECT_EQ(result, QStringList({lib("My Folders/T/a.pdf"), lib("My Folders/T/b.pdf"), lib("My Folders/T/c.pdf")}));
    EXPECT_EQ(relocations.last().size(), 2);
    EXPECT_EQ(sidecarMoves.size(), 2);
}

TEST_F(LibraryServiceTest, DeleteFolderWithAndWithoutMovingBack)
{
    const QString key = runTask(library->createFolder("Old"));
    touch(lib("My Folders/Old/a.pdf"));
    touch(lib("My Folders/Old/.a.pdf.markup.json"));
    touch(lib("a.pdf"));
    runTask(library->toggleFavorite(lib("My Folders/Old/a.pdf")));
    // With true the documents go back to the top of the library. An a.pdf is already there, so the
    // returning one becomes "a (2).pdf", and its favourite follows it to that name.
    runTask(library->deleteFolder(key, true));
    EXPECT_TRUE(QFile::exists(lib("a (2).pdf")));
    EXPECT_FALSE(QFileInfo::exists(lib("My Folders/Old")));
    EXPECT_EQ(prefs->getStringList("favorite_paths_v3"), QStringList({"library:a (2).pdf"}));

    const QString gone = runTask(library->createFolder("Gone"));
    touch(lib("My Folders/Gone/b.pdf"));
    runTask(library->toggleFavorite(lib("My Folders/Gone/b.pdf")));
    // With false the folder's contents are deleted with it, so b.pdf's favourite goes while the
    // one from the first half stays.
    runTask(library->deleteFolder(gone, false));
    EXPECT_EQ(prefs->getStringList("favorite_paths_v3"), QStringList({"library:a (2).pdf"}));
}

// Logs before and after a wait, so two steps that overlapped would show mixed lines. The name is
// taken by value because the coroutine goes on after the caller's temporary is gone; the log is a
// pointer and must outlive the task. A failing step throws after its end line is logged.
QCoro::Task<int> step(QStringList* log, QString name, int ms, bool fail)
{
    log->append(name + " start");
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    log->append(name + " end");
    if (fail) {
        throw std::runtime_error("step failed");
    }
    co_return ms;
}

TEST(MutationQueueTest, RunsInOrderAndAFailureDoesNotBlock)
{
    MutationQueue queue;
    QStringList log;
    // The first step waits 20 ms and the second 1 ms, so if they ran together "b end" would come
    // before "a end". The exception reaches only the caller that awaits the first step.
    auto first = queue.run([&log] { return step(&log, "a", 20, true); });
    auto second = queue.run([&log] { return step(&log, "b", 1, false); });
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(second)), 1);
    EXPECT_EQ(log, QStringList({"a start", "a end", "b start", "b end"}));
}

class ZipServiceTest : public orvel::testing::StorageTest {
protected:
    // Reads the names back with libzip in the order they are stored. An archive that cannot be
    // opened gives an empty list, which then fails the comparison.
    QStringList entries(const QString& archive)
    {
        QStringList names;
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
        if (!z) {
            return names;
        }
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
            names << QString::fromUtf8(zip_get_name(z, i, 0));
        }
        zip_close(z);
        return names;
    }
};

TEST_F(ZipServiceTest, FlatUniqueEntriesInExports)
{
    touch(lib("PDFs/scan.pdf"), "one");
    touch(lib("My Folders/T/scan.pdf"), "two");
    touch(lib("back\\slash.pdf"), "three");
    ZipService zips(storage.get());
    auto scope = std::make_shared<JobState>(nullptr);
    const QString archive = runTask(zips.zip(
        {lib("PDFs/scan.pdf"), lib("My Folders/T/scan.pdf"), lib("back\\slash.pdf")}, "bundle", JobContext(scope, {})));
    EXPECT_EQ(archive, lib("bundle.zip"));
    // The finished archive is recorded in the job's state as one of its outputs.
    EXPECT_EQ(scope->outputs, QStringList({archive}));
    // Entries carry no folders, so the two scan.pdf files would collide and the second gets a
    // number. The backslash, which is legal in a Linux file name, becomes an underscore, because
    // some unpackers take it for a folder separator.
    EXPECT_EQ(entries(archive), QStringList({"scan.pdf", "scan (2).pdf", "back_slash.pdf"}));
    // An entry called ".." would mean the parent folder when unpacked, so a neutral name takes its
    // place.
    EXPECT_EQ(ZipService::entryName(".."), "document");
    EXPECT_EQ(ZipService::entryName("C:evil"), "C_evil");
}

TEST_F(ZipServiceTest, EmptyListAndCancelledJobLeaveNothing)
{
    ZipService zips(storage.get());
    try {
        runTask(zips.zip({}, "nothing"));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), "There are no files to zip.");
    }
    EXPECT_FALSE(QFile::exists(lib("nothing.zip")));
    touch(lib("a.pdf"));
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    // Cancelled before the zip starts, so the job must stop without leaving an archive under the
    // final name.
    scope->token->cancel();
    EXPECT_THROW(runTask(zips.zip({lib("a.pdf")}, "cancelled", JobContext(scope, {}))), JobCancelled);
    EXPECT_FALSE(QFile::exists(lib("cancelled.zip")));
    // A missing input fails the whole archive and is not skipped, so nobody gets a zip that
    // silently lacks a file.
    EXPECT_THROW(runTask(zips.zip({lib("missing.pdf")}, "broken")), FileSystemError);
    EXPECT_FALSE(QFile::exists(lib("broken.zip")));
}

} // namespace
