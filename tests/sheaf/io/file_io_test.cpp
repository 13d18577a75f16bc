#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace sheaf;
using orvel::testing::runTask;

class FileIo : public orvel::testing::TempDirTest { };

namespace {
// The far end of a pipe, opened by another thread only once the main loop
// has run (or after a few seconds, so that a blocked main thread comes free).
struct PipePeer {
    std::atomic<bool> loopRan{false};
    bool sawLoop = false;
    QByteArray received;
    std::thread thread;

    void start(const QString& path, QIODevice::OpenMode mode, QByteArray toWrite)
    {
        thread = std::thread([this, path, mode, toWrite] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!loopRan && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            sawLoop = loopRan;
            QFile end(path);
            if (end.open(mode)) {
                if (mode & QIODevice::WriteOnly) {
                    end.write(toWrite);
                } else {
                    received = end.readAll();
                }
            }
        });
        QTimer::singleShot(5, [this] { loopRan = true; });
    }
};
} // namespace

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
    EXPECT_EQ(runTask(source.readAt(8, 100)), QByteArray("89"));
    EXPECT_EQ(runTask(source.readAt(10, 5)), QByteArray());
    // No handle is held between reads: the file can be removed.
    EXPECT_TRUE(QFile::remove(p));
    EXPECT_EQ(source.length(), 10);
    EXPECT_THROW(runTask(source.readAt(0, 1)), std::runtime_error);
}

// Reads in the engine's 64 KiB blocks, in the orders MuPDF reads a file.
TEST_F(FileIo, SourceAnswersSequentialAndScatteredReadsWithTheFilesBytes)
{
    const QString p = path("large.bin");
    QByteArray bytes(3 * 1024 * 1024 + 12345, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 7919) >> 3);
    }
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    constexpr qint64 block = 65536;
    const struct {
        const char* name;
        std::vector<qint64> offsets;
    } cases[] = {
        {"front to back",
            [&] {
                std::vector<qint64> all;
                for (qint64 at = 0; at < bytes.size(); at += block) {
                    all.push_back(at);
                }
                return all;
            }()},
        {"a run broken by a jump back", {0, block, 2 * block, 40 * block, 41 * block, block, 2 * block, 3 * block}},
        {"a run into the file's end",
            {bytes.size() - 3 * block, bytes.size() - 2 * block, bytes.size() - block, bytes.size() - 10}},
        {"reads that start inside a run", {5 * block, 6 * block, 6 * block + 100, 7 * block - 1, 30 * block}},
    };
    for (const auto& c : cases) {
        FileSource source(p);
        for (const qint64 offset : c.offsets) {
            EXPECT_EQ(runTask(source.readAt(offset, block)), bytes.mid(offset, block)) << c.name << " at " << offset;
        }
    }
}

TEST_F(FileIo, SourceAnswersTheBlocksAfterASequentialReadFromMemory)
{
    const QString p = path("run.bin");
    const QByteArray bytes(2 * 1024 * 1024, 'r');
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    FileSource source(p);
    EXPECT_EQ(runTask(source.readAt(0, 65536)).size(), 65536);
    EXPECT_EQ(runTask(source.readAt(65536, 65536)).size(), 65536); // continues: fetches ahead
    ASSERT_TRUE(QFile::remove(p));
    EXPECT_EQ(runTask(source.readAt(131072, 65536)), bytes.mid(131072, 65536));
    // Anything outside what was fetched goes to the file again.
    EXPECT_THROW(runTask(source.readAt(0, 1)), std::runtime_error);
}

