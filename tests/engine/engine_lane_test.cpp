// Lanes, channels, the wire format and cancellation, driven through the
// engine's C entry points.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "support/pdf_file.h"

using namespace engine_test;

namespace {

// A PDF whose single page has a content stream of about `bytes` bytes, so
// that rendering reads blocks the open did not need.
QByteArray makeHeavyPdf(int bytes)
{
    // The size is tested before each append, so the content may pass the asked length by part of
    // one line, and a length of zero or less gives an empty stream.
    QByteArray content;
    int i = 0;
    while (content.size() < bytes) {
        // The two moduli match the MediaBox of 500 by 700, so each small square starts on the
        // page: i = 100 gives "100 0 3 3 re f" and i = 101 gives "101 7 3 3 re f".
        content += QByteArray::number(i % 500) + " " + QByteArray::number((i * 7) % 700) + " 3 3 re f\n";
        ++i;
    }
    // The references count the bodies from 1 in the order listed, so the content must stay fourth.
    // /Length is taken from the finished content, including its last line feed, as "endstream"
    // follows with nothing between.
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    });
}

} // namespace

// Checks the first answer of a lane twice, as raw bytes for the layout and decoded for the values,
// then disposes the document and asks for the same dispose again.
TEST(EngineLane, OpenAnswersHandleIdFirstAndPageFacts)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "one", "two", "three" }, 400, 600) };
    // Submitted rather than run, because the raw answer is needed here and the job's number again
    // below, to release the source that the last argument asks to keep.
    int64_t job = engine.submit(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    QByteArray raw = engine.wait(job);

    // status 1, field count, then "handleId" as tag 1.
    ASSERT_GE(raw.size(), 16);
    // Byte 0 is the status and bytes 1 and 2 hold the field count. The first name starts at 3 with
    // its length byte, 8, and takes nine bytes in all, so its tag stands at 3 + 9 = 12.
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw.mid(3, 9), QByteArray("\x08handleId"));
    EXPECT_EQ(raw[12], 1);

    QVariantMap facts = decodeAnswer(raw);
    // A fresh lane numbers its first document 1. Later tests rely on this and write handle 1
    // without reading it from the answer.
    EXPECT_EQ(facts.value("handleId").toLongLong(), 1);
    EXPECT_EQ(facts.value("pageCount").toLongLong(), 3);
    EXPECT_EQ(facts.value("version").toString(), "1.7");
    EXPECT_EQ(facts.value("title").toString(), "Fixture");
    EXPECT_EQ(facts.value("author").toString(), "Tests");
    EXPECT_FALSE(facts.value("isEncrypted").toBool());
    EXPECT_EQ(facts.value("encryptionAlgorithm").toLongLong(), 0);
    QVariantList pages = facts.value("pages").toList();
    ASSERT_EQ(pages.size(), 3);
    QVariantMap second = pages[1].toMap();
    EXPECT_EQ(second.value("index").toLongLong(), 1);
    EXPECT_EQ(second.value("width").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(second.value("width").toDouble(), 400);
    EXPECT_DOUBLE_EQ(second.value("height").toDouble(), 600);
    EXPECT_EQ(second.value("rotation").toLongLong(), 0);

    // A dispose that succeeds answers with no fields at all, so an empty map means success and the
    // text after it is printed only on failure.
    QVariantMap disposed = engine.run(lane, Request("docDispose").i("handleId", 1).bytes());
    EXPECT_TRUE(disposed.isEmpty()) << disposed.value("error").toString().toStdString();
    engine.releaseKept(lane, job);
    // The handle is gone for good.
    QVariantMap again = engine.run(lane, Request("docDispose").i("handleId", 1).bytes());
    // A second dispose is an error and not a silent success, so a caller has to give up its handle
    // after the first.
    EXPECT_TRUE(again.contains("error"));
}

// The size in the facts is the stored one, with the turn reported beside it: a page of 300 by 500
// turned by 90 stays 300 by 500. A caller that lays out pages has to swap the sides itself.
TEST(EngineLane, RotatedPageReportsRotationAndStoredSize)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "r" }, 300, 500, 90) };
    QVariantMap facts = engine.run(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    QVariantMap page = facts.value("pages").toList().value(0).toMap();
    EXPECT_EQ(page.value("rotation").toLongLong(), 90);
    EXPECT_DOUBLE_EQ(page.value("width").toDouble(), 300);
    EXPECT_DOUBLE_EQ(page.value("height").toDouble(), 500);
}

