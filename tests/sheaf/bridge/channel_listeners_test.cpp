/*
 * Drives the listeners that answer an engine's read and write channels, and the callbacks through
 * which engine threads reach the main thread. A test writes a request into a channel's buffer,
 * runs the listener or its answer-here counterpart, and then checks flags, response length, data
 * and the number of signals. The signal count is a global that the channel tests reset for each
 * case. The callback tests follow a call from a plain function pointer, through an optional direct
 * body on the calling thread, to a body queued for the main thread.
 */
#include "bridge/channel_listeners.h"
#include "bridge/frame_collector_sink.h"
#include "orvel_abi/engine_abi.h"

#include "sheaf/io/file_source.h"

#include "support/run_task.h"
#include "support/sheaf_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sheaf;
using sheaf_test::MemorySink;
using sheaf_test::MemorySource;

namespace {
// A global because the listeners take a plain function pointer, which cannot capture. It is not
// atomic: where another thread signals, that thread is joined before the count is read.
int g_signals = 0;
void countSignal(void*)
{
    ++g_signals;
}

// Prepares a channel the way a request arrives: source set, offset and count written at their
// places in the buffer, flags and response left as constructed.
std::shared_ptr<ReadChannelState> readChannel(DataSourcePtr source, int64_t offset, int64_t count)
{
    auto channel = std::make_shared<ReadChannelState>();
    channel->source = std::move(source);
    ptr_ops::writeI64At(channel->buffer.ptr(), ORVEL_READ_REQUEST_OFFSET, offset);
    ptr_ops::writeI64At(channel->buffer.ptr(), ORVEL_READ_REQUEST_COUNT, count);
    return channel;
}
} // namespace

TEST(ChannelListeners, ReadAnswersWhatTheSourceHas)
{
    struct Case {
        // The source holds ten bytes. Asking for 100 at offset 6 gives the 4 that are left, and
        // asking at offset 10 gives 0. Reads that yield nothing are still flagged as answered and
        // signalled, so whoever waits is woken.
        int64_t offset, count, expectedLength;
    } cases[] = {{0, 4, 4}, {6, 100, 4}, {3, 0, 0}, {10, 5, 0}};
    auto source = std::make_shared<MemorySource>("0123456789");
    for (const auto& c : cases) {
        g_signals = 0;
        auto channel = readChannel(source, c.offset, c.count);
        orvel::testing::runTask(readListener(channel, &countSignal));
        EXPECT_EQ(channel->buffer.responseLength(), c.expectedLength);
        EXPECT_EQ(channel->buffer.flags(), uint32_t(ORVEL_READ_FLAG_ANSWERED));
        EXPECT_EQ(g_signals, 1);
        // mid() cuts at the end of the data in the same way: mid(6, 100) is "6789" and mid(10, 5)
        // is empty.
        EXPECT_EQ(QByteArray(static_cast<const char*>(channel->buffer.ptr()) + ORVEL_READ_DATA, int(c.expectedLength)),
            source->data.mid(c.offset, c.count));
    }
}

TEST(ChannelListeners, FailingSourceSetsFlag2AndSignalsOnce)
{
    g_signals = 0;
    auto source = std::make_shared<MemorySource>("0123456789");
    source->fail = true;
    auto channel = readChannel(source, 0, 4);
    // A marker value: a failed read must leave the length alone, so 99 has to be there afterwards.
    // The flags must equal the failure flag exactly, with no answered flag beside it.
    channel->buffer.setResponseLength(99);
    orvel::testing::runTask(readListener(channel, &countSignal));
    EXPECT_EQ(channel->buffer.flags(), uint32_t(ORVEL_CHANNEL_FLAG_FAILED));
    EXPECT_EQ(channel->buffer.responseLength(), 99);
    EXPECT_EQ(g_signals, 1);
}

TEST(ChannelListeners, DestroyedChannelIsNotTouchedAfterTheSourceAnswers)
{
    g_signals = 0;
    auto source = std::make_shared<MemorySource>("0123456789");
    // A closed source holds its answer back until open(), so alive turns false between the request
    // and the answer. The shared pointer keeps the buffer readable for the checks below.
    source->close();
    auto channel = readChannel(source, 0, 4);
    auto running = readListener(channel, &countSignal);
    channel->alive = false;
    source->open();
    orvel::testing::runTask(std::move(running));
    EXPECT_EQ(channel->buffer.flags(), 0u);
    EXPECT_EQ(g_signals, 0);
}

class HeldReads : public orvel::testing::TempDirTest {};

