// Image reduction, PDF/A and the office conversions through the engine's
// entry points, as the bridge sends them.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <thread>

#include "convert/office_package.h"
#include "damaged_pdfs.h"
#include "engine_harness.h"

using namespace engine_test;

namespace {

// The trailing { 0 } lets the engine keep the channel of the first source after the answer, so src
// has to outlive every later request on the handle. A failed open is recorded as a test failure
// but does not stop the test: the missing handleId then reads as 0, and 0 is returned.
int64_t openEditor(Engine& engine, int64_t lane, Source& src, const QString& password = {})
{
    Request r("editorOpen");
    r.i("sourceLength", src.data.size());
    // Tests for null rather than empty: a caller that passes no password sends no key at all,
    // while an explicitly empty QString would still be sent.
    if (!password.isNull()) r.s("password", password);
    QVariantMap answer = engine.run(lane, r.bytes(), { &src }, {}, { 0 });
    EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    return answer.value("handleId").toLongLong();
}

// The keys and kinds the bridge's image policy writer sends.
Request reduceRequest(int64_t handle, int quality, bool caps = true, const char* chroma = "full")
{
    // Maps the quality to a resolution cap: below 40 gives 96 ppi, 40 to 50 gives 110, 51 to 70
    // gives 120, 71 to 85 gives 150, and anything higher gives 200. Quality 55 therefore caps
    // colour and gray at 120 ppi and monochrome at four times that, 480.
    double r = quality < 40 ? 96 : quality <= 50 ? 110 : quality <= 70 ? 120 : quality <= 85 ? 150 : 200;
    Request req("editorMutate");
    req.i("handleId", handle).s("editOp", "reduceImages");
    // With caps off the three resolution keys are left out instead of being sent as zero, and the
    // lossy and JPEG recompression switches below go off too, so the request asks for lossless
    // work alone.
    if (caps) req.d("colorPpi", r).d("grayPpi", r).d("monoPpi", 4 * r);
    req.d("downsampleThreshold", 1.5).i("jpegQuality", quality).b("allowLossy", caps).b("convertCmykToRgb", false)
        .i("minPixels", caps ? 16 : 32).d("minSavings", 0).s("chroma", chroma).b("recompressJpeg", caps);
    return req;
}

// Builds a Word file with a single paragraph from three parts: the content types, the root
// relationship that points at word/document.xml, and the document itself. The text is put into the
// XML unescaped, so callers must pass none of its special characters such as & or <.
QByteArray docx(const QString& text)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("d.docx").toStdString();
    std::map<std::string, std::string> parts;
    parts["[Content_Types].xml"] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    parts["_rels/.rels"] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    parts["word/document.xml"] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)"
        + text.toStdString() + "</w:t></w:r></w:p></w:body></w:document>";
    // The package writer takes a path, hence the round trip through a temporary directory. The
    // QFile is declared after the directory and so is destroyed first, which closes the file
    // before the directory is removed.
    orvel::engine::writePackage(path, parts);
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns one part of a zip held in memory, or an empty string when the part cannot be read. A
// search in the result then finds nothing, so a missing part fails the caller's check without a
// separate test.
std::string partOf(const QByteArray& zip, const std::string& part)
{
    QTemporaryDir dir;
    QString path = dir.filePath("z.zip");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(zip);
    // Closing flushes what QFile has buffered; the reader below opens the file again by its path
    // and could otherwise see it cut short.
    f.close();
    return orvel::engine::readPackagePart(path.toStdString(), part).value_or("");
}

} // namespace

