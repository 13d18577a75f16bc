/*
 * Exercises the service that takes a file opened from outside into a private copy, lets the copy
 * be edited, and writes it back over the original. The fixture puts one original on disk and keeps
 * the copies under private/opened. takeOpened gives the path of a copy, and that path is then the
 * key for sourceOf, writeBack and forgetClosed. Between those calls the tests change the copy or
 * the original on disk, then read the files again to see which side was kept. The last test needs
 * no fixture and checks the mappings of result names and file types.
 */
#include "services/platform/incoming_view_service.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using orvel::IncomingViewService;
using orvel::WriteBackResult;
using orvel::testing::runTask;

class IncomingViewServiceTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override
    {
        // The folder and the file name both hold a space, so the fixture tests that open this
        // original also cover paths and URLs with spaces.
        QDir().mkpath(path(QStringLiteral("Their Docs")));
        original = path(QStringLiteral("Their Docs/notes final.txt"));
        write(original, "first\n");
        // Set explicitly, because the umask would otherwise decide the bits. The first test relies
        // on this owner-only state when it looks for group and other bits after a write-back.
        QFile::setPermissions(original, QFile::ReadOwner | QFile::WriteOwner);
        service = std::make_unique<IncomingViewService>(QStringLiteral("orvel/viewer"), path(QStringLiteral("private/opened")));
        // Adds two entries per call, the file and then its source, so one opened file makes a list
        // of two.
        service->onOpened = [this](const QString& file, const QString& source) { opened << file << source; };
    }

    // A failed ASSERT returns from this helper only: the test is marked failed but runs on. The
    // file closes as the helper returns, so the bytes are on disk before the next step reads them.
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // A missing file reads as "<missing>", so it cannot pass for an empty one in a comparison.
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    QString original;
    std::unique_ptr<IncomingViewService> service;
    QStringList opened;
};

