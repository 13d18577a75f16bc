/*
 * Drives single lanes through whole jobs: the helpers encode a request, submit hands back a task,
 * and running that task yields the answer bytes plus the ids of channels still held. A source
 * listed in keepSources leaves its channel held after the job ends, until releaseHeld or kill
 * frees it. Closing a MemorySource stalls the engine's reads, which gives a test a fixed point at
 * which to cancel or kill. Callback and port counts are not per lane, so tests compare them with a
 * value taken before the lane is spawned.
 */
#include "bridge/native_lane.h"
#include "bridge/protocol/wire_codec.h"
#include "ffi/channel_buffers.h"
#include "ffi/native_lane_host.h"
#include "runtime/native_callback.h"
#include "runtime/receive_port.h"

#include "sheaf_fixture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace sheaf;
using orvel::testing::runTask;
using orvel::testing::waitUntil;
using sheaf_test::MemorySource;

namespace {

std::shared_ptr<NativeLane> spawnLane()
{
    auto lane = std::dynamic_pointer_cast<NativeLane>(NativeLaneHost().spawn());
    EXPECT_TRUE(lane);
    return lane;
}

LaneJob openJob(qint64 id, DataSourcePtr source, bool keep = true)
{
    LaneJob job;
    job.id = id;
    job.request = encodeRequest("open", WireMap{{"sourceLength", source->length()}});
    job.sources = {source};
    if (keep) {
        // Entries are positions in job.sources, so 0 names the only source of this job.
        job.keepSources = {0};
    }
    return job;
}

LaneJob handleJob(qint64 id, const char* op, qint64 handle)
{
    LaneJob job;
    job.id = id;
    job.request = encodeRequest(op, WireMap{{"handleId", handle}});
    return job;
}

} // namespace

TEST(NativeLaneHost, LaneCountIsHalfTheProcessorsAtLeastTwo)
{
    // Halving rounds down, so 7 gives 3, while 1 would give 0 and is raised to 2. The first entry
    // spells out std::pair so that the list's element type can be deduced for the bare braces
    // after it.
    for (auto [cpus, lanes] : {std::pair{1, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 8}}) {
        EXPECT_EQ(NativeLaneHost::laneCountFor(cpus), lanes) << cpus;
    }
}

TEST(NativeLane, OpenKeepsItsSourceUntilReleased)
{
    const int callbacksBefore = NativeCallback::liveCount();
    const int portsBefore = openPortCount();
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdf({"one", "two"}));
    auto result = runTask(lane->submit(openJob(1, source)));
    const WireMap open = decodeResponse(result.bytes);
    ASSERT_FALSE(open.contains("error")) << open.find("error")->get<QString>()->toStdString();
    EXPECT_EQ(*open.find("pageCount")->get<qint64>(), 2);
    ASSERT_EQ(result.held.size(), 1u);
    EXPECT_EQ(lane->heldCount(), 1);
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore + 1) << "the kept channel's callback stays open";

    const qint64 handle = *open.find("handleId")->get<qint64>();
    auto disposed = runTask(lane->submit(handleJob(2, "docDispose", handle)));
    EXPECT_FALSE(decodeResponse(disposed.bytes).contains("error"));
    // The second release of the same id must change nothing. The counts below are read before the
    // kill, so they also show that an idle lane accounts for no callback or port.
    lane->releaseHeld(result.held.at(0));
    lane->releaseHeld(result.held.at(0));
    EXPECT_EQ(lane->heldCount(), 0);
    EXPECT_EQ(lane->pendingCount(), 0);
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore);
    EXPECT_EQ(openPortCount(), portsBefore);
    lane->kill();
}

TEST(NativeLane, SubmittingClearsOnlyTheEngineMarkOfHeldChannels)
{
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdf({"one"}));
    auto opened = runTask(lane->submit(openJob(1, source)));
    ASSERT_EQ(lane->heldChannelBlocks().size(), 1u);
    void* block = lane->heldChannelBlocks()[0];
    ptr_ops::writeU32At(block, ORVEL_READ_FLAGS, ORVEL_READ_FLAG_ANSWERED | ORVEL_CHANNEL_FLAG_FAILED | ORVEL_READ_FLAG_ENGINE_MARK);
    // The flags are checked before the task is run, so the mark has to be cleared by the submit
    // call itself. Handle 999 was never opened; the job's outcome does not matter here.
    auto next = lane->submit(handleJob(2, "docDispose", 999));
    EXPECT_EQ(ptr_ops::readU32At(block, ORVEL_READ_FLAGS), uint32_t(ORVEL_READ_FLAG_ANSWERED | ORVEL_CHANNEL_FLAG_FAILED));
    runTask(std::move(next));
    lane->kill();
}

TEST(NativeLane, FailedOpenStillHoldsItsChannel)
{
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(QByteArray("this is not a PDF at all"));
    auto result = runTask(lane->submit(openJob(1, source)));
    EXPECT_TRUE(decodeResponse(result.bytes).contains("error"));
    // An error answer still carries a held id, so a caller has to release it just as after a
    // successful open.
    EXPECT_EQ(result.held.size(), 1u);
    EXPECT_EQ(lane->heldCount(), 1);
    lane->kill();
    EXPECT_EQ(lane->heldCount(), 0) << "nothing pending: the kill frees held channels at once";
}

TEST(NativeLane, JobWithoutChannelsAndSubmitAfterKill)
{
    auto lane = spawnLane();
    auto result = runTask(lane->submit(handleJob(1, "docDispose", 999)));
    EXPECT_TRUE(decodeResponse(result.bytes).contains("error"));
    lane->kill();
    lane->kill();
    auto late = runTask(lane->submit(handleJob(2, "docDispose", 1)));
    EXPECT_EQ(late.bytes, QByteArray(1, char(2)));
    EXPECT_TRUE(late.held.empty());
}

TEST(NativeLane, KillAnswersWaitingJobsAndFreesMemoryOnlyAfterTheirAnswers)
{
    const int callbacksBefore = NativeCallback::liveCount();
    auto lane = spawnLane();
    auto first = std::make_shared<MemorySource>(sheaf_test::makePdf({"a"}));
    auto second = std::make_shared<MemorySource>(sheaf_test::makePdf({"b"}));
    first->close();
    second->close();
    auto a = lane->submit(openJob(1, first));
    auto b = lane->submit(openJob(2, second));
    ASSERT_TRUE(waitUntil([&] { return first->waiting > 0; }));
    lane->kill();
    // Both sources are still closed here, so these answers come from the kill and not from the
    // engine finishing its reads.
    EXPECT_EQ(runTask(std::move(a)).bytes, QByteArray(1, char(2)));
    EXPECT_EQ(runTask(std::move(b)).bytes, QByteArray(1, char(2)));
    EXPECT_EQ(lane->pendingCount(), 2) << "memory stays with the engine until it answers";
    first->open();
    second->open();
    EXPECT_TRUE(waitUntil([&] { return lane->pendingCount() == 0; }));
    EXPECT_EQ(lane->heldCount(), 0);
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore);
}

TEST(NativeLane, CancelledJobAnswersCancelled)
{
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdf({"a"}));
    source->close();
    auto pending = lane->submit(openJob(1, source, false));
    ASSERT_TRUE(waitUntil([&] { return source->waiting > 0; }));
    lane->cancelJob(1);
    // The stalled read is let through only after the cancel, so the job must answer with the
    // single byte 2 even though its data did arrive.
    source->open();
    EXPECT_EQ(runTask(std::move(pending)).bytes, QByteArray(1, char(2)));
    lane->kill();
}