// Page attributes may be inherited from any ancestor in the tree, and a page's own value wins over
// an inherited one. The pages come in the order of a walk through the kids: objects 4, 5 and 6.
TEST(EngineLane, PageFactsFollowANestedPageTree)
{
    QByteArray pdf = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 6 0 R] /MediaBox [0 0 100 100] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [4 0 R 5 0 R] /Rotate 270 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 300] >>",
        "<< /Type /Page /Parent 3 0 R /Rotate -90 >>",
        "<< /Type /Page /Parent 2 0 R >>",
    });
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    QVariantMap facts = engine.run(lane, openRequest(pdf.size()), { &src }, {}, { 0 });
    QVariantList pages = facts.value("pages").toList();
    ASSERT_EQ(pages.size(), 3);
    // Object 4 has its own box and takes 270 from object 3. Object 5 takes the box of object 2
    // through object 3, and its own -90 is reported as 270. Object 6 takes the box and has no
    // turn, so 0.
    struct Expected {
        double width, height;
        int rotation;
    } expected[] = { { 200, 300, 270 }, { 100, 100, 270 }, { 100, 100, 0 } };
    for (int i = 0; i < 3; ++i) {
        QVariantMap page = pages[i].toMap();
        EXPECT_EQ(page.value("index").toInt(), i);
        EXPECT_DOUBLE_EQ(page.value("width").toDouble(), expected[i].width) << i;
        EXPECT_DOUBLE_EQ(page.value("height").toDouble(), expected[i].height) << i;
        EXPECT_EQ(page.value("rotation").toInt(), expected[i].rotation) << i;
    }
}

TEST(EngineLane, RenderStreamsOneFramePerPageThenTheEndMarker)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "a", "b" }, 200, 400) };
    QVariantMap facts = engine.run(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    int64_t handle = facts.value("handleId").toLongLong();

    Sink sink;
    // The pictures travel through the sink alone, so the answer of a render that succeeds is
    // empty. The page indices are given in reverse to show that a request need not follow the
    // document's order.
    QVariantMap answer = engine.run(lane,
        Request("render").i("handleId", handle).ints("pageIndices", { 1, 0 }).i("maxWidth", 100).i("maxHeight", 100)
            .b("hasSink", true).bytes(),
        {}, { &sink });
    EXPECT_TRUE(answer.isEmpty());
    std::vector<QByteArray> frames = splitFrames(sink.data);
    ASSERT_EQ(frames.size(), 2u);
    for (const QByteArray& frame : frames) {
        QVariantMap page = decodeAnswer(frame);
        // The page is fitted into the box with its proportions kept: 200 by 400 into 100 by 100
        // takes the smaller scale, 100 / 400 = 0.25, and gives 50 by 100.
        EXPECT_EQ(page.value("width").toLongLong(), 50);
        EXPECT_EQ(page.value("height").toLongLong(), 100);
        EXPECT_TRUE(page.value("data").toByteArray().startsWith("\x89PNG"));
    }
}

// Draws the same page twice and counts the source reads of each draw, once with the default and
// once with keepDecoded off. The pictures must agree either way; only the reads may differ.
TEST(EngineLane, ARenderThatKeepsNothingDecodedReadsThePictureAgainNextTime)
{
    // A picture larger than the source's block cache: where the second draw
    // takes it from shows in the reads of the file.
    const QByteArray file = makeNoisePdf(1400);
    const int fileBlocks = int(file.size() / ORVEL_READ_DATA_SIZE);
    // The premise of the test: with a smaller file the block cache could serve the second draw,
    // and the reads would no longer tell whether the decoded picture was kept.
    ASSERT_GT(fileBlocks, 64);
    for (const bool keep : {true, false}) {
        // Each setting gets its own engine and source, so nothing decoded or cached for the first
        // can lower the reads of the second.
        Engine engine;
        int64_t lane = engine.spawn();
        Source src{file};
        QVariantMap facts = engine.run(lane, openRequest(file.size()), {&src}, {}, {0});
        ASSERT_FALSE(facts.contains("error")) << facts.value("error").toString().toStdString();
        Request render("render");
        render.i("handleId", facts.value("handleId").toLongLong())
            .ints("pageIndices", {0})
            .i("maxWidth", 300)
            .i("maxHeight", 300);
        // The field is sent only to turn keeping off, so the other pass also checks that a request
        // without it keeps what it decoded.
        if (!keep)
            render.b("keepDecoded", false);
        render.b("hasSink", true);
        QByteArray pictures[2];
        int reads[2];
        for (int i = 0; i < 2; ++i) {
            // The source counts reads over its whole life, the open included, so each draw is
            // measured as a difference.
            const int before = src.reads;
            Sink sink;
            QVariantMap answer = engine.run(lane, render.bytes(), {}, {&sink});
            ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
            reads[i] = src.reads - before;
            pictures[i] = decodeAnswer(splitFrames(sink.data).at(0)).value("data").toByteArray();
        }
        EXPECT_TRUE(pictures[0].startsWith("\x89PNG")) << keep;
        EXPECT_EQ(pictures[0], pictures[1]) << keep;
        // The limits are wide because exact counts depend on caching. For a file of 80 blocks the
        // first draw must read at least 40, and the second fewer than 20 when the picture was kept
        // or at least 40 when it was not.
        EXPECT_GE(reads[0], fileBlocks / 2) << keep;
        if (keep) {
            EXPECT_LT(reads[1], fileBlocks / 4) << "the store keeps the picture for the next draw";
        } else {
            EXPECT_GE(reads[1], fileBlocks / 2) << "nothing decoded was kept";
        }
    }
}

