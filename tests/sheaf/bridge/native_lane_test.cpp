/*
 * Runs jobs on engine lanes with PDFs built in memory and checks what is answered, what stays held
 * and what is freed. The helpers encode a request into a LaneJob; submit() returns a task with the
 * response bytes and the ids of kept channels, which stay held until releaseHeld. To act in the
 * middle of a read, a test closes its source, waits until the source counts a waiting read, and
 * then releases, cancels or kills. Live callbacks and open ports are compared with counts taken
 * before the lane started. Two cases that use up or tear down their process run as death tests.
 */
#include "bridge/native_lane.h"
#include "bridge/native_lane_host.h"
#include "bridge/protocol/wire_codec.h"
#include "ffi/channel_buffers.h"
#include "runtime/native_callback.h"
#include "runtime/receive_port.h"

#include "support/run_task.h"
#include "support/sheaf_fixture.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// keepSources lists positions in sources, so {0} asks the lane to keep the one channel after the
// answer. Later jobs on the handle can then still read the document through it.
LaneJob openJob(qint64 id, DataSourcePtr source, bool keep = true)
{
    LaneJob job;
    job.id = id;
    job.request = encodeRequest("open", WireMap{{"sourceLength", source->length()}});
    job.sources = {source};
    if (keep) {
        job.keepSources = {0};
    }
    return job;
}

// Builds a job that needs a handle and no channels. The tests pass 999, a handle that no open
// returned, when they want a quick job that answers with an error.
LaneJob handleJob(qint64 id, const char* op, qint64 handle)
{
    LaneJob job;
    job.id = id;
    job.request = encodeRequest(op, WireMap{{"handleId", handle}});
    return job;
}

LaneJob renderJob(qint64 id, qint64 handle, DataSinkPtr sink)
{
    LaneJob job;
    job.id = id;
    job.request = encodeRequest("render",
        WireMap{{"handleId", handle}, {"pageIndices", WireIntList{0}}, {"maxWidth", 40}, {"maxHeight", 40},
            {"hasSink", true}});
    job.sinks = {sink};
    return job;
}

// The first number in statm is the size of the address space in pages, hence the factor: 50000
// pages of 4096 bytes are 204800000 bytes. Gives -1 when the file cannot be opened.
qint64 virtualMemoryBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

