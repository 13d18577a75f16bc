/*
 * Runs SharedDocumentsService against real files and a real preference store, both supplied by the
 * storage fixture. A call to add copies a source file into a folder named after its status and
 * keeps a JSON record in one preference list, so the tests compare the returned record, the file
 * on disk and the stored text. Whose records list shows depends on a currentUser callback, which
 * the tests steer by changing one field. Calls return tasks, and runTask yields each result before
 * the next step.
 */
#include "services/library/shared_documents_service.h"

#include "core/app_exception.h"

#include "support/storage_fixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Gives each test a fresh service and one source file holding "first". The source lies outside the
// library, so a copy is distinct from it.
class SharedDocumentsServiceTest : public orvel::testing::StorageTest {
protected:
    // The base SetUp has to run first, because the service is built from the storage and prefs it
    // leaves behind.
    void SetUp() override
    {
        StorageTest::SetUp();
        shared = std::make_unique<SharedDocumentsService>(storage.get(), prefs.get());
        // The callback reads the field at the time of the call, so assigning user between two
        // calls acts as signing in or out without rebuilding the service.
        shared->currentUser = [this] { return user; };
        source = path("outside/report.pdf");
        touch(source, "first");
    }
    // Reads the raw stored texts instead of calling list, which hides other users' records and
    // prunes those whose copy is gone. A missing key reads as an empty list.
    QStringList stored() const { return prefs->getStringList(SharedDocumentsService::preferenceKey).value_or(QStringList{}); }
    // A file that cannot be opened reads as empty bytes, so a comparison with real content fails
    // instead of crashing.
    static QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    std::unique_ptr<SharedDocumentsService> shared;
    // Empty means that nobody is signed in, which is how every test starts.
    std::optional<QString> user;
    QString source;
};

TEST_F(SharedDocumentsServiceTest, AddCopiesIntoTheStatusFolderAndStoresTheRecord)
{
    EXPECT_TRUE(runTask(shared->list()).isEmpty());
    // The details are untrimmed on purpose: the note and the name must lose their outer spaces,
    // and an email of spaces alone must count as not given.
    const ShareRecord record =
        runTask(shared->add(source, ShareStatus::needsSignature, {.note = QStringLiteral("  please sign "),
                                                                  .recipientEmail = QStringLiteral("   "),
                                                                  .recipientName = QStringLiteral(" Ann ")}));
    EXPECT_EQ(record.filePath, lib("Shared/Needs Signature/report.pdf"));
    EXPECT_EQ(record.title, "report.pdf");
    EXPECT_EQ(record.note, "please sign");
    EXPECT_EQ(record.recipientName, "Ann");
    EXPECT_FALSE(record.recipientEmail);
    EXPECT_FALSE(record.userId);
    // One add counts as one change; the list call before it must not have counted.
    EXPECT_EQ(shared->changes(), 1);
    EXPECT_EQ(bytesOf(record.filePath), "first");

    const QStringList texts = stored();
    ASSERT_EQ(texts.size(), 1);
    const QJsonObject map = QJsonDocument::fromJson(texts.first().toUtf8()).object();
    // The stored path is relative to the library root, unlike the absolute path in the returned
    // record, so the record still resolves when the library moves.
    EXPECT_EQ(map.value("filePath").toString(), "library:Shared/Needs Signature/report.pdf");
    EXPECT_EQ(map.value("status").toString(), "needsSignature");
    // In Qt a missing key is undefined, not null, so this demands an email key written out as
    // null, while userId is left out altogether.
    EXPECT_TRUE(map.value("recipientEmail").isNull());
    EXPECT_FALSE(map.contains("userId"));

    const QList<ShareRecord> listed = runTask(shared->list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().id, record.id);
    EXPECT_EQ(listed.first().filePath, record.filePath);
}