// The document has one page, so index 5 does not exist. The frame already sent for index 0 stands,
// the error takes the place of the second, and the last index is not drawn any more.
TEST(EngineLane, RenderOfAMissingPageEndsWithAnErrorFrame)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "a" }) };
    engine.run(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    Sink sink;
    engine.run(lane,
        Request("render").i("handleId", 1).ints("pageIndices", { 0, 5, 0 }).i("maxWidth", 50).i("maxHeight", 50)
            .b("hasSink", true).bytes(),
        {}, { &sink });
    std::vector<QByteArray> frames = splitFrames(sink.data);
    // Three indices give two frames, because the error frame ends the stream.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(decodeAnswer(frames[0]).contains("error"));
    EXPECT_TRUE(decodeAnswer(frames[1]).value("error").toString().contains("out of range"));
}

// Readers of a stream look only at its frames, so a request that fails
// before its first page still ends its stream with the error.
TEST(EngineLane, StreamedRequestsThatFailEarlyEndWithAnErrorFrame)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "x" }) };
    engine.run(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    // Each request passes the checks before the one it names: the second uses the open document's
    // handle, 1, so that it gets as far as the zero width, while handle 9 was never given out.
    struct Case {
        QByteArray request;
        const char* expected;
    } cases[] = {
        { Request("render").i("handleId", 9).ints("pageIndices", { 0 }).i("maxWidth", 9).i("maxHeight", 9)
                .b("hasSink", true).bytes(),
            "unknown document handle" },
        { Request("render").i("handleId", 1).ints("pageIndices", { 0 }).i("maxWidth", 0).i("maxHeight", 9)
                .b("hasSink", true).bytes(),
            "invalid render size" },
        { Request("extractImages").i("handleId", 9).i("page", 0).b("hasSink", true).bytes(), "unknown document handle" },
    };
    for (const Case& c : cases) {
        Sink sink;
        QVariantMap answer = engine.run(lane, c.request, {}, { &sink });
        // The same text has to arrive twice, in the job's answer and in the single frame, since a
        // reader may follow only one of them.
        EXPECT_TRUE(answer.value("error").toString().contains(c.expected)) << c.expected;
        std::vector<QByteArray> frames = splitFrames(sink.data);
        ASSERT_EQ(frames.size(), 1u) << c.expected;
        EXPECT_TRUE(decodeAnswer(frames[0]).value("error").toString().contains(c.expected)) << c.expected;
    }
}

TEST(EngineLane, BadRequestsGiveEngineErrors)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // The six bytes that start with 4 hold the name "open" and one byte of a field count that
    // takes two, so the request is truncated. The render names an unknown handle as well, but the
    // lack of a sink is reported first.
    struct Case {
        QByteArray request;
        const char* expected;
    } cases[] = {
        { Request("frobnicate").bytes(), "unknown operation" },
        // Bytes that are not UTF-8 arrive as U+FFFD; valid ones around them stay.
        { Request("frobnicate-with-a-long-name\xff\xfe\xc3\xa9t\xc3\xa9-and-more").bytes(),
            "unknown operation \"frobnicate-with-a-long-name\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9t\xc3\xa9-and-more\"" },
        { QByteArray("\x04open\x05", 6), "truncated" },
        { Request("search").i("handleId", 77).s("query", "x").bytes(), "unknown document handle" },
        { Request("render").i("handleId", 77).bytes(), "needs a sink" },
        { Request("editorMutate").i("handleId", 1).s("editOp", "rotateAll").bytes(), "unknown editor handle" },
        { Request("convertTo").i("sourceLength", 0).bytes(), "names no format" },
        { Request("convertToPdf").i("sourceLength", 0).bytes(), "names no format" },
    };
    // One lane takes all the requests in turn, so each case after the first also shows that a
    // refused request leaves the lane able to answer.
    for (const Case& c : cases) {
        QVariantMap answer = engine.run(lane, c.request);
        EXPECT_TRUE(answer.value("error").toString().contains(c.expected)) << c.expected;
    }
}