// A file source as one on a network disk reads: only from memory.
class HeldOnlySource : public FileSource {
public:
    using FileSource::FileSource;
    std::optional<qint64> readHere(qint64 offset, qint64 count, char* into) override
    {
        // Copies from the bytes already held and does not go to the file, unlike a plain
        // FileSource, which the "a local file" case expects to answer from disk.
        return copyHeld(offset, count, into);
    }
};

// What the source answers on the calling thread (bytes it holds, a local
// file) is answered at once; anything else is left untouched for the main
// thread's listener.
TEST_F(HeldReads, AreAnsweredAtOnceAndOthersLeftToTheListener)
{
    constexpr int64_t block = ORVEL_READ_DATA_SIZE;
    QByteArray bytes(2 * 1024 * 1024 + 100, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Neighbouring bytes differ by 1 or 2, so data shifted by one byte compares unequal: index
        // 16 gives 496 >> 4 = 31 and index 17 gives 527 >> 4 = 32.
        bytes[i] = char((i * 31) >> 4);
    }
    sheaf_test::writeFile(path("run.bin"), bytes);
    auto file = std::make_shared<HeldOnlySource>(path("run.bin"));
    // These two reads fill what the source holds. Without them no case on this file could be
    // answered on the calling thread.
    orvel::testing::runTask(file->readAt(0, block));
    orvel::testing::runTask(file->readAt(block, block)); // continues: fetches a megabyte ahead
    auto local = std::make_shared<FileSource>(path("run.bin"));
    // The same offset, 20 * block, appears with both file sources: the local one returns a full
    // block there, so the other refuses because it does not hold the bytes, not because the file
    // ends. A count of 0 is left to readListener, which does answer it.
    const struct {
        const char* name;
        DataSourcePtr source;
        int64_t offset, count;
        bool answered;
    } cases[] = {
        {"a block fetched ahead", file, 2 * block, block, true},
        {"a part of one", file, 3 * block + 10, 100, true},
        {"past what was fetched", file, 20 * block, block, false},
        {"nothing asked", file, 4 * block, 0, false},
        {"a source that holds nothing", std::make_shared<MemorySource>(bytes), 0, block, false},
        {"a local file", local, 20 * block, block, true},
    };
    for (const auto& c : cases) {
        g_signals = 0;
        auto channel = readChannel(c.source, c.offset, c.count);
        // A marker that shows whether the response was touched: an unanswered read must leave -7
        // in place, with no flag and no signal.
        channel->buffer.setResponseLength(-7);
        EXPECT_EQ(answerHeldRead(*channel, &countSignal), c.answered) << c.name;
        EXPECT_EQ(g_signals, c.answered ? 1 : 0) << c.name;
        EXPECT_EQ(channel->buffer.flags(), c.answered ? uint32_t(ORVEL_READ_FLAG_ANSWERED) : 0u) << c.name;
        EXPECT_EQ(channel->buffer.responseLength(), c.answered ? c.count : -7) << c.name;
        if (c.answered) {
            EXPECT_EQ(QByteArray(channel->buffer.responseData(), qsizetype(c.count)), bytes.mid(c.offset, c.count))
                << c.name;
        }
    }
}

TEST(ChannelListeners, WriteHandsTheChunkToTheSink)
{
    for (bool fail : {false, true}) {
        g_signals = 0;
        auto sink = std::make_shared<MemorySink>();
        sink->fail = fail;
        auto channel = std::make_shared<WriteChannelState>();
        channel->sink = sink;
        ptr_ops::writeI64At(channel->buffer.ptr(), ORVEL_WRITE_CHUNK_LENGTH, 3);
        memcpy(static_cast<char*>(channel->buffer.ptr()) + ORVEL_WRITE_DATA, "abc", 3);
        orvel::testing::runTask(writeListener(channel, &countSignal));
        // Success and failure each set exactly one flag and signal once. A failing sink keeps
        // nothing of the chunk.
        EXPECT_EQ(channel->buffer.flags(), uint32_t(fail ? ORVEL_CHANNEL_FLAG_FAILED : ORVEL_WRITE_FLAG_TAKEN));
        EXPECT_EQ(sink->data, fail ? QByteArray() : QByteArray("abc"));
        EXPECT_EQ(g_signals, 1);
    }
}

