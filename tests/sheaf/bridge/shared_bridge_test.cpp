/*
 * Drives the bridge end to end: byte chunks become frames, frames decode into responses, and
 * sessions, documents and conversions send requests through a router to its lanes. Many tests gate
 * their source: close() holds back the engine's reads, waiting shows that one is pending, and
 * open() lets them through, which fixes the moment at which a test cancels or counts. Cleanup is
 * judged by counters of active requests, held channels and live callbacks. Active requests are
 * polled with waitUntil, since a cancelled one may take a while to leave its lane.
 */
#include "bridge/frame_collector_sink.h"
#include "bridge/native_lane.h"
#include "bridge/native_lane_host.h"
#include "bridge/protocol/wire_codec.h"
#include "bridge/shared_bridge.h"
#include "runtime/native_callback.h"
#include "runtime/promise.h"
#include "sheaf/ops/pdf.h"
#include "sheaf/ops/pdf_sugar.h"

#include "support/run_task.h"
#include "support/sheaf_fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sheaf;
using namespace sheaf_test;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {
// Puts the body's length in front as four bytes, lowest first, the form FrameCollectorSink takes
// apart. The length leaves out its own four bytes: a body of 204800 bytes (0x32000) gets 00 20 03
// 00.
QByteArray frame(const QByteArray& body)
{
    QByteArray out(4, 0);
    const quint32 n = quint32(body.size());
    out[0] = char(n & 0xff);
    out[1] = char((n >> 8) & 0xff);
    out[2] = char((n >> 16) & 0xff);
    out[3] = char(n >> 24);
    return out + body;
}

// The items delivered before the stream failed, and whether it failed.
QCoro::Task<std::pair<QList<RenderedPage>, bool>> collectUntilFailure(QCoro::AsyncGenerator<RenderedPage> stream)
{
    QList<RenderedPage> pages;
    bool failed = false;
    try {
        // begin() runs the generator up to its first item and can already throw, so it stands
        // inside the try, while pages stands outside and keeps what came before the throw. An
        // exception that is not a PdfEngineError leaves through the task.
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            pages.append(*it);
            co_await ++it;
        }
    } catch (const PdfEngineError&) {
        failed = true;
    }
    std::pair<QList<RenderedPage>, bool> result{pages, failed};
    co_return result;
}
// A cancel token worked by hand. onCancel only stores its action, even after cancel(), so whoever
// registers late has to ask isCancelled() as well. An action must not register another one, since
// growing the vector would invalidate the loop in cancel().
struct JobToken : ExternalCancelToken {
    bool cancelled = false;
    std::vector<std::function<void()>> actions;
    bool isCancelled() const override { return cancelled; }
    void onCancel(std::function<void()> action) override { actions.push_back(std::move(action)); }
    void cancel()
    {
        // Set before the actions run, so that an action asking isCancelled() already gets true.
        cancelled = true;
        for (auto& action : actions) {
            action();
        }
    }
};

// Progress of a readPages task, written through a raw pointer while the test polls it, so it must
// outlive that task. done is set after a full read, a read stopped at its limit and a cancelled
// one; cancelled tells the last apart.
struct Reading {
    QList<RenderedPage> pages;
    bool done = false;
    bool cancelled = false;
};

// Reads up to limit pages into reading, as they come; the stream is dropped
// when this ends.
QCoro::Task<void> readPages(QCoro::AsyncGenerator<RenderedPage> stream, Reading* reading, int limit)
{
    try {
        auto it = co_await stream.begin();
        while (it != stream.end() && reading->pages.size() < limit) {
            reading->pages.append(*it);
            // Leaves before ++it, which would resume the generator and ask for a page nobody
            // wants. With limit 1 the first page is appended and the stream is never advanced. The
            // size check in the loop's condition covers a limit of 0.
            if (reading->pages.size() == limit) {
                break;
            }
            co_await ++it;
        }
    } catch (const PdfCancelled&) {
        reading->cancelled = true;
    }
    reading->done = true;
}

// Adds up the requests of all lanes, waiting ones included: one lane with a running and a queued
// request reports {2}, which gives 2. Zero means that no lane has work left.
int activeRequests(const std::shared_ptr<Router>& router)
{
    int sum = 0;
    for (int a : router->activeCounts()) {
        sum += a;
    }
    return sum;
}
} // namespace