// The engine's thread takes blocks from what a sequential read fetched ahead;
// those count as read, so the read after them continues the run and fetches
// ahead again. Nothing else is answered from memory.
TEST_F(FileIo, SourceHandsOutOnlyTheBytesItFetchedAhead)
{
    const QString p = path("run.bin");
    constexpr qint64 block = 65536;
    constexpr qint64 ahead = 16 * block;
    QByteArray bytes(3 * ahead + 12345, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 7919) >> 5);
    }
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    FileSource source(p);
    QByteArray into(block, Qt::Uninitialized);
    auto held = [&](FileSource& from, qint64 offset, qint64 count) -> std::optional<QByteArray> {
        const std::optional<qint64> n = from.copyHeld(offset, count, into.data());
        if (!n) {
            return std::nullopt;
        }
        return into.left(*n);
    };
    EXPECT_FALSE(held(source, 0, block)) << "nothing was read yet";
    runTask(source.readAt(0, block));
    EXPECT_FALSE(held(source, block, block)) << "a first read fetches nothing ahead";
    runTask(source.readAt(block, block)); // continues: fetches [block, block + ahead)
    EXPECT_FALSE(held(source, 0, block));
    EXPECT_FALSE(held(source, 2 * block, 0));
    for (qint64 at = 2 * block; at < block + ahead; at += block) {
        EXPECT_EQ(held(source, at, block), bytes.mid(at, block)) << at;
    }
    EXPECT_FALSE(held(source, block + ahead, block)) << "past what was fetched";
    // Continues the run that copyHeld answered: fetches ahead again.
    EXPECT_EQ(runTask(source.readAt(block + ahead, block)), bytes.mid(block + ahead, block));
    EXPECT_EQ(held(source, block + ahead + block, block), bytes.mid(block + ahead + block, block));

    // A run into the file's end, whose last block is short.
    const qint64 last = bytes.size() - bytes.size() % block;
    FileSource tail(p);
    runTask(tail.readAt(last - 2 * block, block));
    runTask(tail.readAt(last - block, block)); // continues: fetches to the end
    ASSERT_TRUE(QFile::remove(p));
    EXPECT_EQ(held(tail, last, block), bytes.mid(last));
    EXPECT_FALSE(held(tail, last, block)) << "a buffer read to its end is dropped";
    EXPECT_EQ(held(source, block + ahead + 2 * block, block), bytes.mid(block + ahead + 2 * block, block))
        << "from memory, with the file gone";
    EXPECT_THROW(runTask(source.readAt(0, block)), std::runtime_error);
}

// On a local disk the calling thread reads the file itself, and a read that
// continues the last one fetches ahead as readAt does; a file that is gone,
// or one that is not a regular file, is left to readAt.
TEST_F(FileIo, SourceReadsALocalFileOnTheCallingThread)
{
    const QString p = path("here.bin");
    constexpr qint64 block = 65536;
    QByteArray bytes(40 * block + 77, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 131) >> 3);
    }
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    FileSource source(p);
    ASSERT_TRUE(source.readsHere());
    QByteArray into(block, Qt::Uninitialized);
    auto here = [&](qint64 offset, qint64 count) -> std::optional<QByteArray> {
        const std::optional<qint64> n = source.readHere(offset, count, into.data());
        if (!n) {
            return std::nullopt;
        }
        return into.left(*n);
    };
    EXPECT_EQ(here(30 * block, block), bytes.mid(30 * block, block)) << "any block, first";
    EXPECT_EQ(here(2 * block + 5, 100), bytes.mid(2 * block + 5, 100));
    EXPECT_EQ(here(2 * block + 105, block), bytes.mid(2 * block + 105, block)) << "continues: fetches ahead";
    EXPECT_EQ(here(40 * block, block), bytes.mid(40 * block)) << "the short last block";
    EXPECT_FALSE(here(0, 0));
    ASSERT_TRUE(QFile::remove(p));
    EXPECT_EQ(here(4 * block, block), bytes.mid(4 * block, block)) << "fetched ahead before the file went";
    EXPECT_FALSE(here(20 * block, block)) << "the file is gone";

    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FileSource pipe(fifo, block);
    EXPECT_FALSE(pipe.readsHere());
    EXPECT_FALSE(pipe.readHere(0, block, into.data()));
}