// Spawns a lane with no address space left for its thread's stack; the exit
// code says what the spawn did.
namespace {
[[noreturn]] void spawnWithoutRoom()
{
    // The first lane binds the engine and starts MuPDF while there is room.
    // Its thread sets up on its own after the spawn returns: a new malloc
    // arena maps twice its size and gives half back. Measured during that,
    // the limit would leave room for a whole lane stack, so wait for one
    // answer and then for the address space to stop moving.
    auto first = std::dynamic_pointer_cast<NativeLane>(NativeLaneHost().spawn());
    runTask(first->submit(handleJob(1, "docDispose", 999)));
    qint64 settled = virtualMemoryBytes();
    // Looks every 20 ms and wants five equal readings in a row, about 100 ms of calm; a change
    // starts the count again. After 200 rounds, about four seconds, it goes on regardless.
    for (int quiet = 0, round = 0; quiet < 5 && round < 200; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const qint64 now = virtualMemoryBytes();
        quiet = now == settled ? quiet + 1 : 0;
        settled = now;
    }
    // Leaves 2 MiB above the present size: enough for small allocations such as the exception, too
    // little for another lane's stack.
    const rlimit limit{rlim_t(settled + (2 << 20)), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    try {
        NativeLaneHost().spawn();
        // _Exit skips destructors and exit handlers, which matters because the first lane's thread
        // is still alive. Code 1 means that the spawn went through, 2 an engine error with another
        // message, 3 some other exception and 0 the expected failure.
        std::_Exit(1);
    } catch (const PdfEngineError& e) {
        std::_Exit(QString(e.what()).contains("could not start") ? 0 : 2);
    } catch (...) {
        std::_Exit(3);
    }
}

// As at the end of main: the application object is gone while an engine
// thread still calls a callback. Exits 1 when the body ran on that thread.
[[noreturn]] void callAfterTheApplication()
{
    std::atomic<bool> ran{false};
    auto callback = NativeCallback::create([&ran] { ran = true; });
    // Runs the destructor in place, without freeing storage this function does not own. The
    // process must then leave by _Exit, so that nothing destroys the same object a second time.
    static_cast<QApplication*>(QCoreApplication::instance())->~QApplication();
    std::thread engine([&] { callback->pointer()(); });
    engine.join();
    std::_Exit(ran ? 1 : 0);
}
} // namespace

TEST(NativeLaneHostDeathTest, ALaneWhoseThreadCannotStartFailsTheSpawn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // In this style the child starts the test program afresh instead of going on from a fork of a
    // process that may have other threads. The address limit stays in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(spawnWithoutRoom(), ::testing::ExitedWithCode(0), "");
}

TEST(NativeCallbackDeathTest, WithoutAnApplicationNothingRunsOnTheCallingThread)
{
    // The application is destroyed in the child process, so the tests that follow in this one keep
    // theirs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(callAfterTheApplication(), ::testing::ExitedWithCode(0), "");
}

TEST(NativeLane, ReleasingAKeptChannelWhileTheEngineReadsItStopsTheReadSafely)
{
    auto lane = spawnLane();
    // The padding leaves part of the document unread by the open. The render then has to ask for
    // more, and with the source closed that read hangs at a known place.
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdfWithFarLastPage({"a"}, 400000));
    auto opened = runTask(lane->submit(openJob(1, source)));
    const qint64 handle = *decodeResponse(opened.bytes).find("handleId")->get<qint64>();
    source->close();
    auto sink = std::make_shared<sheaf_test::MemorySink>();
    auto pending = lane->submit(renderJob(2, handle, sink));
    // From here on the engine is in the middle of a read on the kept channel, which is the moment
    // the release has to cope with.
    ASSERT_TRUE(waitUntil([&] { return source->waiting > 0; }));
    lane->releaseHeld(opened.held.at(0));
    // The engine let go of the channel before it was freed, and finished the
    // job without it (MuPDF draws what it could read).
    auto answer = runTask(std::move(pending), 10000);
    EXPECT_FALSE(decodeResponse(answer.bytes).contains("error"));
    EXPECT_FALSE(sink->data.isEmpty());
    // Counted before the source opens again, so any read made by the second render would show as a
    // difference.
    const int reads = source->reads;
    source->open();
    auto again = runTask(lane->submit(renderJob(3, handle, std::make_shared<sheaf_test::MemorySink>())));
    EXPECT_EQ(source->reads, reads) << "a released channel is never read again";
    lane->kill();
}

TEST(NativeLane, SubmissionsWhileTheEngineReadsAKeptChannel)
{
    // Every submission clears the engine's mark on the kept channel that the
    // engine thread is reading for the render at the same time.
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdfWithFarLastPage({"a"}, 2000000));
    auto opened = runTask(lane->submit(openJob(1, source)));
    const qint64 handle = *decodeResponse(opened.bytes).find("handleId")->get<qint64>();
    auto sink = std::make_shared<sheaf_test::MemorySink>();
    auto render = lane->submit(renderJob(2, handle, sink));
    std::vector<QCoro::Task<LaneSubmitResult>> others;
    QTimer submitter;
    // An interval of 0 submits a job on each pass of the event loop while runTask waits for the
    // render. The ids go on from 3, as 1 and 2 belong to the open and the render.
    submitter.setInterval(0);
    QObject::connect(&submitter, &QTimer::timeout, [&] {
        others.push_back(lane->submit(handleJob(qint64(3 + others.size()), "formFields", handle)));
    });
    submitter.start();
    const auto rendered = runTask(std::move(render));
    // Must stop before the loop below: runTask handles events, and a further timeout would append
    // to others while it is being iterated.
    submitter.stop();
    EXPECT_FALSE(decodeResponse(rendered.bytes).contains("error"));
    // Shows that at least one submission was made while the render was awaited; otherwise the test
    // would prove nothing.
    EXPECT_FALSE(others.empty());
    for (auto& other : others) {
        runTask(std::move(other));
    }
    lane->kill();
}

TEST(NativeLaneHost, LaneCountIsHalfTheProcessorsAtLeastTwo)
{
    // Whole-number division with a floor of two: 5 processors give 2 lanes, 7 give 3, and 1 is
    // raised to 2.
    for (auto [cpus, lanes] : {std::pair{1, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 8}}) {
        EXPECT_EQ(NativeLaneHost::laneCountFor(cpus), lanes) << cpus;
    }
}

