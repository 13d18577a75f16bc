/*
 * Checks the way from Pdf down to the native lanes: reassembling length-prefixed frames, streaming
 * rendered pages, sending conversions, and opening, cancelling and disposing through the shared
 * bridge. The Bridge fixture gives each of its tests a fresh Pdf, and a RequestLog on the router
 * lets a test compare what was sent as well as what came back. The cancellation test builds a
 * router and bridge of its own, because it depends on how many lanes there are.
 */
#include "bridge/frame_collector_sink.h"
#include "bridge/protocol/wire_codec.h"
#include "ffi/native_lane_host.h"
#include "ops/pdf.h"
#include "ops/pdf_sugar.h"

#include "sheaf_fixture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace sheaf;
using namespace sheaf_test;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {
// Puts the body's length in front of it as four bytes, lowest first: a body of 3 bytes gets 03 00
// 00 00.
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
    // Declared outside the try, so the pages received before a failure survive it.
    QList<RenderedPage> pages;
    bool failed = false;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            pages.append(*it);
            co_await ++it;
        }
    } catch (const PdfEngineError&) {
        // Both begin() and the increment can throw here. Other exception types are not caught and
        // leave through the task.
        failed = true;
    }
    std::pair<QList<RenderedPage>, bool> result{pages, failed};
    co_return result;
}
} // namespace

TEST(FrameCollectorSink, CollectsFramesAcrossChunkBoundaries)
{
    FrameCollectorSink sink;
    const QByteArray a = frame(QByteArray::fromHex("010000"));
    const QByteArray b = frame(QByteArray::fromHex("0003000000616263"));
    // The pieces are 7, 12 and 4 bytes long. The last is a length of zero, which must not show up
    // as a third frame.
    const QByteArray stream = a + b + QByteArray(4, 0);
    runTask(sink.write(stream.left(2)));
    EXPECT_TRUE(sink.frames().isEmpty()) << "half a length";
    // Bytes 2 to 5 complete the first length and bring two of its three payload bytes.
    runTask(sink.write(stream.mid(2, 4)));
    EXPECT_TRUE(sink.frames().isEmpty()) << "half a payload";
    // One write now carries the last payload byte, a whole frame and the closing zero length.
    runTask(sink.write(stream.mid(6)));
    ASSERT_EQ(sink.frames().size(), 2);
    EXPECT_EQ(decodeResponse(sink.frames()[1]), (WireMap{{"error", "abc"}}));
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override { pdf = Pdf::create(); }
    // Also runs after a test that disposed the Pdf itself, so a second dispose has to succeed.
    void TearDown() override { runTask(pdf->dispose()); }
    std::shared_ptr<Pdf> pdf;
};

TEST_F(Bridge, RenderDeliversPagesBeforeTheFirstErrorFrame)
{
    auto doc = runTask(pdf->open(std::make_shared<MemorySource>(makePdf({"a", "b"}))).toTask());
    // The document has two pages and the range asks for more, so both pages arrive before the
    // error ends the stream.
    const auto [pages, failed] = runTask(collectUntilFailure(doc->render(PdfPagesRange{0, 4}, PdfRenderSize{40, 40})));
    EXPECT_TRUE(failed);
    EXPECT_EQ(pages.size(), 2);
}

TEST_F(Bridge, ConversionsSendTheirKeysAndFailClearlyWhereUnsupported)
{
    RequestLog log(pdf->bridge()->router());
    auto sink = std::make_shared<MemorySink>();
    int warningsCalls = 0;
    auto warnings = [&](const QList<PdfConversionWarning>&) { ++warningsCalls; };
    // An engine with the office conversions converts; one without fails clearly.
    try {
        runTask(PdfStandalone::convertTo(pdf, std::make_shared<MemorySource>(makePdf({"a"})), sink,
                    PdfDocumentFormat::docx, false, warnings)
                    .toTask());
    } catch (const PdfEngineError&) {
    }
    EXPECT_THROW(runTask(PdfStandalone::convertToPdf(pdf, std::make_shared<MemorySource>(QByteArray("PK")), sink,
                             PdfDocumentFormat::xlsx)
                             .toTask()),
        PdfEngineError);
    ASSERT_EQ(log.requests.size(), 2);
    const WireMap to = log.requests[0].fields;
    // The lists are compared in order, so this fixes the sequence of the keys too.
    EXPECT_EQ(to.keys(), (QStringList{"sourceLength", "format", "layout"}));
    EXPECT_EQ(*to.find("format")->get<QString>(), QString("docx"));
    EXPECT_EQ(*to.find("layout")->get<QString>(), QString("flow"));
    EXPECT_EQ(log.requests[1].fields.keys(), (QStringList{"sourceLength", "format"}));
    EXPECT_EQ(warningsCalls, 0);

    runTask(pdf->dispose());
    // Here the error is thrown by the call itself, whereas extractPages below returns a task and
    // fails only when that is awaited.
    EXPECT_THROW(PdfStandalone::convertTo(pdf, std::make_shared<MemorySource>(QByteArray()), sink,
                     PdfDocumentFormat::docx, true, {}),
        StateError);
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
    SharedDocHandle handle(bridge, 12345, WireMap{{"handleId", 12345}}, std::nullopt);
    EXPECT_TRUE(runTask(collect(handle.extractImages())).isEmpty());
    EXPECT_TRUE(log.requests.isEmpty());
    // A dispose of a handle that kept no source releases nothing.
    EXPECT_THROW(runTask(handle.dispose().toTask()), PdfEngineError) << "the engine does not know the handle";
    EXPECT_EQ(log.ops(), QStringList{"docDispose"});
}

TEST_F(Bridge, CancellingAQueuedJobAnswersCancelled)
{
    // One lane, so the second request waits behind the first.
    auto router = Router::create(createLaneHost(), 1);
    auto bridge = SharedBridge::create(router);
    auto gated = std::make_shared<MemorySource>(makePdf({"a"}));
    gated->close();
    auto first = bridge->open(gated, std::nullopt);
    // A waiting reader shows that the first job holds the only lane.
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; }));
    auto second = bridge->open(std::make_shared<MemorySource>(makePdf({"b"})), std::nullopt);
    // One lane with two jobs: the first blocked on its source, the second queued.
    ASSERT_TRUE(waitUntil([&] { return router->activeCounts() == QList<int>{2}; }));
    second.cancel();
    // Opened only after the cancel; otherwise the second job could start first.
    gated->open();
    EXPECT_THROW(runTask(second.toTask()), PdfCancelled);
    EXPECT_EQ(runTask(first.toTask())->pageCount(), 1);
    runTask(bridge->dispose());
}
