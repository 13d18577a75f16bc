/*
 * Runs the router on native lanes with the engine library and checks how requests are placed, how
 * document handles are renumbered, and what callers get after a cancel, a dispose or a failed
 * engine lookup. Tests send encoded requests, drive the returned tasks with runTask and decode the
 * answer bytes. Closing a MemorySource holds an open request in flight, which lets a test inspect
 * lane counts or cancel while work is pending; it must be opened again before the task can finish.
 * Each test uses its own router and disposes it at the end.
 */
#include "bridge/native_lane_host.h"
#include "bridge/protocol/wire_codec.h"
#include "bridge/router.h"
#include "ffi/engine_entry_points.h"
#include "ffi/engine_library.h"

#include "support/run_task.h"
#include "support/sheaf_fixture.h"

#include <gtest/gtest.h>

using namespace sheaf;
using orvel::testing::runTask;
using orvel::testing::waitUntil;
using sheaf_test::MemorySource;

namespace {

std::shared_ptr<Router> newRouter(int maxLanes)
{
    return Router::create(createLaneHost(), maxLanes);
}

// The request carries only the length; the source travels beside it. While that source is closed,
// the returned task stays pending.
QCoro::Task<RouterResult> open(std::shared_ptr<Router> router, std::shared_ptr<MemorySource> source)
{
    return router->execute(encodeRequest("open", WireMap{{"sourceLength", source->length()}}), {source}, {}, {0});
}

// The handle is the pin the router handed out, not the engine's own document number.
QCoro::Task<RouterResult> withHandle(std::shared_ptr<Router> router, const char* op, qint64 handle, WireMap more = {})
{
    WireMap fields{{"handleId", handle}};
    for (const auto& f : more.fields()) {
        fields.append(f.key, f.value);
    }
    return router->execute(encodeRequest(op, fields));
}

// Opens "alpha" and "bravo" while the first open waits, so that each lands on
// its own lane, where both engines number their first document 1.
std::pair<RouterResult, RouterResult> openOnTwoLanes(const std::shared_ptr<Router>& router)
{
    auto a = std::make_shared<MemorySource>(sheaf_test::makePdf({"alpha"}));
    auto b = std::make_shared<MemorySource>(sheaf_test::makePdf({"bravo"}));
    // Closing has to come before the request: otherwise the first open could finish early and take
    // pin 1, which the pin test expects the second to get.
    a->close();
    auto first = open(router, a);
    // A waiting reader proves that the first open is already running when the second is placed.
    EXPECT_TRUE(waitUntil([&] { return a->waiting > 0; }));
    RouterResult second = runTask(open(router, b));
    a->open();
    RouterResult firstResult = runTask(std::move(first));
    // The pair follows the order of the requests, although the second one finished first.
    return {firstResult, second};
}

} // namespace

TEST(Router, PlacementSpawnsUpToMaxLanesAndBreaksTiesByOrder)
{
    auto router = newRouter(2);
    std::vector<std::shared_ptr<MemorySource>> sources;
    std::vector<QCoro::Task<RouterResult>> tasks;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(std::make_shared<MemorySource>(sheaf_test::makePdf({QString("doc %1").arg(i)})));
        sources.back()->close();
        tasks.push_back(open(router, sources.back()));
        ASSERT_TRUE(waitUntil([&] { return router->laneCount() >= std::min(i + 1, 2) && router->activeCounts().size() > 0; }));
        // Placement depends on the active counts, so each open must be counted before the next is
        // sent.
        ASSERT_TRUE(waitUntil([&] {
            int sum = 0;
            for (int a : router->activeCounts()) {
                sum += a;
            }
            return sum == i + 1;
        }));
    }
    EXPECT_EQ(router->laneCount(), 2);
    // The first two opens take a lane each, giving {1, 1}. The third finds a tie and no lane left
    // to spawn, so it joins the earlier lane.
    EXPECT_EQ(router->activeCounts(), (QList<int>{2, 1}));
    for (auto& s : sources) {
        s->open();
    }
    for (auto& t : tasks) {
        EXPECT_TRUE(decodeResponse(runTask(std::move(t)).bytes).contains("handleId"));
    }
    // Pins and held sources outlive the open requests that created them.
    EXPECT_EQ(router->pinCount(), 3);
    EXPECT_EQ(router->heldResourceCount(), 3);
    runTask(router->dispose());
}