TEST_F(IncomingViewServiceTest, AnOpenedFileIsEditedInACopyAndWrittenBackOverItsOriginal)
{
    const std::optional<QString> copy = runTask(service->takeOpened(original));
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(*copy, original);
    EXPECT_TRUE(copy->startsWith(path(QStringLiteral("private/opened/"))));
    EXPECT_EQ(read(*copy), QByteArray("first\n"));
    // Exactly two entries mean onOpened ran once, with the copy's path first and the original as a
    // file URL.
    EXPECT_EQ(opened, (QStringList{*copy, QUrl::fromLocalFile(original).toString()}));
    const std::optional<orvel::ViewSource> source = service->sourceOf(*copy);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->name, QStringLiteral("notes final.txt"));
    EXPECT_TRUE(IncomingViewService::canSaveToOriginal(*source));
    // Sources are found by the path of the copy; the original's own path is no key.
    EXPECT_FALSE(service->sourceOf(original).has_value());

    write(*copy, "edited\n");
    EXPECT_EQ(runTask(service->writeBack(*copy)), WriteBackResult::ok);
    EXPECT_EQ(read(original), QByteArray("edited\n"));
    // Replaced through a new file, it keeps the original's permissions.
    const QFile::Permissions kept = QFile::permissions(original);
    EXPECT_TRUE(kept.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(kept & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
    // Written again after its own write-back: still ours, so it goes.
    write(*copy, "edited twice\n");
    // The first write-back itself changed the original from 6 bytes to 7, so comparing only with
    // the state seen at takeOpened would refuse this one.
    EXPECT_EQ(runTask(service->writeBack(*copy)), WriteBackResult::ok);
    EXPECT_EQ(read(original), QByteArray("edited twice\n"));
    // Hidden files are counted too, so a temporary file left beside the original would show even
    // with a leading dot.
    EXPECT_EQ(QDir(QFileInfo(original).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(IncomingViewServiceTest, AnOriginalChangedGoneOrLockedIsNeverOverwritten)
{
    const QString copy = runTask(service->takeOpened(original)).value_or(QString());
    ASSERT_FALSE(copy.isEmpty());
    write(copy, "mine\n");

    // Another program saved the original meanwhile: its version stays.
    QThread::msleep(20);
    // The pause moves the modification time on, and the text grows from 6 bytes to 15, so the
    // change shows in both time and size.
    write(original, "theirs, longer\n");
    EXPECT_EQ(runTask(service->writeBack(copy)), WriteBackResult::failed);
    EXPECT_EQ(read(original), QByteArray("theirs, longer\n"));

    ASSERT_TRUE(QFile::remove(original));
    // A missing original has its own result, apart from the failed that a changed one gives,
    // though the copy is the same.
    EXPECT_EQ(runTask(service->writeBack(copy)), WriteBackResult::notFound);

    // A file its user may not change (root may change anything).
    if (::geteuid() != 0) {
        // The original was removed above, so this creates it anew. It must be written before the
        // permissions are cut, as the helper could not open it for writing afterwards, and it
        // needs a fresh copy taken from this state.
        write(original, "locked\n");
        QFile::setPermissions(original, QFile::ReadOwner);
        const QString locked = runTask(service->takeOpened(original)).value_or(QString());
        ASSERT_FALSE(locked.isEmpty());
        EXPECT_FALSE(IncomingViewService::canSaveToOriginal(*service->sourceOf(locked)));
        EXPECT_EQ(runTask(service->writeBack(locked)), WriteBackResult::notWritable);
        EXPECT_EQ(read(original), QByteArray("locked\n"));
    }

    // A file that never came from outside has nowhere to go back to.
    EXPECT_EQ(runTask(service->writeBack(path(QStringLiteral("other.txt")))), WriteBackResult::notWritable);
    EXPECT_FALSE(runTask(service->requestWrite(copy)));
    EXPECT_FALSE(runTask(service->pickToReplace(copy)).has_value());
    EXPECT_FALSE(runTask(service->takeOpened(path(QStringLiteral("missing.txt")))).has_value());
}

TEST_F(IncomingViewServiceTest, ACopyGoesWhenItsDocumentClosesAndEarlierRunsCopiesAtTheNextStart)
{
    const QString copies = path(QStringLiteral("private/opened"));
    // What an earlier run left: a copy's folder, and a link planted beside it.
    QDir().mkpath(copies + QStringLiteral("/1000-1"));
    write(copies + QStringLiteral("/1000-1/old.txt"), "old\n");
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    write(path(QStringLiteral("elsewhere/keep.txt")), "keep\n");
    // The sweep has to remove the link itself and not walk through it: keep.txt in the target
    // folder is read afterwards to prove that.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), copies + QStringLiteral("/1001-2")));

    const QString first = runTask(service->takeOpened(original)).value_or(QString());
    const QString second = runTask(service->takeOpened(original)).value_or(QString());
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // Runs while two copies of the present run exist, which shows that the sweep tells them from
    // the folders of an earlier one.
    runTask(service->sweepEarlierCopies());
    EXPECT_FALSE(QFileInfo::exists(copies + QStringLiteral("/1000-1")));
    // isSymLink looks at the entry itself, whereas exists would follow the link and answer for its
    // target.
    EXPECT_FALSE(QFileInfo(copies + QStringLiteral("/1001-2")).isSymLink());
    EXPECT_EQ(read(path(QStringLiteral("elsewhere/keep.txt"))), QByteArray("keep\n"));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));

    // The first is shown, the second not yet: closing everything takes only the first.
    service->forgetClosed({first, path(QStringLiteral("Their Docs/other.pdf"))});
    EXPECT_TRUE(QFileInfo::exists(first));
    // The list names the documents still open. The first copy was in the previous list and is
    // missing from this one, so it counts as closed; the second was in neither and is kept.
    service->forgetClosed({});
    // Waits up to 5 seconds, since the removal need not be finished when forgetClosed returns, and
    // looks at the copy's own folder, not just the file in it.
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return !QFileInfo::exists(QFileInfo(first).absolutePath()); }, 5000));
    EXPECT_FALSE(service->sourceOf(first).has_value());
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_TRUE(service->sourceOf(second).has_value());
    EXPECT_EQ(read(original), QByteArray("first\n"));
}

TEST(WriteBackResultTest, NamesReadBackAndAnythingElseIsFailed)
{
    for (WriteBackResult result : {WriteBackResult::ok, WriteBackResult::noPermission, WriteBackResult::notFound,
                                   WriteBackResult::needsPick, WriteBackResult::notWritable, WriteBackResult::failed}) {
        EXPECT_EQ(orvel::writeBackResultFromName(orvel::toString(result)), result);
    }
    // No result has this name, so it falls to failed instead of being taken for a success.
    EXPECT_EQ(orvel::writeBackResultFromName(QStringLiteral("granted")), WriteBackResult::failed);
    // The extension is matched whatever its case, and a type without an entry, such as png, gives
    // no value.
    EXPECT_EQ(IncomingViewService::replaceMimeType(QStringLiteral("Plan.XLSX")),
              QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
    EXPECT_FALSE(IncomingViewService::replaceMimeType(QStringLiteral("photo.png")).has_value());
}

} // namespace
