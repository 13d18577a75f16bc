/*
 * Exercises the shared helpers of office editing on real files in a temporary folder: work moved
 * into an isolate, a size-limited read, an atomic replace and a save that refuses to overwrite
 * foreign changes. runTask drives each asynchronous call to its end, and editCodeOf reduces a
 * thrown edit error to its code and, when asked, its detail text. Saving works as a chain: the
 * stamped read yields a stamp, and a write over the source takes the latest stamp and returns the
 * next one.
 */
#include "services/office/edit_common.h"

#include "core/file_system_error.h"
#include "office_edit_support.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <stdexcept>

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::runTask;

class EditCommon : public testing::EditFilesTest {
protected:
    QByteArray read(const QString& name) { return readFile(path(name)); }
    // Hidden files are listed too, so a staging file with a leading dot would also show up here.
    QStringList leftovers() { return QDir(tempDir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(EditCommon, RunInIsolateHandsBackValuesAndEditErrorsAsTheyAre)
{
    EXPECT_EQ(runTask(runInIsolate([] { return QByteArray("done"); })), QByteArray("done"));

    QString detail;
    // The explicit int return type matters: a lambda that only throws would deduce void, and the
    // task would have no value type.
    EXPECT_EQ(editCodeOf([] { runTask(runInIsolate([]() -> int { throw DocEditException(DocEditCode::encrypted); })); }),
              DocEditCode::encrypted);
    try {
        runTask(runInIsolate([]() -> int { throw AppException(QStringLiteral("legacy text")); }));
        // Reached only when nothing was thrown; without it a swallowed exception would let the
        // test pass.
        ADD_FAILURE() << "no AppException";
    } catch (const AppException& error) {
        EXPECT_EQ(error.text(), QStringLiteral("legacy text"));
    }
    // Anything else becomes corrupt with its text.
    EXPECT_EQ(editCodeOf([] { runTask(runInIsolate([]() -> int { throw std::runtime_error("boom"); })); }, &detail),
              DocEditCode::corrupt);
    EXPECT_EQ(detail, QStringLiteral("boom"));
    EXPECT_EQ(editCodeOf(
                  [] {
                      runTask(runInIsolate([]() -> int {
                          throw FileSystemError(FileSystemErrorKind::accessDenied, QStringLiteral("/x"));
                      }));
                  },
                  &detail),
              DocEditCode::corrupt);
    EXPECT_TRUE(detail.contains(QStringLiteral("/x")));
    // An int carries no text, so only the code can be checked.
    EXPECT_EQ(editCodeOf([] { runTask(runInIsolate([]() -> int { throw 42; })); }), DocEditCode::corrupt);
}

TEST_F(EditCommon, ReadEditSourceKeepsTheFiftyMebibyteLimit)
{
    // The limit is inclusive: a file of exactly fileBytes is read whole, one byte more is refused.
    const QString exact = write(QStringLiteral("exact.txt"), QByteArray(editLimits::fileBytes, 'a'));
    EXPECT_EQ(runTask(readEditSource(exact)).size(), editLimits::fileBytes);
    const QString over = write(QStringLiteral("over.txt"), QByteArray(editLimits::fileBytes + 1, 'a'));
    // The preset text makes the later isEmpty() check prove that the detail was cleared, not
    // merely left alone.
    QString detail = QStringLiteral("unset");
    EXPECT_EQ(editCodeOf([&] { runTask(readEditSource(over)); }, &detail), DocEditCode::tooLarge);
    EXPECT_TRUE(detail.isEmpty());
}

TEST_F(EditCommon, ReadEditSourceOfAMissingFileIsCorruptWithTheReason)
{
    QString detail;
    EXPECT_EQ(editCodeOf([&] { runTask(readEditSource(path(QStringLiteral("gone.docx")))); }, &detail), DocEditCode::corrupt);
    EXPECT_TRUE(detail.contains(QStringLiteral("gone.docx"))) << detail.toStdString();
}

TEST_F(EditCommon, WriteAtomicallyReplacesTheFileAndLeavesNoStagingFile)
{
    const QString target = write(QStringLiteral("a.txt"), "old");
    runTask(writeAtomically(target, QByteArray("new content")));
    EXPECT_EQ(read(QStringLiteral("a.txt")), QByteArray("new content"));
    // Empty content must leave an empty file, not remove it; the listing below still has to name
    // a.txt.
    runTask(writeAtomically(target, QByteArray()));
    EXPECT_EQ(read(QStringLiteral("a.txt")), QByteArray());
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("a.txt")});
}

TEST_F(EditCommon, WriteAtomicallyWhereNoFileCanBeMadeFailsCleanly)
{
    // A plain file in the place of the folder: refused even with root's rights.
    const QString notAFolder = write(QStringLiteral("plain"), "x");
    EXPECT_THROW(runTask(writeAtomically(notAFolder + QStringLiteral("/out.txt"), QByteArray("x"))), FileSystemError);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("plain")});
}

TEST_F(EditCommon, SavingOverAFileChangedSinceOpeningIsRefused)
{
    const QString file = write(QStringLiteral("doc.txt"), "as opened");
    const EditSource opened = runTask(readEditSourceStamped(file));
    EXPECT_EQ(opened.bytes, QByteArray("as opened"));

    // Unchanged: written, and the new stamp lets a second save through.
    const EditSourceStamp first = runTask(writeOverEditSource(file, QByteArray("first save"), opened.stamp));
    EXPECT_EQ(read(QStringLiteral("doc.txt")), QByteArray("first save"));
    // The stamp has to be the one from the first save, since the opening stamp describes content
    // that is no longer on disk.
    const EditSourceStamp second = runTask(writeOverEditSource(file, QByteArray("second save"), first));
    EXPECT_EQ(read(QStringLiteral("doc.txt")), QByteArray("second save"));

    // Another program writes the same length at the same time stamp: the
    // content hash still tells.
    {
        QFile other(file);
        // Both texts are 11 bytes long, so the file size cannot give the change away.
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        other.write("SECOND SAVE");
        other.setFileTime(second.modified, QFileDevice::FileModificationTime);
    }
    EXPECT_EQ(editCodeOf([&] { runTask(writeOverEditSource(file, QByteArray("mine"), second)); }), DocEditCode::changedOnDisk);
    EXPECT_EQ(read(QStringLiteral("doc.txt")), QByteArray("SECOND SAVE"));

    // A file removed meanwhile counts as changed; another target is written.
    QFile::remove(file);
    EXPECT_EQ(editCodeOf([&] { runTask(writeOverEditSource(file, QByteArray("mine"), second)); }), DocEditCode::changedOnDisk);
    // The refused save must not bring the removed file back.
    EXPECT_FALSE(QFile::exists(file));
    const QString copy = path(QStringLiteral("copy.txt"));
    // Neither doc.txt nor copy.txt exists now, yet only the first was refused: the check applies
    // to the file the stamp came from. Writing elsewhere returns the given stamp unchanged.
    EXPECT_EQ(runTask(writeOverEditSource(copy, QByteArray("mine"), second)), second);
    EXPECT_EQ(read(QStringLiteral("copy.txt")), QByteArray("mine"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("copy.txt")});
}

} // namespace
} // namespace orvel