TEST(Router, SequentialRequestsStayOnTheFirstLane)
{
    auto router = newRouter(4);
    for (int i = 0; i < 3; ++i) {
        // Each request finishes before the next starts and opens no document, so the first lane is
        // idle and unclaimed every time and the other three allowed lanes are never spawned.
        runTask(router->execute(encodeRequest("formFields", WireMap{{"format", "text"}})));
    }
    EXPECT_EQ(router->laneCount(), 1);
    runTask(router->dispose());
}

// An idle lane that holds a document is idle only until that document's next
// request: a new document goes to a lane of its own while one may be spawned,
// and only then shares one.
TEST(Router, NewDocumentsKeepOffTheLanesOfOthersWhileLanesAreLeft)
{
    auto router = newRouter(2);
    QList<qint64> pins;
    for (int i = 0; i < 3; ++i) {
        auto source = std::make_shared<MemorySource>(sheaf_test::makePdf({QString("doc %1").arg(i)}));
        pins.append(*decodeResponse(runTask(open(router, source)).bytes).find("handleId")->get<qint64>());
        // The lane count goes 1, 2, 2: the third document is past the limit and has to share.
        EXPECT_EQ(router->laneCount(), std::min(i + 1, 2)) << i;
    }
    // Two of these documents share a lane, so reading each text back checks the document number
    // within a lane as well as the choice of lane.
    for (int i = 0; i < 3; ++i) {
        const WireMap text =
            decodeResponse(runTask(withHandle(router, "extract", pins.at(i), WireMap{{"format", "text"}, {"page", 0}})).bytes);
        EXPECT_TRUE(text.find("text")->get<QString>()->contains(QString("doc %1").arg(i))) << i;
    }
    runTask(router->dispose());
}

TEST(Router, PinsRewriteHandlesAndFollowTheirLane)
{
    auto router = newRouter(2);
    const auto [firstResult, second] = openOnTwoLanes(router);
    const WireMap da = decodeResponse(firstResult.bytes);
    const WireMap db = decodeResponse(second.bytes);
    EXPECT_EQ(router->laneCount(), 2);
    const qint64 pinA = *da.find("handleId")->get<qint64>();
    const qint64 pinB = *db.find("handleId")->get<qint64>();
    // Pins are numbered as answers arrive, and the first open was held back until the second had
    // finished.
    EXPECT_EQ(pinB, 1) << "the first answer to arrive gets pin 1";
    EXPECT_EQ(pinA, 2);

    // Both engines call their document 1, so a pin sent to the wrong lane would return the other
    // document's text, not an error.
    const WireMap textA = decodeResponse(runTask(withHandle(router, "extract", pinA, WireMap{{"format", "text"}, {"page", 0}})).bytes);
    const WireMap textB = decodeResponse(runTask(withHandle(router, "extract", pinB, WireMap{{"format", "text"}, {"page", 0}})).bytes);
    EXPECT_TRUE(textA.find("text")->get<QString>()->contains("alpha"));
    EXPECT_TRUE(textB.find("text")->get<QString>()->contains("bravo"));

    EXPECT_FALSE(decodeResponse(runTask(withHandle(router, "docDispose", pinA)).bytes).contains("error"));
    // Disposing a document removes its pin but does not release its source, which is done
    // separately by resource id.
    EXPECT_EQ(router->pinCount(), 1);
    ASSERT_EQ(firstResult.resourceIds.size(), 1u);
    runTask(router->releaseSource(firstResult.resourceIds.at(0)));
    // Releasing the same id again, or one never issued, must change nothing: one source is still
    // held afterwards.
    runTask(router->releaseSource(firstResult.resourceIds.at(0)));
    runTask(router->releaseSource(999));
    EXPECT_EQ(router->heldResourceCount(), 1);
    runTask(router->dispose());
}