TEST(EngineConvert, ReduceImagesReportsEachImageAndTheSaveShrinks)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { makeNoisePdf(1200) }; // 1200 px over 400 pt: 216 ppi
    int64_t editor = openEditor(engine, lane, src);
    // Quality 55 sends a cap of 120 ppi. The image's 216 ppi is 1.8 times that, over the threshold
    // of 1.5, so it is expected to be downsampled and not merely recompressed.
    QVariantMap answer = engine.run(lane, reduceRequest(editor, 55).bytes());
    ASSERT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    // The mutation changes the open editor in place: no new handle comes back, and the save below
    // goes on with the old one.
    EXPECT_FALSE(answer.contains("handleId"));
    QVariantList images = answer.value("images").toList();
    // Has to be an ASSERT, because images[0] on an empty list would be out of range.
    ASSERT_EQ(images.size(), 1);
    QVariantMap image = images[0].toMap();
    EXPECT_EQ(image.value("action").toString(), "downsampled");
    EXPECT_FALSE(image.contains("keepReason"));
    EXPECT_EQ(image.value("encoding").toString(), "raw");
    EXPECT_EQ(image.value("color").toString(), "rgb");
    EXPECT_EQ(image.value("width").toInt(), 1200);
    // Halved: 108 ppi, within the threshold under the cap of 120.
    EXPECT_EQ(image.value("widthAfter").toInt(), 600);
    EXPECT_EQ(image.value("uses").toInt(), 1);
    EXPECT_EQ(image.value("bits").toInt(), 8);
    EXPECT_NEAR(image.value("ppiMin").toDouble(), 216.0, 0.1);
    EXPECT_GT(image.value("objectId").toInt(), 0);
    EXPECT_LT(image.value("bytesAfter").toLongLong(), image.value("bytesBefore").toLongLong());

    Sink out;
    QVariantMap saved = engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &out });
    ASSERT_FALSE(saved.contains("error"));
    // Halving both sides of an image leaves a quarter of its raw samples, so getting below a
    // quarter of the source file also takes compression.
    EXPECT_LT(out.data.size(), src.data.size() / 4);
    EXPECT_EQ(openFacts(out.data).value("pageCount").toInt(), 1);
}

TEST(EngineConvert, ReduceImagesSafePolicyAndBadFields)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { makeNoisePdf(400) };
    int64_t editor = openEditor(engine, lane, src);
    // Noise hardly shrinks without loss, so even with minSavings at 0 the image has to be kept,
    // with its size reported unchanged.
    QVariantMap safe = engine.run(lane, reduceRequest(editor, 75, false, "auto").bytes());
    ASSERT_FALSE(safe.contains("error"));
    // value(0) gives an empty map when the list is empty, so a missing image fails the checks
    // below instead of crashing.
    QVariantMap image = safe.value("images").toList().value(0).toMap();
    EXPECT_EQ(image.value("action").toString(), "kept");
    EXPECT_EQ(image.value("keepReason").toString(), "belowMinSavings");
    EXPECT_EQ(image.value("bytesAfter"), image.value("bytesBefore"));

    // The same request with "full" is accepted in the test above, so the chroma value is what the
    // error has to be about.
    QVariantMap chroma = engine.run(lane, reduceRequest(editor, 55, true, "half").bytes());
    EXPECT_TRUE(chroma.value("error").toString().contains("chroma"));
    QVariantMap unknown = engine.run(lane, Request("editorMutate").i("handleId", editor).s("editOp", "frob").bytes());
    EXPECT_TRUE(unknown.value("error").toString().contains("not supported"));
}