TEST(NativeLane, OpenKeepsItsSourceUntilReleased)
{
    // Later checks compare with these counts instead of zero, so callbacks or ports that live
    // outside this test do not matter.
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
    lane->releaseHeld(result.held.at(0));
    // Releasing the same id again must change nothing; the counts below would show a second
    // release that took effect.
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
    // Sets all three flags by hand, as if the engine had marked a channel that was answered and
    // had failed.
    ptr_ops::writeU32At(block, ORVEL_READ_FLAGS, ORVEL_READ_FLAG_ANSWERED | ORVEL_CHANNEL_FLAG_FAILED | ORVEL_READ_FLAG_ENGINE_MARK);
    auto next = lane->submit(handleJob(2, "docDispose", 999));
    // Read before the task is awaited: the mark must be gone as soon as submit() returns, with the
    // other two flags still set.
    EXPECT_EQ(ptr_ops::readU32At(block, ORVEL_READ_FLAGS), uint32_t(ORVEL_READ_FLAG_ANSWERED | ORVEL_CHANNEL_FLAG_FAILED));
    runTask(std::move(next));
    lane->kill();
}

TEST(NativeLane, FailedAndCancelledOpensKeepNothing)
{
    const int callbacksBefore = NativeCallback::liveCount();
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(QByteArray("this is not a PDF at all"));
    auto result = runTask(lane->submit(openJob(1, source)));
    EXPECT_TRUE(decodeResponse(result.bytes).contains("error"));
    // The job asked to keep its source, but a failed open returns no id that a caller could
    // release, so the lane must let the channel go by itself.
    EXPECT_TRUE(result.held.empty());
    EXPECT_EQ(lane->heldCount(), 0);

    auto gated = std::make_shared<MemorySource>(sheaf_test::makePdf({"a"}));
    gated->close();
    auto pending = lane->submit(openJob(2, gated));
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; }));
    lane->cancelJob(2);
    auto cancelled = runTask(std::move(pending));
    // A cancelled job answers with a single byte of value 2 in place of an encoded response. Jobs
    // caught by kill(), or submitted after it, get the same.
    EXPECT_EQ(cancelled.bytes, QByteArray(1, char(2)));
    EXPECT_TRUE(cancelled.held.empty());
    EXPECT_EQ(lane->heldCount(), 0);
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore);
    gated->open(); // the late answer touches nothing
    lane->kill();
}

TEST(NativeLane, JobWithoutChannelsAndSubmitAfterKill)
{
    auto lane = spawnLane();
    auto result = runTask(lane->submit(handleJob(1, "docDispose", 999)));
    EXPECT_TRUE(decodeResponse(result.bytes).contains("error"));
    lane->kill();
    // A second kill() must do no harm, and a job submitted afterwards must still be answered
    // instead of waiting for a thread that has stopped.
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
    // Waits for the first source alone, since the second job may still be queued behind it. The
    // kill thus meets one job in the middle of a read and one that may not have begun.
    ASSERT_TRUE(waitUntil([&] { return first->waiting > 0; }));
    lane->kill();
    EXPECT_EQ(runTask(std::move(a)).bytes, QByteArray(1, char(2)));
    EXPECT_EQ(runTask(std::move(b)).bytes, QByteArray(1, char(2)));
    // The kill wakes the engine thread that waits for the gated read: the
    // engine answers both jobs (and frees their memory) although the
    // application never answered that read.
    EXPECT_TRUE(waitUntil([&] { return lane->pendingCount() == 0; }));
    first->open();
    second->open();
    EXPECT_EQ(lane->heldCount(), 0);
    // Checked once pendingCount() has reached 0: callers get their answers from the kill, while a
    // job's channels live on until the engine has answered it too.
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore);
}

TEST(NativeLane, CancelledJobAnswersCancelled)
{
    auto lane = spawnLane();
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdf({"a"}));
    source->close();
    // Submitted without keepSources, so the channel belongs to this job alone.
    auto pending = lane->submit(openJob(1, source, false));
    ASSERT_TRUE(waitUntil([&] { return source->waiting > 0; }));
    lane->cancelJob(1);
    // Lets the held read finish after the cancel. The bytes arriving now must not turn the answer
    // back into a successful open.
    source->open();
    EXPECT_EQ(runTask(std::move(pending)).bytes, QByteArray(1, char(2)));
    lane->kill();
}