TEST_F(SharedDocumentsServiceTest, SameSourceReplacesInPlaceOrMovesToTheNewStatus)
{
    // The source id is what makes later adds hit the same record. The next add has none, so it
    // gets a record of its own from the very same file.
    const ShareRecord first = runTask(shared->add(source, ShareStatus::sent, {.sourceId = QStringLiteral("sign:x")}));
    const ShareRecord other = runTask(shared->add(source, ShareStatus::received));
    touch(source, "second");
    const ShareRecord again = runTask(shared->add(source, ShareStatus::sent, {.sourceId = QStringLiteral("sign:x")}));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.filePath, first.filePath);
    EXPECT_EQ(bytesOf(again.filePath), "second");
    // The second add had put the other record in front; replacing the first brings it back there
    // without adding a third.
    EXPECT_EQ(ShareRecord::tryParse(stored().first())->id, first.id); // moved to the front
    EXPECT_EQ(stored().size(), 2);

    // A copy swapped for a link is replaced as a whole, never written through.
    const QString victim = path("outside/victim.pdf");
    touch(victim, "keep me");
    ASSERT_TRUE(QFile::remove(first.filePath));
    ASSERT_TRUE(QFile::link(victim, first.filePath));
    touch(source, "third");
    runTask(shared->add(source, ShareStatus::sent, {.sourceId = QStringLiteral("sign:x")}));
    // Had the copy been written through the link, the victim would now read "third".
    EXPECT_EQ(bytesOf(victim), "keep me");
    EXPECT_FALSE(QFileInfo(first.filePath).isSymLink());
    EXPECT_EQ(bytesOf(first.filePath), "third");

    // A different status: a new copy under a unique name, the old one goes.
    touch(lib("Shared/Signed/report.pdf"), "taken");
    // The name report.pdf is already taken in the new folder, so the copy becomes "report (2).pdf"
    // and the file that was there is not overwritten.
    const ShareRecord moved =
        runTask(shared->add(source, ShareStatus::signed_, {.sourceId = QStringLiteral("sign:x")}));
    EXPECT_EQ(moved.id, first.id);
    EXPECT_EQ(moved.filePath, lib("Shared/Signed/report (2).pdf"));
    EXPECT_FALSE(QFileInfo::exists(first.filePath));
    // The record without a source id has its own copy, which the move of the first must not take
    // along.
    EXPECT_TRUE(QFileInfo::exists(other.filePath));
}