// A sink that takes chunks on any thread gets them from the engine's thread
// at once; any other sink (a plain collector, a memory sink) is left to
// writeListener, with nothing touched.
TEST(ChannelListeners, WriteHereHandsTheChunkOnlyToASinkThatTakesItThere)
{
    enum Sink { here, plain, memoryOnly };
    for (const Sink kind : {here, plain, memoryOnly}) {
        g_signals = 0;
        const bool collects = kind == here;
        // The constructor argument decides whether this collector takes chunks on any thread; it
        // is true in the "here" case alone.
        auto collector = std::make_shared<FrameCollectorSink>(collects);
        auto memory = std::make_shared<MemorySink>();
        auto channel = std::make_shared<WriteChannelState>();
        channel->sink = kind == memoryOnly ? DataSinkPtr(memory) : DataSinkPtr(collector);
        // Seven bytes: a little-endian length of 3 and then "abc". The collector takes the length
        // off and hands out the three bytes as one frame.
        const QByteArray chunk = QByteArray::fromHex("03000000616263");
        ptr_ops::writeI64At(channel->buffer.ptr(), ORVEL_WRITE_CHUNK_LENGTH, chunk.size());
        memcpy(static_cast<char*>(channel->buffer.ptr()) + ORVEL_WRITE_DATA, chunk.constData(), size_t(chunk.size()));
        bool answered = false;
        // Calls from a thread of its own, as the engine would. The join comes before the checks,
        // so the plain variables are not read while they are written.
        std::thread engine([&] { answered = answerWriteHere(*channel, &countSignal); });
        engine.join();
        EXPECT_EQ(answered, collects);
        EXPECT_EQ(channel->buffer.flags(), collects ? uint32_t(ORVEL_WRITE_FLAG_TAKEN) : 0u);
        EXPECT_EQ(g_signals, collects ? 1 : 0);
        EXPECT_EQ(collector->hasFrames() ? collector->takeFirst() : QByteArray(),
                  collects ? QByteArray("abc") : QByteArray());
        EXPECT_TRUE(memory->data.isEmpty());
    }
}

TEST(NativeCallbacks, EachCallbackIsItsOwnFunctionAndQueuesItsBody)
{
    int runsA = 0;
    int runsB = 0;
    auto a = NativeCallback::create([&] { ++runsA; });
    auto b = NativeCallback::create([&] { ++runsB; });
    // A call through the pointer passes no argument that could name its callback, so two live
    // callbacks cannot share a function.
    EXPECT_NE(a->pointer(), b->pointer());
    a->pointer()();
    a->pointer()();
    b->pointer()();
    EXPECT_EQ(runsA, 0) << "a call only queues the body";
    // The bodies run once this thread handles its events, and both calls of a are kept: two calls
    // give two runs, not one.
    orvel::testing::waitUntil([&] { return runsA == 2 && runsB == 1; });
    EXPECT_EQ(runsA, 2);
    EXPECT_EQ(runsB, 1);
    // A call queued before close runs nothing: the run it queued is
    // delivered and finds the callback closed.
    auto pointer = a->pointer();
    pointer();
    a->close();
    orvel::testing::drainEvents();
    EXPECT_EQ(runsA, 2);
}

// A direct body runs on the calling thread first; only when it did not do
// the work is the body queued for the main thread. A closed callback runs
// neither.
TEST(NativeCallbacks, ADirectBodyThatDidTheWorkQueuesNothing)
{
    for (const bool done : {true, false}) {
        int runs = 0;
        std::atomic<int> directRuns{0};
        std::thread::id directThread;
        auto callback = NativeCallback::create([&] { ++runs; },
                                               [&] {
                                                   ++directRuns;
                                                   directThread = std::this_thread::get_id();
                                                   return done;
                                               });
        std::thread engine([&] { callback->pointer()(); });
        // The id is taken before the join, since a joined std::thread reports an empty id.
        const std::thread::id engineThread = engine.get_id();
        engine.join();
        EXPECT_EQ(directRuns, 1);
        EXPECT_EQ(directThread, engineThread);
        // The engine's thread has ended: whatever it queued is in the queue.
        orvel::testing::drainEvents();
        EXPECT_EQ(runs, done ? 0 : 1) << "done " << done;
        callback->close();
        // The callback object still exists here, so its function can be called after close(). Both
        // counters must stay where they were.
        std::thread late([&] { callback->pointer()(); });
        late.join();
        orvel::testing::drainEvents();
        EXPECT_EQ(directRuns, 1);
        EXPECT_EQ(runs, done ? 0 : 1);
    }
}

TEST(NativeCallbacks, ExhaustedPoolFailsClearly)
{
    std::vector<std::unique_ptr<NativeCallback>> taken;
    try {
        // Runs one time more than the capacity, so the last create() has to throw even if no other
        // callback is alive. Where others hold places it throws earlier.
        for (int i = 0; i <= NativeCallback::capacity(); ++i) {
            taken.push_back(NativeCallback::create([] {}));
        }
        FAIL() << "the pool never ran out";
    } catch (const CallbackPoolExhausted& e) {
        EXPECT_NE(QString(e.what()).indexOf("too many engine channels"), -1);
    }
    // Destroying the callbacks gives their places back, so the next create() succeeds.
    taken.clear();
    EXPECT_NO_THROW(NativeCallback::create([] {}));
}