TEST(EngineLane, DamagedPdfsGiveErrorTexts)
{
    Engine engine;
    int64_t lane = engine.spawn();
    QByteArray good = makePdf({ "x" });
    // The inputs are plain text, no bytes at all, 4096 bytes of 0xff, and the first 20 bytes of a
    // good file, which keep its header and little else.
    std::vector<QByteArray> inputs = {
        QByteArray("this is not a pdf at all"),
        QByteArray(),
        QByteArray(4096, '\xff'),
        good.left(20),
    };
    for (const QByteArray& bytes : inputs) {
        Source src { bytes };
        QVariantMap answer = engine.run(lane, openRequest(bytes.size()), { &src }, {}, { 0 });
        EXPECT_TRUE(answer.contains("error")) << bytes.left(20).toStdString();
        EXPECT_FALSE(answer.value("error").toString().isEmpty());
    }
    // A wrong startxref is repaired.
    QByteArray wrongXref = good;
    // The 9 goes in front of the offset's digits, so an offset of 412 would become 9412 and no
    // longer lead to the table. The document has to be found without it, on the lane that has just
    // refused four files.
    wrongXref.replace("startxref\n", "startxref\n9");
    Source repaired { wrongXref };
    QVariantMap answer = engine.run(lane, openRequest(wrongXref.size()), { &repaired }, {}, { 0 });
    EXPECT_EQ(answer.value("pageCount").toLongLong(), 1) << answer.value("error").toString().toStdString();
}

TEST(EngineLane, FailingSourceGivesAReadError)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // The second member makes the source fail its reads while its length in the request stays
    // true, so the open can only stop on the read itself.
    Source src { makePdf({ "x" }), true };
    QVariantMap answer = engine.run(lane, openRequest(src.data.size()), { &src }, {}, { 0 });
    EXPECT_EQ(answer.value("error").toString(), "cannot read the source");
    // At least one read shows that the error came from asking the source and not from a check made
    // before it.
    EXPECT_GE(src.reads, 1);
}

// Parsing makes many small reads at scattered offsets. The block cache must turn them into about
// one trip per block, or opening a file of many pages would cost a round trip for each small
// piece.
TEST(EngineLane, BlockCacheKeepsRoundTripsNearTheFileSize)
{
    Engine engine;
    int64_t lane = engine.spawn();
    std::vector<QString> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(QString("page %1 ").arg(i).repeated(20));
    Source pdf { makePdf(texts) };
    QVariantMap facts = engine.run(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    ASSERT_EQ(facts.value("pageCount").toLongLong(), 300);
    // Rounds up to whole blocks of 65536 bytes: 65537 bytes give 131072 / 65536 = 2. The limit
    // below leaves room for two trips more than that.
    int blocks = int((pdf.data.size() + 65535) / 65536);
    EXPECT_LE(pdf.reads, blocks + 2);
}

// A lane works on one job at a time. The first job is held at its source read, so the second is
// certain to be still queued when it is cancelled.
TEST(EngineLane, CancellingAQueuedJobAnswersCancelled)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "x" }) };
    int64_t first = engine.submit(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    engine.waitForCallback(); // the first job waits for its source
    Source other { makePdf({ "y" }) };
    int64_t second = engine.submit(lane, openRequest(other.data.size()), { &other }, {}, { 0 });
    engine.cancel(lane, second);
    // Waiting serves the first job's reads and lets it finish: a cancel reaches only the job it
    // names, not the one running in front of it.
    EXPECT_FALSE(decodeAnswer(engine.wait(first)).contains("error"));
    EXPECT_TRUE(decodeAnswer(engine.wait(second)).value("cancelled").toBool());
    // No read of its source shows that the cancelled job was answered without being started.
    EXPECT_EQ(other.reads, 0);
}

TEST(EngineLane, CancellingARunningRenderAnswersCancelled)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // 400000 bytes of content cover more than six blocks of 65536, so the drawing has to come back
    // to the source and can be caught while it waits there.
    Source pdf { makeHeavyPdf(400000) };
    QVariantMap facts = engine.run(lane, openRequest(pdf.data.size()), { &pdf }, {}, { 0 });
    ASSERT_FALSE(facts.contains("error")) << facts.value("error").toString().toStdString();
    Sink sink;
    int64_t job = engine.submit(lane,
        Request("render").i("handleId", 1).ints("pageIndices", { 0 }).i("maxWidth", 2000).i("maxHeight", 2000)
            .b("hasSink", true).bytes(),
        {}, { &sink });
    engine.waitForCallback(); // rendering needs blocks the open did not read
    // The job now waits for a block that has not been served, so the cancel reaches a running
    // render and not a queued or finished one.
    engine.cancel(lane, job);
    EXPECT_TRUE(decodeAnswer(engine.wait(job)).value("cancelled").toBool());
    // The document still works afterwards.
    Sink again;
    engine.run(lane,
        Request("render").i("handleId", 1).ints("pageIndices", { 0 }).i("maxWidth", 50).i("maxHeight", 50)
            .b("hasSink", true).bytes(),
        {}, { &again });
    EXPECT_EQ(splitFrames(again.data).size(), 1u);
}