TEST(Router, DisposedRouterAndCancelledRequestsAnswerCancelledThemselves)
{
    auto router = newRouter(2);
    auto hook = std::make_shared<CancelHook>();
    // Cancelling before the request is sent means the router answers by itself, with the single
    // status byte 2 that decodeResponse turns into PdfCancelled, and no lane is spawned.
    hook->cancel();
    auto cancelled = runTask(router->execute(encodeRequest("docDispose", WireMap{{"handleId", 1}}), {}, {}, {}, hook));
    EXPECT_EQ(cancelled.bytes, QByteArray(1, char(2)));
    EXPECT_EQ(router->laneCount(), 0);
    runTask(router->dispose());
    // A second dispose must be harmless.
    runTask(router->dispose());
    auto late = runTask(withHandle(router, "docDispose", 1));
    EXPECT_EQ(late.bytes, QByteArray(1, char(2)));
    EXPECT_TRUE(late.resourceIds.empty());
    // After dispose, execute still returns a cancelled answer, but ensureInitialized throws.
    EXPECT_THROW(runTask(router->ensureInitialized()), StateError);
}

TEST(Router, CancelReachesTheRunningJob)
{
    auto router = newRouter(2);
    auto source = std::make_shared<MemorySource>(sheaf_test::makePdf({"a"}));
    source->close();
    auto hook = std::make_shared<CancelHook>();
    auto pending = router->execute(encodeRequest("open", WireMap{{"sourceLength", source->length()}}), {source}, {}, {}, hook);
    // Waiting until the job is blocked on its source makes this a cancel of running work, not of a
    // request yet to start.
    ASSERT_TRUE(waitUntil([&] { return source->waiting > 0; }));
    hook->cancel();
    // The source opens only after the cancel, since opening it earlier could let the document open
    // normally. It must open, though, for the blocked read to return.
    source->open();
    EXPECT_THROW(decodeResponse(runTask(std::move(pending)).bytes), PdfCancelled);
    runTask(router->dispose());
}

TEST(Router, MissingEngineFailsWithTheLookupErrorAndIsLookedUpAgain)
{
    const QByteArray saved = qgetenv("ORVEL_PDF_ENGINE");
    // Bindings loaded by an earlier test would hide the bad path, so they are dropped before the
    // variable changes.
    resetEngineBindings();
    qputenv("ORVEL_PDF_ENGINE", "/nonexistent/liborvel_pdf_engine.so");
    auto router = newRouter(2);
    const QByteArray request = encodeRequest("formFields", WireMap{});
    EXPECT_THROW(runTask(router->execute(request)), EngineLookupError);
    EXPECT_THROW(runTask(router->execute(request)), EngineLookupError);
    // The environment is shared by the whole process, so later tests need the old value back. The
    // same router then works without another reset, which shows that a failed lookup is not
    // remembered.
    qputenv("ORVEL_PDF_ENGINE", saved);
    auto answer = runTask(router->execute(request));
    // An error field is the wanted outcome: it comes in a decoded answer, whereas a failed lookup
    // throws.
    EXPECT_TRUE(decodeResponse(answer.bytes).contains("error")) << "reached the engine";
    EXPECT_TRUE(NativeLaneHost::isPostFunctionRegistered());
    runTask(router->dispose());
}

TEST(Router, DisposedOrUnknownHandlesFailWithoutReachingALane)
{
    auto router = newRouter(2);
    const auto [first, second] = openOnTwoLanes(router);
    const qint64 pinA = *decodeResponse(first.bytes).find("handleId")->get<qint64>();
    const qint64 pinB = *decodeResponse(second.bytes).find("handleId")->get<qint64>();
    EXPECT_FALSE(decodeResponse(runTask(withHandle(router, "docDispose", pinB)).bytes).contains("error"));

    // The log starts after the opens and the dispose, so it should stay empty until a live handle
    // is used.
    sheaf_test::RequestLog log(router);
    const WireMap page{{"format", "text"}, {"page", 0}};
    // One handle was valid and has been disposed, the other was never issued; both must fail
    // alike.
    for (qint64 id : {pinB, qint64(999)}) {
        try {
            runTask(withHandle(router, "extract", id, page));
            // ADD_FAILURE does not leave the test, so the second handle is still tried and the
            // router still disposed.
            ADD_FAILURE() << "handle " << id << " reached a lane";
        } catch (const StateError& e) {
            EXPECT_NE(QString(e.what()).indexOf("disposed"), -1) << e.what();
        }
    }
    // This has to come before the extract below, which does go to a lane.
    EXPECT_TRUE(log.requests.isEmpty());
    const WireMap text = decodeResponse(runTask(withHandle(router, "extract", pinA, page)).bytes);
    EXPECT_TRUE(text.find("text")->get<QString>()->contains("alpha"));
    runTask(router->dispose());
}