TEST(EngineConvert, ConvertToPdfADecryptsAndSavesPlainEvenWhenAskedToEncrypt)
{
    QByteArray encrypted = encryptPdf(makePdf({ "one", "two" }), 4, "pw", "pw", -4);
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { encrypted };
    int64_t editor = openEditor(engine, lane, src, "pw");
    QVariantMap answer = engine.run(
        lane, Request("editorMutate").i("handleId", editor).s("editOp", "convertToPdfA").i("level", 1).bytes());
    ASSERT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    // The handle still answers after the conversion, with both pages.
    EXPECT_EQ(engine.run(lane, Request("editorGetMetadata").i("handleId", editor).bytes()).value("pageCount"), 2);
    // The bridge turns "keep" into the document's own encryption.
    Sink out;
    ASSERT_FALSE(engine.run(lane, saveRequest(editor, 2, 4, "pw", "pw", -4).bytes(), {}, { &out }).contains("error"));
    // PDF/A-1 is built on PDF 1.4, so level 1 has to show in the header. The search for GTS_PDFA1
    // reads raw bytes and works because the output intent's dictionary is not inside a compressed
    // stream.
    EXPECT_TRUE(out.data.startsWith("%PDF-1.4"));
    EXPECT_TRUE(out.data.contains("GTS_PDFA1"));
    // Opened without a password on purpose: the save asked for encryption with "pw", which PDF/A
    // forbids, so the output must open plainly.
    QVariantMap facts = openFacts(out.data);
    EXPECT_FALSE(facts.contains("error")) << facts.value("error").toString().toStdString();
    EXPECT_FALSE(facts.value("isEncrypted").toBool());
    EXPECT_EQ(facts.value("pageCount"), 2);
}

TEST(EngineConvert, OfficeToPdfTwiceAtOnceOnTwoLanes)
{
    QByteArray input = docx("Preview cache text");
    Engine engine;
    int64_t lanes[2] = { engine.spawn(), engine.spawn() };
    Source sources[2] = { { input }, { input } };
    Sink sinks[2];
    int64_t jobs[2];
    // Both jobs are submitted before either is waited for, so the two conversions overlap. The
    // sources and sinks live in arrays outside the loop because the jobs use them until they are
    // answered.
    for (int i = 0; i < 2; ++i)
        jobs[i] = engine.submit(lanes[i],
            Request("convertToPdf").i("sourceLength", input.size()).s("format", "docx").bytes(), { &sources[i] },
            { &sinks[i] });
    for (int i = 0; i < 2; ++i) {
        QVariantMap answer = decodeAnswer(engine.wait(jobs[i]));
        EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
        // The warnings key must be present even when the conversion succeeds; what it holds is not
        // checked.
        EXPECT_TRUE(answer.contains("warnings"));
        EXPECT_TRUE(sinks[i].data.startsWith("%PDF-"));
        EXPECT_EQ(openFacts(sinks[i].data).value("pageCount"), 1);
    }
}

TEST(EngineConvert, CancellingAConversionAnswersCancelled)
{
    // A text of many pages: a warm office suite converts a short one in
    // less than the wait before the cancel.
    QByteArray input = docx(QString("Cancelled text ").repeated(20000));
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { input };
    Sink sink;
    int64_t job = engine.submit(lane,
        Request("convertToPdf").i("sourceLength", input.size()).s("format", "docx").bytes(), { &src }, { &sink });
    engine.pump(300); // far less than the office suite needs for the text
    engine.cancel(lane, job);
    // A cancelled job still has to be waited for, since its own answer carries the flag.
    EXPECT_TRUE(decodeAnswer(engine.wait(job)).value("cancelled").toBool());
}

TEST(EngineConvert, PdfToOfficeFormats)
{
    QByteArray pdf = makePdf({ "First page words", "Second page words" });
    struct Case {
        const char* format;
        const char* layout;
        const char* part;
    } cases[] = {
        { "docx", "flow", "word/document.xml" },
        { "xlsx", "keep", "xl/worksheets/sheet2.xml" },
        { "pptx", "keep", "ppt/slides/slide2.xml" },
    };
    // Flowing text puts both pages into one document part, while the other two formats give each
    // page its own sheet or slide. Looking for "Second" in part number 2 thus shows that the
    // second page arrived and in the right place.
    for (const Case& c : cases) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { pdf };
        Sink sink;
        QVariantMap answer = engine.run(lane,
            Request("convertTo").i("sourceLength", pdf.size()).s("format", c.format).s("layout", c.layout).bytes(),
            { &src }, { &sink });
        ASSERT_FALSE(answer.contains("error")) << c.format << answer.value("error").toString().toStdString();
        EXPECT_TRUE(answer.value("warnings").toList().isEmpty()) << c.format;
        EXPECT_TRUE(sink.data.startsWith("PK")) << c.format;
        EXPECT_NE(partOf(sink.data, c.part).find("Second"), std::string::npos) << c.format;
    }
}

