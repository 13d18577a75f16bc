/*
 * Checks file reading by offset and file writing in chunks against real files in a temporary
 * directory, including the errors for a removed file, a closed sink and a missing directory.
 */
#include "io/file_sink.h"
#include "io/file_source.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sheaf;
using orvel::testing::runTask;

class FileIo : public orvel::testing::TempDirTest { };

TEST_F(FileIo, SourceReadsRangesAndShortensAtTheEnd)
{
    const QString p = path("in.bin");
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }
    FileSource source(p);
    EXPECT_EQ(source.length(), 10);
    EXPECT_EQ(runTask(source.readAt(2, 3)), QByteArray("234"));
    // A range past the end is cut, not refused: 100 bytes from offset 8 of 10 give 2, and a read
    // at offset 10 gives none.
    EXPECT_EQ(runTask(source.readAt(8, 100)), QByteArray("89"));
    EXPECT_EQ(runTask(source.readAt(10, 5)), QByteArray());
    // No handle is held between reads: the file can be removed.
    EXPECT_TRUE(QFile::remove(p));
    EXPECT_EQ(source.length(), 10);
    EXPECT_THROW(runTask(source.readAt(0, 1)), std::runtime_error);
}

TEST_F(FileIo, SinkTruncatesWritesAndClosesOnce)
{
    const QString p = path("out.bin");
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content that is long");
    }
    auto sink = runTask(FileSink::create(p));
    runTask(sink->write("ab"));
    runTask(sink->write("cd"));
    runTask(sink->close());
    runTask(sink->close());
    EXPECT_TRUE(sink->isClosed());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old content was longer than four bytes, so any of it left behind would show after
    // "abcd".
    EXPECT_EQ(f.readAll(), QByteArray("abcd"));
    EXPECT_THROW(runTask(sink->write("x")), std::runtime_error);
    EXPECT_THROW(runTask(FileSink::create(path("missing/dir/out.bin"))), std::runtime_error);
}