// Chunks handed over on the main thread (write) or on the engine's
// (writeHere) make the same frames, however the frames are split.
TEST(FrameCollectorSink, CollectsFramesAcrossChunkBoundaries)
{
    for (const bool here : {false, true}) {
        FrameCollectorSink sink(here);
        const auto put = [&](const QByteArray& chunk) {
            if (here) {
                EXPECT_TRUE(sink.writeHere(chunk.constData(), chunk.size()));
            } else {
                runTask(sink.write(chunk));
            }
        };
        // a takes 7 bytes (4 of length, 3 of payload) and b takes 12 (4 and 8). The zero length
        // after them must not count as a frame, which the last check shows once both have been
        // taken.
        const QByteArray a = frame(QByteArray::fromHex("010000"));
        const QByteArray b = frame(QByteArray::fromHex("0003000000616263"));
        const QByteArray stream = a + b + QByteArray(4, 0);
        put(stream.left(2));
        EXPECT_FALSE(sink.hasFrames()) << "half a length" << here;
        // Bytes 2 to 5: the rest of a's length and two of its three payload bytes. The chunk after
        // it brings the missing byte together with all of b, so one call completes two frames.
        put(stream.mid(2, 4));
        EXPECT_FALSE(sink.hasFrames()) << "half a payload" << here;
        put(stream.mid(6));
        ASSERT_TRUE(sink.hasFrames()) << here;
        sink.takeFirst();
        ASSERT_TRUE(sink.hasFrames()) << here;
        EXPECT_EQ(decodeResponse(sink.takeFirst()), (WireMap{{"error", "abc"}})) << here;
        EXPECT_FALSE(sink.hasFrames()) << here;
    }
}

// A frame completed on another thread wakes the reader waiting on the main
// thread, through its event loop.
TEST(FrameCollectorSink, AFrameWrittenOnAnotherThreadWakesTheReader)
{
    // As the engine's channel callbacks do when they are made.
    detail::prepareMainThreadDelivery();
    auto sink = std::make_shared<FrameCollectorSink>(true);
    // Captures nothing and takes the sink as a parameter, so the coroutine's own frame keeps it
    // alive. The loop asks hasFrames() again after each wake, so a wake without a whole frame only
    // leads to another wait.
    const auto frames = [](std::shared_ptr<FrameCollectorSink> sink) -> QCoro::AsyncGenerator<QByteArray> {
        while (!sink->hasFrames()) {
            co_await sink->nextChange();
        }
        co_yield sink->takeFirst();
    };
    const auto first = [](QCoro::AsyncGenerator<QByteArray> stream) -> QCoro::Task<QByteArray> {
        auto it = co_await stream.begin();
        co_return it == stream.end() ? QByteArray() : *it;
    };
    const QByteArray big = frame(QByteArray(200 * 1024, 'x'));
    std::thread engine([&] {
        // Gives the reader time to find the sink empty and start waiting; with the frame already
        // there, no wake would be needed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Cuts the frame inside its payload: this call carries the 4 length bytes and 102396 of
        // the 204800 payload bytes, the next one the other 102404.
        EXPECT_TRUE(sink->writeHere(big.constData(), 100 * 1024));
        EXPECT_TRUE(sink->writeHere(big.constData() + 100 * 1024, big.size() - 100 * 1024));
    });
    const QByteArray got = runTask(first(frames(sink)), 10000);
    // The thread uses sink and big by reference, so it has to end before they do; destroying a
    // thread that was not joined would also terminate the program.
    engine.join();
    EXPECT_EQ(got, QByteArray(200 * 1024, 'x'));
}

// Gives each test a session of its own, made without a token. A test may dispose it itself, as the
// conversions test does, and TearDown's dispose is then a second one that has to succeed too.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override { pdf = Pdf::create(); }
    void TearDown() override { runTask(pdf->dispose()); }
    std::shared_ptr<Pdf> pdf;
};

TEST_F(Bridge, RenderDeliversPagesBeforeTheFirstErrorFrame)
{
    auto doc = runTask(pdf->open(std::make_shared<MemorySource>(makePdf({"a", "b"}))).toTask());
    // The range reaches past the document's two pages, so both are delivered and the failure comes
    // after them rather than in their place.
    const auto [pages, failed] = runTask(collectUntilFailure(doc->render(PdfPagesRange{0, 4}, PdfRenderSize{40, 40})));
    EXPECT_TRUE(failed);
    EXPECT_EQ(pages.size(), 2);
}