// A kill owes an answer to each job it ends, whether the job has begun or not, since a caller left
// without one would go on waiting.
TEST(EngineLane, KillAnswersTheRunningAndTheWaitingJobs)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source a { makePdf({ "a" }) }, b { makePdf({ "b" }) }, c { makePdf({ "c" }) };
    int64_t first = engine.submit(lane, openRequest(a.data.size()), { &a }, {}, { 0 });
    // Until this returns the first job may not have begun. After it, that job is the running one
    // and the next two can only queue behind it.
    engine.waitForCallback();
    int64_t second = engine.submit(lane, openRequest(b.data.size()), { &b }, {}, { 0 });
    int64_t third = engine.submit(lane, openRequest(c.data.size()), { &c }, {}, { 0 });
    engine.kill(lane);
    EXPECT_TRUE(decodeAnswer(engine.wait(first)).value("cancelled").toBool());
    EXPECT_TRUE(decodeAnswer(engine.wait(second)).value("cancelled").toBool());
    EXPECT_TRUE(decodeAnswer(engine.wait(third)).value("cancelled").toBool());
    // A submission after the kill is answered at once.
    EXPECT_TRUE(engine.run(lane, openRequest(0)).value("cancelled").toBool());
}

// Both jobs are in flight before either is waited for, and the later one is waited for first, so
// neither lane may depend on the other being finished. Both answer handle 1 because each lane
// counts its own handles.
TEST(EngineLane, TwoLanesWorkInParallel)
{
    Engine engine;
    int64_t one = engine.spawn();
    int64_t two = engine.spawn();
    Source a { makePdf({ "alpha" }) }, b { makePdf({ "beta" }) };
    int64_t ja = engine.submit(one, openRequest(a.data.size()), { &a }, {}, { 0 });
    int64_t jb = engine.submit(two, openRequest(b.data.size()), { &b }, {}, { 0 });
    EXPECT_EQ(decodeAnswer(engine.wait(jb)).value("handleId").toLongLong(), 1);
    EXPECT_EQ(decodeAnswer(engine.wait(ja)).value("handleId").toLongLong(), 1);
}

// Lanes share no MuPDF state: lanes reading and drawing the same pages at
// once each give the text one lane alone gives.
TEST(EngineLane, LanesAtWorkTogetherGiveTheSameText)
{
    std::vector<QString> texts;
    for (int i = 0; i < 12; ++i) texts.push_back(QString("Page %1 reads the quick brown fox, %2").arg(i).arg(i * 37));
    const QByteArray pdf = makePdf(texts);
    constexpr int kLanes = 4;
    std::vector<Source> sources(kLanes, Source { pdf }); // outlives the engine's lanes
    Engine engine;
    std::vector<int64_t> lanes;
    std::vector<int64_t> handles;
    for (int l = 0; l < kLanes; ++l) {
        lanes.push_back(engine.spawn());
        // Each lane opens the document through a source of its own, so the lanes share neither a
        // channel nor a handle, only the bytes they were given.
        QVariantMap facts = engine.run(lanes.back(), openRequest(pdf.size()), { &sources[size_t(l)] }, {}, { 0 });
        handles.push_back(facts.value("handleId").toLongLong());
    }
    // A handle means something only in the lane that gave it, so the lane's number picks both the
    // handle here and the lane the request is submitted to.
    auto extract = [&](int lane, int page) {
        return Request("extract").i("handleId", handles[size_t(lane)]).s("format", "text").i("page", page).bytes();
    };
    for (int page = 0; page < int(texts.size()); ++page) {
        // This text is read while no other job is in flight. It is the reference for the texts
        // that the lanes give later when they work at once.
        const QString alone = decodeAnswer(engine.wait(engine.submit(lanes[0], extract(0, page)))).value("text").toString();
        ASSERT_TRUE(alone.contains(texts[size_t(page)])) << alone.toStdString();
        Sink drawn;
        // Lane 1 draws the page while the other three read its text, so drawing and reading
        // overlap. That is why the loop below leaves lane 1 out.
        int64_t render = engine.submit(lanes[1],
            Request("render").i("handleId", handles[1]).ints("pageIndices", { page }).i("maxWidth", 400)
                .i("maxHeight", 400).b("hasSink", true).bytes(),
            {}, { &drawn });
        // All jobs are submitted before the first is waited for; waiting inside the submitting
        // loop would run them one after another.
        std::vector<int64_t> jobs;
        for (int l = 0; l < kLanes; ++l)
            if (l != 1) jobs.push_back(engine.submit(lanes[size_t(l)], extract(l, page)));
        for (int64_t job : jobs) EXPECT_EQ(decodeAnswer(engine.wait(job)).value("text").toString(), alone) << page;
        // The render has to end before this turn of the loop does, as its sink is a local that the
        // job writes to.
        engine.wait(render);
        EXPECT_EQ(splitFrames(drawn.data).size(), 1u) << page;
    }
}