// A source keeps reading the file it first opened, and a change to that file
// under it is seen as when each read opened the path: a file removed or
// replaced fails the next read that goes to the disk, on the calling thread
// and on the workers alike, and a file cut short answers short reads.
TEST_F(FileIo, SourceNoticesAFileChangedUnderIt)
{
    constexpr qint64 block = 65536;
    QByteArray bytes(8 * block, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 31) >> 2);
    }
    const QByteArray other(bytes.size(), 'o');
    const struct {
        const char* name;
        std::function<void(const QString&)> change;
        bool fails;
        qint64 left; // the bytes a read at block 5 gets when it does not fail
    } cases[] = {
        {"removed", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, true, 0},
        {"replaced by another file",
         [&](const QString& p) {
             const QString next = p + QStringLiteral(".next");
             QFile f(next);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_EQ(f.write(other), other.size());
             f.close();
             ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(p).constData()), 0);
         },
         true, 0},
        {"cut short", [&](const QString& p) { ASSERT_TRUE(QFile::resize(p, 5 * block + 100)); }, false, 100},
        {"rewritten in place",
         [&](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_EQ(f.write(other), other.size());
         },
         false, block},
    };
    for (const auto& c : cases) {
        const QString p = path(QStringLiteral("changed.bin"));
        {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        FileSource source(p);
        ASSERT_TRUE(source.readsHere());
        QByteArray into(block, Qt::Uninitialized);
        ASSERT_EQ(source.readHere(0, block, into.data()), block) << c.name;
        EXPECT_EQ(runTask(source.readAt(2 * block, block)), bytes.mid(2 * block, block)) << c.name;
        c.change(p);
        const std::optional<qint64> here = source.readHere(5 * block, block, into.data());
        if (c.fails) {
            EXPECT_FALSE(here) << c.name;
            EXPECT_THROW(runTask(source.readAt(5 * block, block)), std::runtime_error) << c.name;
            EXPECT_THROW(source.readAtNow(5 * block, block), std::runtime_error) << c.name;
        } else {
            ASSERT_EQ(here, c.left) << c.name;
            const QByteArray now = c.left == block ? other.mid(5 * block, block) : bytes.mid(5 * block, c.left);
            EXPECT_EQ(into.left(c.left), now) << c.name;
            EXPECT_EQ(runTask(source.readAt(5 * block, block)), now) << c.name;
        }
        QFile::remove(p);
    }
}

// The engine's threads read one source at once, each its own ranges, some
// continuing the last read and some not: every read gets the file's bytes.
TEST_F(FileIo, SourceGivesEveryThreadTheFilesBytes)
{
    const QString p = path("shared.bin");
    constexpr qint64 block = 65536;
    QByteArray bytes(64 * block + 999, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 2654435761u) >> 13);
    }
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    FileSource source(p);
    ASSERT_TRUE(source.readsHere());
    constexpr int threads = 8;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            QByteArray into(block, Qt::Uninitialized);
            for (int round = 0; round < 40; ++round) {
                // Runs of three blocks from a place of this thread's own.
                const qint64 start = ((t * 7 + round * 5) % 60) * block + (round % 3) * 17;
                for (qint64 at = start; at < start + 3 * block; at += block) {
                    const std::optional<qint64> n = source.readHere(at, block, into.data());
                    if (!n || into.left(*n) != bytes.mid(at, block)) {
                        ++wrong[size_t(t)];
                    }
                }
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        const qint64 at = (round * 3 % 64) * block;
        EXPECT_EQ(runTask(source.readAt(at, block)), bytes.mid(at, block)) << at;
    }
    for (std::thread& r : readers) {
        r.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
    }
}

// More sources than the process may hold descriptors (a merge of many files
// under a desktop's soft limit): those past the share read their file by
// opening it each time, with the same bytes, and every one of them fails once
// the file is gone.
TEST_F(FileIo, ManySourcesOfOneFileAllReadIt)
{
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const std::unique_ptr<struct rlimit, void (*)(struct rlimit*)> restore(
        &saved, [](struct rlimit* limit) { ::setrlimit(RLIMIT_NOFILE, limit); });
    const QString p = path("many.bin");
    QByteArray bytes(3 * 65536, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 13);
    }
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    std::vector<std::unique_ptr<FileSource>> sources;
    for (int i = 0; i < 600; ++i) {
        sources.push_back(std::make_unique<FileSource>(p));
        const qint64 at = (i % 3) * 65536 + i;
        EXPECT_EQ(runTask(sources.back()->readAt(at, 1000)), bytes.mid(at, 1000)) << i;
    }
    ASSERT_TRUE(QFile::remove(p));
    for (const size_t i : {size_t(0), sources.size() - 1}) {
        EXPECT_THROW(runTask(sources[i]->readAt(10, 100)), std::runtime_error) << i;
    }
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
    EXPECT_EQ(f.readAll(), QByteArray("abcd"));
    EXPECT_THROW(runTask(sink->write("x")), std::runtime_error);
    EXPECT_THROW(runTask(FileSink::create(path("missing/dir/out.bin"))), std::runtime_error);
}