// An open that names a first page draws it as it opens: the rows are what a
// render of that page gives, taken once, with no request of their own. A
// page the open cannot draw leaves none, and the open stands.
TEST_F(Bridge, AnOpenDrawsTheFirstPageItNames)
{
    const QByteArray bytes = makePdf({"a", "b"});
    struct Case {
        const char* name;
        PdfFirstPage page;
        bool drawn;
    };
    for (const Case& c : {Case{"second page", {1, 60, 90}, true}, Case{"out of range", {5, 60, 90}, false},
                          Case{"no size", {0, 0, 90}, false}}) {
        // A fresh log for each case, read before the comparing render below sends a request of its
        // own. A drawing that took a second request would show up as a second op beside "open".
        RequestLog log(pdf->bridge()->router());
        auto doc = runTask(pdf->openDeferred(std::make_shared<MemorySource>(bytes), std::nullopt, c.page).toTask());
        EXPECT_EQ(log.ops(), QStringList{"open"}) << c.name;
        EXPECT_EQ(doc->pageCount(), 2) << c.name;
        const std::optional<RenderedPage> rows = doc->takeFirstPage();
        EXPECT_EQ(rows.has_value(), c.drawn) << c.name;
        EXPECT_FALSE(doc->takeFirstPage()) << c.name << ": taken once";
        if (rows) {
            const QList<RenderedPage> again = runTask(collect(
                doc->render(PdfPagesSingle{c.page.pageIndex}, PdfRenderSize{c.page.maxWidth, c.page.maxHeight, true})));
            ASSERT_EQ(again.size(), 1) << c.name;
            EXPECT_EQ(rows->width, again[0].width) << c.name;
            EXPECT_EQ(rows->height, again[0].height) << c.name;
            EXPECT_EQ(rows->data, again[0].data) << c.name;
        }
        runTask(doc->dispose().toTask());
    }
}

TEST_F(Bridge, ConversionsSendTheirKeysAndFailClearlyOnBadInput)
{
    RequestLog log(pdf->bridge()->router());
    auto sink = std::make_shared<MemorySink>();
    int warningsCalls = 0;
    auto warnings = [&](const QList<PdfConversionWarning>&) { ++warningsCalls; };
    runTask(PdfStandalone::convertTo(pdf, std::make_shared<MemorySource>(makePdf({"a"})), sink,
        PdfDocumentFormat::docx, false, warnings)
                .toTask());
    EXPECT_TRUE(sink->data.startsWith("PK"));
    // Not an office package: a clear engine error, not a laid-out text file.
    EXPECT_THROW(runTask(PdfStandalone::convertToPdf(pdf, std::make_shared<MemorySource>(QByteArray("PK")), sink,
                             PdfDocumentFormat::xlsx)
                             .toTask()),
        PdfEngineError);
    // An assertion, because requests[0] and requests[1] are read below. The count also shows that
    // the bad package was sent and refused by the engine, not stopped before the router.
    ASSERT_EQ(log.requests.size(), 2);
    const WireMap to = log.requests[0].fields;
    EXPECT_EQ(to.keys(), (QStringList{"sourceLength", "format", "layout"}));
    EXPECT_EQ(*to.find("format")->get<QString>(), QString("docx"));
    EXPECT_EQ(*to.find("layout")->get<QString>(), QString("flow"));
    EXPECT_EQ(log.requests[1].fields.keys(), (QStringList{"sourceLength", "format"}));
    EXPECT_LE(warningsCalls, 1);

    runTask(pdf->dispose());
    // There is no runTask here: on a disposed session convertTo throws from the call itself,
    // before there is a task.
    EXPECT_THROW(PdfStandalone::convertTo(pdf, std::make_shared<MemorySource>(QByteArray()), sink,
                     PdfDocumentFormat::docx, true, {}),
        StateError);
    // extractPages, by contrast, returns a task and reports the disposal through it. The call
    // stands outside the try, so a throw from the call itself would escape the handler and fail
    // the test.
    auto late = PdfStandalone::extractPages(pdf, std::make_shared<MemorySource>(QByteArray()), sink, {0});
    try {
        runTask(late.toTask());
        FAIL();
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "This Pdf instance has been disposed");
    }
}