TEST(EngineLane, ParsesRequestsAsTheBridgeEncodesThem)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "x" }) };
    // "open" with sourceLength 1234 and no password, byte for byte.
    const uint8_t open[] = { 0x04, 0x6f, 0x70, 0x65, 0x6e, 0x01, 0x00, 0x0c, 0x73, 0x6f, 0x75, 0x72, 0x63,
        0x65, 0x4c, 0x65, 0x6e, 0x67, 0x74, 0x68, 0x01, 0xd2, 0x04, 0x00, 0x00 };
    // The 25 bytes are the name's length 4 and "open", a field count of 1 in two bytes, the length
    // 12 and "sourceLength", tag 1, and d2 04 00 00, which is 1234 with the lowest byte first.
    QVariantMap facts = engine.run(lane, QByteArray(reinterpret_cast<const char*>(open), sizeof open), { &pdf }, {}, { 0 });
    EXPECT_EQ(facts.value("handleId").toLongLong(), 1);

    // An int64 handle id, page and size are read as well.
    Sink sink;
    // 5000000000 is over the 32-bit limit of 2147483647, so the field has to travel as an int64.
    // An error about the size, not about a malformed request, shows that the wider fields were
    // parsed.
    QVariantMap rendered = engine.run(lane,
        Request("render").i("handleId", 1).ints("pageIndices", { 0 }).i("maxWidth", 5000000000LL).i("maxHeight", 40)
            .b("hasSink", true).bytes(),
        {}, { &sink });
    EXPECT_TRUE(rendered.value("error").toString().contains("invalid render size"));

    // Unknown tags and lengths running past the end are refused.
    QByteArray unknownTag = Request("extract").bytes();
    // Byte 0 is the name's length, 7, and bytes 1 to 7 are "extract", so byte 8 is the low byte of
    // the field count. The field added next has the one-letter name "k" and tag 11, with no value.
    unknownTag[8] = 1; // one field
    unknownTag.append("\x01k\x0b", 3);
    EXPECT_TRUE(engine.run(lane, unknownTag).value("error").toString().contains("malformed"));
    QByteArray overrun = Request("search").i("handleId", 1).s("query", "x").bytes();
    // The last byte is the query's only letter. Without it the string still claims a length of 1,
    // which now runs past the end of the request.
    overrun.chop(1);
    EXPECT_TRUE(engine.run(lane, overrun).value("error").toString().contains("malformed"));
    QByteArray empty;
    EXPECT_TRUE(engine.run(lane, empty).value("error").toString().contains("empty request"));
}

// Noise hardly compresses, so each picture is larger than one write. The frames then have to be
// put together from several chunks, and the second is found only if the first one's length was
// right.
TEST(EngineLane, LargeFramesAreSplitAcrossChunks)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makeNoisePdf(600) };
    engine.run(lane, Request("open").i("sourceLength", pdf.data.size()).bytes(), { &pdf }, {}, { 0 });
    Sink sink;
    // Asking for the same page twice gives two large frames in one stream without a larger
    // document.
    engine.run(lane,
        Request("render").i("handleId", 1).ints("pageIndices", { 0, 0 }).i("maxWidth", 800).i("maxHeight", 800)
            .b("hasSink", true).bytes(),
        {}, { &sink });
    EXPECT_GT(sink.writes, 2);
    std::vector<QByteArray> frames = splitFrames(sink.data);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_GT(frames[0].size(), ORVEL_WRITE_DATA_SIZE);
    EXPECT_EQ(decodeAnswer(frames[1]).value("width").toLongLong(), 800);
}

// When the sink itself fails there is no way left to send an error frame, so the error goes into
// the answer alone and the single failed write is not followed by another.
TEST(EngineLane, FailingSinkEndsTheJobWithAnError)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makePdf({ "x" }) };
    engine.run(lane, Request("open").i("sourceLength", pdf.data.size()).bytes(), { &pdf }, {}, { 0 });
    Sink sink;
    sink.fail = true;
    QVariantMap answer = engine.run(lane,
        Request("render").i("handleId", 1).ints("pageIndices", { 0 }).i("maxWidth", 50).i("maxHeight", 50)
            .b("hasSink", true).bytes(),
        {}, { &sink });
    EXPECT_EQ(answer.value("error").toString(), "cannot write the output");
    EXPECT_EQ(sink.writes, 1);
}

TEST(EngineLane, CancellingASaveBetweenChunksAnswersCancelled)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makeNoisePdf(1100) };
    // The output can be cancelled between chunks only if it takes several, so the input has to be
    // longer than three of them. The save below leaves compression off.
    ASSERT_GT(pdf.data.size(), 3 * ORVEL_WRITE_DATA_SIZE);
    QVariantMap editor = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.data.size()).bytes(), { &pdf }, {}, { 0 });
    Sink sink;
    int64_t job = engine.submit(lane,
        Request("editorSave").i("handleId", editor.value("handleId").toLongLong()).i("saveMode", 0)
            .b("compress", false).b("garbageCollect", false).i("encryptMode", 0).i("encryptAlgo", 0)
            .s("encryptUserPw", "").s("encryptOwnerPw", "").i("encryptPermissions", -1).bytes(),
        {}, { &sink });
    // Wait for the first chunk, then cancel while the engine waits for it.
    while (sink.writes == 0) engine.runOneCallback();
    // The engine now waits for a callback that has not been served, which keeps the save
    // unfinished until the cancel is in.
    engine.waitForCallback();
    engine.cancel(lane, job);
    EXPECT_TRUE(decodeAnswer(engine.wait(job)).value("cancelled").toBool());
    // Less output than input shows that the save stopped on the way and did not run to its end
    // before it answered.
    EXPECT_LT(sink.data.size(), pdf.data.size());
}