TEST_F(SharedDocumentsServiceTest, ChangeStatusMovesTheCopyAndKeepsTitleAndTime)
{
    const ShareRecord record = runTask(shared->add(source, ShareStatus::received));
    touch(lib("Shared/Completed/report.pdf"), "taken");
    const ShareRecord changed = runTask(shared->changeStatus(record, ShareStatus::completed));
    EXPECT_EQ(changed.filePath, lib("Shared/Completed/report (2).pdf"));
    // The title stays as added, although the file is now called "report (2).pdf".
    EXPECT_EQ(changed.title, "report.pdf");
    EXPECT_EQ(changed.createdAt, record.createdAt);
    EXPECT_FALSE(QFileInfo::exists(record.filePath));
    EXPECT_EQ(runTask(shared->list()).first().status, ShareStatus::completed);

    // A copy that vanished fails the change and leaves the record alone.
    QFile::remove(changed.filePath);
    // The failure must come before the record is rewritten. The next check reads the stored text,
    // since list would drop a record whose file is gone.
    EXPECT_THROW(runTask(shared->changeStatus(changed, ShareStatus::sent)), FileSystemError);
    EXPECT_EQ(ShareRecord::tryParse(stored().first())->status, ShareStatus::completed);

    // Removing works although the copy no longer exists, and the record still goes.
    runTask(shared->remove(changed));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(SharedDocumentsServiceTest, ListHidesOtherUsersAndPrunesVanishedCopies)
{
    user = QStringLiteral("u1");
    // Of the three records, this one belongs to "u1" and the next two, added with nobody signed
    // in, belong to the computer.
    const ShareRecord mine = runTask(shared->add(source, ShareStatus::sent));
    user.reset();
    const ShareRecord anyone = runTask(shared->add(source, ShareStatus::sent));
    const ShareRecord gone = runTask(shared->add(source, ShareStatus::received));
    EXPECT_EQ(mine.userId, "u1");

    EXPECT_EQ(runTask(shared->list()).size(), 2); // nobody signed in: the computer's, no "u1" record
    EXPECT_FALSE(runTask(shared->offersComputerRecords()));
    // The computer's records join an account's list only once it took them.
    user = QStringLiteral("u2");
    // "u2" has added nothing and not accepted the computer's records, so all three stay hidden.
    EXPECT_EQ(runTask(shared->list()).size(), 0);
    user = QStringLiteral("u1");
    EXPECT_EQ(runTask(shared->list()).size(), 1);
    EXPECT_TRUE(runTask(shared->offersComputerRecords()));
    runTask(shared->answerComputerRecords(true));
    EXPECT_FALSE(runTask(shared->offersComputerRecords()));
    // The account's own record plus the two it has just accepted.
    EXPECT_EQ(runTask(shared->list()).size(), 3);

    QFile::remove(gone.filePath);
    EXPECT_EQ(runTask(shared->list()).size(), 2);
    // The list leaves the vanished record out at once, but its removal from the preferences may
    // come later, hence the wait.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return stored().size() == 2; }));
    EXPECT_EQ(anyone.userId, std::nullopt);
}

TEST_F(SharedDocumentsServiceTest, EachAccountAnswersForTheComputersRecordsOnceAndMayChangeItsMind)
{
    const ShareRecord computers = runTask(shared->add(source, ShareStatus::signed_));
    const int before = shared->changes();
    user = QStringLiteral("u1");
    ASSERT_TRUE(runTask(shared->offersComputerRecords()));
    runTask(shared->answerComputerRecords(false));
    // A refusal changes no record, yet it must count as a change, because what the account may see
    // was decided.
    EXPECT_GT(shared->changes(), before);
    EXPECT_FALSE(runTask(shared->offersComputerRecords()));
    EXPECT_TRUE(runTask(shared->list()).isEmpty());
    // Another account is asked for itself; the answers outlive the service.
    shared = std::make_unique<SharedDocumentsService>(storage.get(), prefs.get());
    // The new service knows nothing of the old one's callback, so it is set again; the refusal
    // itself has to come from the preferences.
    shared->currentUser = [this] { return user; };
    EXPECT_FALSE(runTask(shared->offersComputerRecords()));
    user = QStringLiteral("u2");
    EXPECT_TRUE(runTask(shared->offersComputerRecords()));
    runTask(shared->answerComputerRecords(true));
    ASSERT_EQ(runTask(shared->list()).size(), 1);
    EXPECT_EQ(runTask(shared->list()).first().id, computers.id);
    user = QStringLiteral("u1");
    runTask(shared->answerComputerRecords(true));
    EXPECT_EQ(runTask(shared->list()).size(), 1);
    // Accepting later takes the account off the refused list, which is then empty.
    EXPECT_EQ(prefs->getStringList(QString::fromLatin1(SharedDocumentsService::computerRecordsRefusedKey))
                  .value_or(QStringList{}),
              QStringList{});
    // With no record of the computer's left, nothing is offered.
    user = QStringLiteral("u3");
    QFile::remove(computers.filePath);
    // The record's file is gone, and that alone is enough to stop the offer.
    EXPECT_FALSE(runTask(shared->offersComputerRecords()));
}

TEST_F(SharedDocumentsServiceTest, BadStoredElementsAreSkippedAndDroppedAtTheNextWrite)
{
    const ShareRecord kept = runTask(shared->add(source, ShareStatus::sent));
    QStringList texts = stored();
    // Four elements join the good one: text that is no JSON, a record without a title, one whose
    // note is a number, and one whose status and time are unreadable but which still counts.
    texts << "not json" << R"({"id":"1","filePath":"library:x.pdf"})"
          << R"({"id":"2","filePath":"library:x.pdf","title":"x","note":5})"
          << R"({"id":"3","filePath":"library:Shared/Sent/report.pdf","title":"t","status":"weird","createdAt":"bad"})";
    runTask(prefs->setStringList(SharedDocumentsService::preferenceKey, texts));
    const QList<ShareRecord> listed = runTask(shared->list());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.first().id, "3"); // unreadable time reads as now: newest
    EXPECT_EQ(listed.first().status, ShareStatus::sent);
    runTask(shared->add(source, ShareStatus::received));
    // Two readable records and the new one; the three bad elements went with this write.
    EXPECT_EQ(stored().size(), 3);
    Q_UNUSED(kept);
}