TEST_F(Bridge, OpenWithoutPageCountSendsNoImageRequests)
{
    auto bridge = pdf->bridge();
    RequestLog log(bridge->router());
    // Built by hand around an id that no open returned, and with no pageCount among its fields.
    // Without that count, extractImages has to end empty and send nothing.
    SharedDocHandle handle(bridge, 12345, WireMap{{"handleId", 12345}}, std::nullopt);
    EXPECT_TRUE(runTask(collect(handle.extractImages())).isEmpty());
    EXPECT_TRUE(log.requests.isEmpty());
    // The router holds no pin for the id, so the dispose never reaches a lane.
    EXPECT_THROW(runTask(handle.dispose().toTask()), StateError);
    EXPECT_TRUE(log.requests.isEmpty());
}

TEST_F(Bridge, CancellingAQueuedJobAnswersCancelled)
{
    // One lane, so the second request waits behind the first.
    auto router = Router::create(createLaneHost(), 1);
    auto bridge = SharedBridge::create(router);
    auto gated = std::make_shared<MemorySource>(makePdf({"a"}));
    gated->close();
    auto first = bridge->open(gated, std::nullopt);
    // A pending read proves that the first open occupies the only lane. The second is cancelled
    // while the gate is still shut, so it cannot have started; the first must then finish
    // untouched.
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; }));
    auto second = bridge->open(std::make_shared<MemorySource>(makePdf({"b"})), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return router->activeCounts() == QList<int>{2}; }));
    second.cancel();
    gated->open();
    EXPECT_THROW(runTask(second.toTask()), PdfCancelled);
    EXPECT_EQ(runTask(first.toTask())->pageCount(), 1);
    runTask(bridge->dispose());
}

// A session made with a token sends its requests, and those of the documents
// and editors it opens, so that they follow it; its disposals run to their end
// all the same, and another session never hears of that token.
TEST_F(Bridge, RequestsFollowTheTokenOfTheirSession)
{
    auto token = std::make_shared<JobToken>();
    auto followed = Pdf::create(token);
    // The document and the editor are opened before the cancellation, since a request made after
    // it ends at once and would leave nothing to test with.
    auto doc = runTask(followed->open(std::make_shared<MemorySource>(makePdf({"a", "b"}))).toTask());
    auto editor = runTask(followed->edit(std::make_shared<MemorySource>(makePdf({"a"}))).toTask());
    auto gated = std::make_shared<MemorySource>(makePdf({"a"}));
    gated->close();
    auto pending = followed->open(gated);
    auto unfollowedGated = std::make_shared<MemorySource>(makePdf({"a"}));
    unfollowedGated->close();
    auto unfollowed = pdf->open(unfollowedGated);
    // Both opens are now stuck in a read, one in each session, so the cancellation meets them in
    // the same state and only the token decides which one fails.
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0 && unfollowedGated->waiting > 0; }));
    token->cancel();
    gated->open();
    EXPECT_THROW(runTask(pending.toTask()), PdfCancelled);
    // Made after the cancellation: ended at once.
    EXPECT_THROW(runTask(editor->pageCount().toTask()), PdfCancelled);
    EXPECT_THROW(runTask(doc->extract(PdfPagesSingle{0}).toTask()), PdfCancelled);
    // Taken after the cancelled calls and just before the disposals, so that a drop shows that
    // they still reach the engine and give channels back although the token is cancelled.
    const int heldBefore = NativeLane::heldChannelCount();
    runTask(doc->dispose().toTask());
    runTask(editor->dispose().toTask());
    EXPECT_LT(NativeLane::heldChannelCount(), heldBefore);
    unfollowedGated->open();
    EXPECT_EQ(runTask(unfollowed.toTask())->pageCount(), 1);
    runTask(followed->dispose());
}