// A file whose encryption dictionary sits in an object past its
// cross-reference table is converted from its decrypted pages, as other
// readers read them, not from the encrypted bytes MuPDF alone would read.
TEST(EngineConvert, PdfToOfficeReadsAnEncryptionPastTheTable)
{
    const QByteArray pdf = encryptPastSizePdf();
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    Sink sink;
    QVariantMap answer = engine.run(lane,
        Request("convertTo").i("sourceLength", pdf.size()).s("format", "docx").s("layout", "flow").bytes(), { &src },
        { &sink });
    ASSERT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    const std::string document = partOf(sink.data, "word/document.xml");
    // This is the text of the last of the file's four pages. No password was sent, so the engine
    // has to find and apply the encryption by itself.
    EXPECT_NE(document.find("fourth page"), std::string::npos) << document;
}

TEST(EngineConvert, ReduceImagesOfAnEncryptedDocumentKeepsItsProtection)
{
    QByteArray encrypted = encryptPdf(makeNoisePdf(1200), 4, "user", "owner", -3904);
    // Mode 0 keeps the source's protection and mode 2 sets the one given in the request. Either
    // way the output must refuse to open without a password and accept "user".
    for (int mode : { 0, 2 }) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { encrypted };
        int64_t editor = openEditor(engine, lane, src, "user");
        QVariantMap reduced = engine.run(lane, reduceRequest(editor, 55).bytes());
        ASSERT_FALSE(reduced.contains("error")) << reduced.value("error").toString().toStdString();
        EXPECT_EQ(reduced.value("images").toList().value(0).toMap().value("action").toString(), "downsampled");
        Sink out;
        const Request save = saveRequest(editor, mode, 4, "user", "user", mode == 2 ? -4 : -1);
        ASSERT_FALSE(engine.run(lane, save.bytes(), {}, { &out }).contains("error"));
        EXPECT_LT(out.data.size(), encrypted.size() / 4) << mode;
        EXPECT_TRUE(openFacts(out.data).value("error").toString().contains("password")) << mode;
        QVariantMap facts = openFacts(out.data, "user");
        EXPECT_TRUE(facts.value("isEncrypted").toBool()) << mode;
        // The downsampled image decodes with the document's key: the page renders.
        Engine viewer;
        // A separate engine sees nothing but the saved bytes, so no key or image held by the
        // editor's engine can hide a bad save.
        int64_t viewLane = viewer.spawn();
        Source view { out.data };
        int64_t doc = viewer.run(viewLane, Request("open").i("sourceLength", out.data.size()).s("password", "user").bytes(),
                              { &view }, {}, { 0 })
                          .value("handleId")
                          .toLongLong();
        Sink frames;
        viewer.run(viewLane,
            Request("render").i("handleId", doc).ints("pageIndices", { 0 }).i("maxWidth", 400).i("maxHeight", 400)
                .b("hasSink", true).bytes(),
            {}, { &frames });
        std::vector<QByteArray> pages = splitFrames(frames.data);
        ASSERT_EQ(pages.size(), 1u);
        QVariantMap page = decodeAnswer(pages[0]);
        ASSERT_FALSE(page.contains("error")) << mode;
        // Noise, not a blank or failed image: neighbouring pixels differ a lot.
        QImage image = QImage::fromData(page.value("data").toByteArray()).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        // Counts the steps in red above 30 along row 50. At 400 pixels wide more than 40 of the
        // 399 neighbouring pairs must jump; a blank page gives 0.
        int jumps = 0;
        for (int x = 1; x < image.width(); ++x)
            jumps += std::abs(qRed(image.pixel(x, 50)) - qRed(image.pixel(x - 1, 50))) > 30;
        EXPECT_GT(jumps, image.width() / 10) << mode;
    }
}