TEST_F(SharedDocumentsServiceTest, AFullListRefusesNewRecordsButStillReplacesOne)
{
    // The full list is written straight into the preferences and its files never exist, so list
    // must not be called here: it would prune the records and make room.
    QStringList texts;
    for (int i = 0; i < SharedDocumentsService::maxRecords; ++i) {
        ShareRecord record;
        record.id = QString::number(1000 + i);
        record.filePath = QStringLiteral("library:Shared/Sent/old %1.pdf").arg(i);
        record.title = QStringLiteral("old %1.pdf").arg(i);
        record.createdAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0));
        record.sourceId = QStringLiteral("src:%1").arg(i);
        texts << record.toJson();
    }
    runTask(prefs->setStringList(SharedDocumentsService::preferenceKey, texts));
    try {
        runTask(shared->add(source, ShareStatus::received));
        FAIL() << "the add should fail";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code(), AppErrorCode::sharedRecordsFull);
    }
    // A refused add must leave the list exactly as it was, order included, and the next check
    // wants no stray copy either.
    EXPECT_EQ(stored(), texts);
    EXPECT_FALSE(QFileInfo::exists(lib("Shared/Received/report.pdf")));

    const ShareRecord replaced = runTask(shared->add(source, ShareStatus::signed_, {.sourceId = QStringLiteral("src:7")}));
    // The record with source "src:7" was made with i = 7, so its id is 1000 + 7. Replacing needs
    // no free place, and the count stays at the maximum.
    EXPECT_EQ(replaced.id, "1007");
    EXPECT_EQ(stored().size(), SharedDocumentsService::maxRecords);
}

TEST_F(SharedDocumentsServiceTest, AnAddThePreferenceFileCannotHoldFailsWithItsErrorAndLeavesNoCopy)
{
    // The file a few bytes short of its cap: no new record fits.
    runTask(prefs->flush());
    const qint64 used = QFileInfo(prefs->filePath()).exists() ? QFileInfo(prefs->filePath()).size() : 2;
    // The literal has 13 characters and sizeof adds its closing zero, so 14 bytes go to the key
    // and its quotes. Taking off 40 more leaves about that much room, far less than a record with
    // a 300-letter note needs.
    const QString padding(PreferenceStore::maxFileBytes - used - qint64(sizeof(R"(,"padding":"")")) - 40,
                          QLatin1Char('p'));
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("padding"), padding)));
    try {
        runTask(shared->add(source, ShareStatus::received, {.note = QString(300, QLatin1Char('n'))}));
        FAIL() << "the add should fail";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code(), AppErrorCode::preferencesFull);
    }
    EXPECT_FALSE(QFileInfo::exists(lib("Shared/Received/report.pdf")));
    runTask(prefs->flush());
    // A second store reads the same folder after the flush, so this checks the file itself and not
    // the first store's memory.
    PreferenceStore reloaded(path("prefs"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("padding")), padding);
    EXPECT_FALSE(reloaded.contains(SharedDocumentsService::preferenceKey));
}

} // namespace