// The documents a save lets go are taken apart after its answer, object by
// object; a question about the editor's pages and disposes waiting behind the
// save are answered in between, and the requests after them find the lane
// whole.
TEST(EngineLane, DisposesWaitingBehindASaveAreAnsweredAndTheLaneWorksOn)
{
    std::vector<QString> texts;
    // Each page adds objects of its own, so taking these documents apart is long enough for the
    // requests behind the save to meet it.
    for (int i = 0; i < 2500; ++i) texts.push_back(QString("Page %1").arg(i + 1));
    const QByteArray pdf = makePdf(texts);
    Engine engine;
    int64_t lane = engine.spawn();
    Source read { pdf }, edited { pdf }, again { pdf };
    const int64_t opened = engine.submit(lane, openRequest(pdf.size()), { &read }, {}, { 0 });
    const int64_t doc = decodeAnswer(engine.wait(opened)).value("handleId").toLongLong();
    const int64_t editor
        = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), { &edited }, {}, { 0 })
              .value("handleId")
              .toLongLong();
    // A missing handleId converts to 0, so these two checks also catch an open that failed.
    ASSERT_GT(doc, 0);
    ASSERT_GT(editor, 0);
    Sink out;
    // The five jobs are queued without waiting in between. The order matters: the question about
    // the editor has to stand before its dispose, and the new open comes after both disposes.
    const int64_t saved = engine.submit(lane, saveRequest(editor, 0).bytes(), {}, { &out });
    const int64_t asked = engine.submit(lane, Request("editorGetMetadata").i("handleId", editor).bytes());
    const int64_t editorGone = engine.submit(lane, Request("editorDispose").i("handleId", editor).bytes());
    const int64_t docGone = engine.submit(lane, Request("docDispose").i("handleId", doc).bytes());
    const int64_t reopened = engine.submit(lane, openRequest(pdf.size()), { &again }, {}, { 0 });
    const QVariantMap save = decodeAnswer(engine.wait(saved));
    ASSERT_FALSE(save.contains("error")) << save.value("error").toString().toStdString();
    EXPECT_EQ(decodeAnswer(engine.wait(asked)).value("pageCount").toInt(), 2500);
    for (int64_t job : { editorGone, docGone }) {
        const QVariantMap gone = decodeAnswer(engine.wait(job));
        EXPECT_FALSE(gone.contains("error")) << gone.value("error").toString().toStdString();
    }
    const QVariantMap facts = decodeAnswer(engine.wait(reopened));
    EXPECT_EQ(facts.value("pageCount").toInt(), 2500);
    const int64_t third = facts.value("handleId").toLongLong();
    Sink frames;
    engine.run(lane,
        Request("render").i("handleId", third).ints("pageIndices", { 2499 }).i("maxWidth", 40).i("maxHeight", 40)
            .b("hasSink", true).bytes(),
        {}, { &frames });
    const std::vector<QByteArray> drawn = splitFrames(frames.data);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(decodeAnswer(drawn[0]).value("data").toByteArray().startsWith("\x89PNG"));
    // The saved file is opened on its own to show that nothing let go after the save was still
    // needed by it. Index 2499 is the last page, whose text counts from 1.
    EXPECT_EQ(openFacts(out.data).value("pageCount").toInt(), 2500);
    EXPECT_EQ(pageText(out.data, 2499).trimmed(), "Page 2500");
}