TEST_F(FileIo, OpeningReadingAndWritingWaitOffTheMainThread)
{
    // Opening a pipe blocks until its other end opens: a main thread that
    // opened it itself would stop its event loop until then.
    const QString in = path("in.pipe");
    const QString out = path("out.pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(in).constData(), 0600), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(out).constData(), 0600), 0);

    PipePeer writer;
    FileSource source(in, 5);
    auto read = source.readAt(0, 5);
    writer.start(in, QIODevice::WriteOnly, "hello");
    EXPECT_EQ(runTask(std::move(read)), QByteArray("hello"));
    writer.thread.join();
    EXPECT_TRUE(writer.sawLoop) << "the read blocked the main thread";

    PipePeer reader;
    auto created = FileSink::create(out);
    reader.start(out, QIODevice::ReadOnly, {});
    auto sink = runTask(std::move(created));
    runTask(sink->write("abc"));
    runTask(sink->close());
    reader.thread.join();
    EXPECT_TRUE(reader.sawLoop) << "the open blocked the main thread";
    EXPECT_EQ(reader.received, QByteArray("abc"));
}

TEST_F(FileIo, SinkReportsAFileThatCouldNotBeCompleted)
{
    // /dev/full takes the open and fails every write that reaches it.
    auto sink = runTask(FileSink::create(QStringLiteral("/dev/full")));
    bool failed = false;
    try {
        runTask(sink->write("ab"));
        runTask(sink->close());
    } catch (const std::runtime_error&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
}

// A whole output in a nameless file on the same file system becomes the
// sink's file, with the sink's permissions; any other offer is declined and
// the sink goes on taking chunks.
TEST_F(FileIo, SinkTakesANamelessFileAsItsOwnOrDeclines)
{
    const QByteArray bytes(300000, 'p');
    struct Case {
        const char* name;
        bool nameless; // else a file made with a name, then unlinked
        qint64 offered; // the length offered, else the file's
        QByteArray before; // written to the sink first
        bool taken;
    };
    const Case cases[] = {
        {"nameless", true, -1, {}, true},
        {"once named", false, -1, {}, false},
        {"another length", true, 12, {}, false},
        {"after a chunk", true, -1, "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = path(QStringLiteral("%1.pdf").arg(c.name));
        const QByteArray dir = QFile::encodeName(path(QString()));
        int fd = -1;
        if (c.nameless) {
            fd = ::open(dir.constData(), O_TMPFILE | O_RDWR, 0600);
        } else {
            QByteArray name = dir + "/named-XXXXXX";
            fd = ::mkstemp(name.data());
            ::unlink(name.constData());
        }
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        const QByteArray given = "/proc/self/fd/" + QByteArray::number(fd);

        auto sink = runTask(FileSink::createNew(out));
        struct stat staged {};
        ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &staged), 0);
        if (!c.before.isEmpty()) {
            runTask(sink->write(c.before));
        }
        const auto taken = sink->takeFileHere(given.constData(), c.offered < 0 ? bytes.size() : c.offered);
        ::close(fd);
        EXPECT_EQ(taken, c.taken ? DataSink::FileTake::taken : DataSink::FileTake::declined);
        if (!c.taken) {
            runTask(sink->write("xyz"));
        }
        runTask(sink->close());
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.taken ? bytes : c.before + "xyz");
        struct stat done {};
        ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &done), 0);
        EXPECT_EQ(done.st_mode & 07777, staged.st_mode & 07777);
        EXPECT_FALSE(QFile::exists(out + QStringLiteral(".taking")));
    }
}
