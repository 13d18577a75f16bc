#include "bridge/channel_listeners.h"
#include "orvel_abi/engine_abi.h"

#include "support/run_task.h"
#include "support/sheaf_fixture.h"

#include <gtest/gtest.h>

using namespace sheaf;
using sheaf_test::MemorySink;
using sheaf_test::MemorySource;

namespace {
int g_signals = 0;
void countSignal(void*)
{
    ++g_signals;
}

std::shared_ptr<ReadChannelState> readChannel(std::shared_ptr<MemorySource> source, int64_t offset, int64_t count)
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
    source->close();
    auto channel = readChannel(source, 0, 4);
    auto running = readListener(channel, &countSignal);
    channel->alive = false;
    source->open();
    orvel::testing::runTask(std::move(running));
    EXPECT_EQ(channel->buffer.flags(), 0u);
    EXPECT_EQ(g_signals, 0);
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
        EXPECT_EQ(channel->buffer.flags(), uint32_t(fail ? ORVEL_CHANNEL_FLAG_FAILED : ORVEL_WRITE_FLAG_TAKEN));
        EXPECT_EQ(sink->data, fail ? QByteArray() : QByteArray("abc"));
        EXPECT_EQ(g_signals, 1);
    }
}

TEST(NativeCallbacks, EachCallbackIsItsOwnFunctionAndQueuesItsBody)
{
    int runsA = 0;
    int runsB = 0;
    auto a = NativeCallback::create([&] { ++runsA; });
    auto b = NativeCallback::create([&] { ++runsB; });
    EXPECT_NE(a->pointer(), b->pointer());
    a->pointer()();
    a->pointer()();
    b->pointer()();
    EXPECT_EQ(runsA, 0) << "a call only queues the body";
    orvel::testing::waitUntil([&] { return runsA == 2 && runsB == 1; });
    EXPECT_EQ(runsA, 2);
    EXPECT_EQ(runsB, 1);
    // A call queued before close runs nothing.
    auto pointer = a->pointer();
    pointer();
    a->close();
    orvel::testing::waitUntil([] { return false; }, 20);
    EXPECT_EQ(runsA, 2);
}

TEST(NativeCallbacks, ExhaustedPoolFailsClearly)
{
    std::vector<std::unique_ptr<NativeCallback>> taken;
    try {
        for (int i = 0; i <= NativeCallback::capacity(); ++i) {
            taken.push_back(NativeCallback::create([] {}));
        }
        FAIL() << "the pool never ran out";
    } catch (const CallbackPoolExhausted& e) {
        EXPECT_NE(QString(e.what()).indexOf("too many engine channels"), -1);
    }
    taken.clear();
    EXPECT_NO_THROW(NativeCallback::create([] {}));
}