// Truncated and corrupted files either open or fail with a text; whatever
// opens can be rendered and read without bringing the process down.
TEST(EngineLane, CorruptedFilesNeverCrash)
{
    Engine engine;
    int64_t lane = engine.spawn();
    QByteArray good = makePdf({ "alpha beta", "gamma" });
    std::vector<QByteArray> inputs;
    // The minimum with the size less one keeps every cut a real one, even if the good file is
    // shorter than 400 bytes.
    for (int cut : { 9, 40, 120, 200, 300, 400 }) inputs.push_back(good.left(std::min<qsizetype>(cut, good.size() - 1)));
    // A fixed seed damages the same bytes in every run, so a failure can be repeated.
    uint32_t state = 7;
    for (int round = 0; round < 12; ++round) {
        QByteArray bad = good;
        for (int k = 0; k < 6; ++k) {
            // The unsigned product wraps at 32 bits, which is well defined. The remainder picks
            // the position and the top eight bits give the new value, six times for each copy.
            state = state * 1664525u + 1013904223u;
            bad[qsizetype(state % uint32_t(bad.size()))] = char(state >> 24);
        }
        inputs.push_back(bad);
    }
    for (const QByteArray& bytes : inputs) {
        Source src { bytes };
        QVariantMap facts = engine.run(lane, Request("open").i("sourceLength", bytes.size()).bytes(), { &src }, {}, { 0 });
        // Refusing a damaged file is a valid result as long as it comes with a text; only files
        // that open go on to be drawn, read and searched.
        if (facts.contains("error")) {
            EXPECT_FALSE(facts.value("error").toString().isEmpty());
            continue;
        }
        int64_t handle = facts.value("handleId").toLongLong();
        std::vector<int> pages;
        for (int i = 0; i < facts.value("pageCount").toInt(); ++i) pages.push_back(i);
        Sink sink;
        engine.run(lane,
            Request("render").i("handleId", handle).ints("pageIndices", pages).i("maxWidth", 60).i("maxHeight", 60)
                .b("hasSink", true).bytes(),
            {}, { &sink });
        // A page may fail to draw, but the stream still has to split into whole frames, since a
        // reader has nothing else to go by.
        EXPECT_NO_THROW(splitFrames(sink.data));
        for (int page : pages) {
            QVariantMap text = engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", page).bytes());
            EXPECT_TRUE(text.contains("text") || text.contains("error"));
        }
        // These two answers are not looked at: either may be an error, and the test asks only that
        // the lane comes back from them.
        engine.run(lane, Request("search").i("handleId", handle).s("query", "a").bytes());
        engine.run(lane, Request("formFields").i("handleId", handle).bytes());
    }
}

TEST(EngineLane, ReleasedChannelsAreNeverReadAgain)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source pdf { makeNoisePdf(300) };
    int64_t job = engine.submit(lane, Request("open").i("sourceLength", pdf.data.size()).bytes(), { &pdf }, {}, { 0 });
    QVariantMap facts = decodeAnswer(engine.wait(job));
    // Out of order on purpose: the channel goes before the document.
    engine.releaseKept(lane, job);
    // Counted after the release, so the reads of the open do not matter and any increase comes
    // from the render.
    int reads = pdf.reads;
    Sink sink;
    engine.run(lane,
        Request("render").i("handleId", facts.value("handleId").toLongLong()).ints("pageIndices", { 0 })
            .i("maxWidth", 100).i("maxHeight", 100).b("hasSink", true).bytes(),
        {}, { &sink });
    // The document may still be asked to draw, but whatever it needs has to come from blocks
    // already held, not from the released channel.
    EXPECT_EQ(pdf.reads, reads);
}

// Every parsed number, dictionary entry and array of a document is a block
// the lane's budget is charged for, and each is given back when the document
// goes: a page that parses into some eight MiB of such blocks opens and goes
// again and again in a lane of 32 MiB. Were a freed block credited short (or
// to another budget), the lane would refuse the fourth open or so.
TEST(EngineLane, ALaneGetsBackWhatTheObjectsOfADisposedDocumentTook)
{
    // Set before the engine is made and in force until the test ends, so the lane is spawned under
    // this limit.
    LaneLimits memory("ORVEL_ENGINE_LANE_MEMORY_MB", "32");
    QByteArray numbers;
    numbers.reserve(3 << 20);
    for (int i = 0; i < 400000; ++i) {
        // Every third number is a real and the others are integers: the list begins "0.5 1 2 3.5".
        // Both kinds of number object are then charged and given back.
        numbers += QByteArray::number(i % 1000) + (i % 3 ? " " : ".5 ");
    }
    // Arrays of a few numbers (the small blocks), and one that grows far
    // past them as it is parsed.
    QByteArray boxes;
    for (int i = 0; i < 20000; ++i) {
        boxes += "[" + QByteArray::number(i) + " 1 2 3] ";
    }
    // Both arrays hang on the page's own dictionary, so reading the page's facts parses them,
    // although nothing is drawn.
    const QByteArray pdf = orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Numbers [" + numbers + "] /Boxes [" + boxes + "] >>",
    });
    Engine engine;
    int64_t lane = engine.spawn();
    // Twelve rounds of some eight MiB come to about 96 MiB, three times the limit, so they fit
    // only if each dispose gives its share back.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Source src{pdf};
        QVariantMap opened = engine.run(lane, openRequest(pdf.size()), {&src}, {}, {0});
        ASSERT_FALSE(opened.contains("error")) << opened.value("error").toString().toStdString();
        // The width comes from the same dictionary as the arrays, so a right value shows that the
        // large page was really parsed in this round.
        EXPECT_DOUBLE_EQ(opened.value("pages").toList().value(0).toMap().value("width").toDouble(), 300);
        QVariantMap gone =
            engine.run(lane, Request("docDispose").i("handleId", opened.value("handleId").toLongLong()).bytes());
        ASSERT_FALSE(gone.contains("error")) << gone.value("error").toString().toStdString();
    }
}