TEST_F(Bridge, FailedAndCancelledOpensGiveBackTheirChannels)
{
    // Both counters are static and may already stand above zero, so the test compares against
    // these readings. Over 1000 rounds, half damaged and half cancelled, one leak per failed open
    // of either kind would add up to 500.
    const int callbacksBefore = NativeCallback::liveCount();
    const int heldBefore = NativeLane::heldChannelCount();
    auto bridge = pdf->bridge();
    const QByteArray damaged("%PDF-1.7\nthis is not a PDF at all");
    const QByteArray valid = makePdf({"a"});
    for (int i = 0; i < 1000; ++i) {
        if (i % 2 == 0) {
            ASSERT_THROW(runTask(bridge->open(std::make_shared<MemorySource>(damaged), std::nullopt).toTask()),
                PdfEngineError)
                << "open " << i;
        } else {
            auto gated = std::make_shared<MemorySource>(valid);
            gated->close();
            auto task = bridge->open(gated, std::nullopt);
            // The gate is shut until after the cancel, so the open cannot have finished first and
            // the outcome does not depend on timing.
            task.cancel();
            gated->open();
            ASSERT_THROW(runTask(task.toTask()), PdfCancelled) << "open " << i;
        }
    }
    EXPECT_EQ(bridge->router()->heldResourceCount(), 0);
    EXPECT_EQ(NativeLane::heldChannelCount(), heldBefore);
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore);

    auto doc = runTask(pdf->open(std::make_shared<MemorySource>(valid)).toTask());
    EXPECT_EQ(doc->pageCount(), 1);
    // An open document holds exactly one channel, which also proves that the counter moves and
    // that the equal readings above mean something.
    EXPECT_EQ(NativeLane::heldChannelCount(), heldBefore + 1);
    runTask(doc->dispose().toTask());
    EXPECT_EQ(NativeLane::heldChannelCount(), heldBefore);
    EXPECT_EQ(NativeCallback::liveCount(), callbacksBefore);
}

TEST_F(Bridge, RenderDeliversEachPageAsSoonAsItIsRendered)
{
    auto source = std::make_shared<MemorySource>(makePdfWithFarLastPage({"a", "b", "c"}, 400000));
    auto doc = runTask(pdf->open(source).toTask());
    // Shut only after the open has read what it needs, so the next read to wait is one made by the
    // render.
    source->close();
    Reading reading;
    auto task = readPages(doc->render(PdfPagesAll{}, PdfRenderSize{40, 40}), &reading, 3);
    // The third page needs bytes the open did not read, and they are held back.
    ASSERT_TRUE(waitUntil([&] { return source->waiting > 0; }));
    ASSERT_TRUE(waitUntil([&] { return reading.pages.size() == 2; }));
    // Two pages are here while the third is still held back, so pages are not saved up until the
    // request ends.
    EXPECT_FALSE(reading.done);
    source->open();
    ASSERT_TRUE(waitUntil([&] { return reading.done; }));
    EXPECT_EQ(reading.pages.size(), 3);
}

TEST_F(Bridge, RenderFollowsItsSessionsTokenAndEndsWhenTheReaderStops)
{
    auto token = std::make_shared<JobToken>();
    auto followed = Pdf::create(token);
    auto heldBack = std::make_shared<MemorySource>(makePdfWithFarLastPage({"a", "b"}, 400000));
    auto followedDoc = runTask(followed->open(heldBack).toTask());
    heldBack->close();
    Reading cancelled;
    // The limit of 2 keeps the reader wanting the held-back second page, so it is the token that
    // ends the stream and not the limit.
    auto first = readPages(followedDoc->render(PdfPagesAll{}, PdfRenderSize{40, 40}), &cancelled, 2);
    ASSERT_TRUE(waitUntil([&] { return heldBack->waiting > 0; }));
    token->cancel();
    // The engine stops although the read it waits for is never answered.
    ASSERT_TRUE(waitUntil([&] { return cancelled.done; }));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.pages.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return activeRequests(followed->bridge()->router()) == 0; }));
    // Opened only after the request count has fallen to zero; sooner, the answered read could have
    // ended the request in place of the cancellation.
    heldBack->open();
    runTask(followed->dispose());

    auto source = std::make_shared<MemorySource>(makePdfWithFarLastPage({"a", "b"}, 400000));
    auto doc = runTask(pdf->open(source).toTask());
    auto router = pdf->bridge()->router();
    source->close();

    // A reader that takes one page and stops cancels the rest of the request.
    Reading stopped;
    {
        auto second = readPages(doc->render(PdfPagesAll{}, PdfRenderSize{40, 40}), &stopped, 1);
        ASSERT_TRUE(waitUntil([&] { return stopped.done; }));
    } // the reader and its stream are gone
    EXPECT_EQ(stopped.pages.size(), 1);
    // The source is still closed, so the request can only have ended because its reader went away.
    EXPECT_TRUE(waitUntil([&] { return activeRequests(router) == 0; }));
    source->open();

    // The document still renders afterwards.
    Reading again;
    auto third = readPages(doc->render(PdfPagesAll{}, PdfRenderSize{40, 40}), &again, 2);
    ASSERT_TRUE(waitUntil([&] { return again.done; }));
    EXPECT_EQ(again.pages.size(), 2);
}
