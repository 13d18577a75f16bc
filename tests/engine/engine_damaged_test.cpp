// Damaged and hostile files through the engine's steps: saves that must give
// back the same document or fail, pages without a MediaBox, and the time
// and memory budgets that stop decompression bombs.
#include <gtest/gtest.h>

#include "damaged_pdfs.h"
#include "edit_session.h"
#include "engine_harness.h"
#include "support/damaged_pdf_shapes.h"

#include <QImage>
#include <QRegularExpression>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <utility>

using namespace engine_test;

namespace {

int64_t open(Engine& engine, int64_t lane, Source& src, const char* op = "open")
{
    QVariantMap answer = engine.run(lane, Request(op).i("sourceLength", src.data.size()).bytes(), { &src }, {}, { 0 });
    EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    return answer.value("handleId").toLongLong();
}

// editorOpen + editorSave as the application sends them (keep encryption).
QVariantMap save(const QByteArray& pdf, Sink& sink, bool reduceImagesFirst = false)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    int64_t editor = open(engine, lane, src, "editorOpen");
    if (reduceImagesFirst) {
        QVariantMap reduced = engine.run(lane,
            Request("editorMutate").i("handleId", editor).s("editOp", "reduceImages").d("colorPpi", 120)
                .d("grayPpi", 120).d("monoPpi", 480).d("downsampleThreshold", 1.5).i("jpegQuality", 60)
                .b("allowLossy", true).i("minPixels", 16).d("minSavings", 0).s("chroma", "full").bytes());
        EXPECT_FALSE(reduced.contains("error")) << reduced.value("error").toString().toStdString();
    }
    return engine.run(lane,
        Request("editorSave").i("handleId", editor).i("saveMode", 0).b("compress", true).b("garbageCollect", true)
            .i("encryptMode", 0).bytes(),
        {}, { &sink });
}

struct Reopened {
    QVariantMap facts;
    QString firstText;
};

Reopened reopen(const QByteArray& pdf)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    Reopened r;
    r.facts = engine.run(lane, Request("open").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    r.firstText = engine
                      .run(lane,
                          Request("extract").i("handleId", r.facts.value("handleId").toLongLong()).s("format", "text")
                              .i("page", 0).bytes())
                      .value("text")
                      .toString()
                      .simplified();
    return r;
}

// The first frame of a render of page 0 at size x size pixels at most.
QVariantMap renderFirstPage(Engine& engine, int64_t lane, int64_t handle, int size)
{
    Sink frames;
    engine.run(lane,
        Request("render").i("handleId", handle).ints("pageIndices", { 0 }).i("maxWidth", size).i("maxHeight", size)
            .bytes(),
        {}, { &frames });
    return decodeAnswer(splitFrames(frames.data).at(0));
}

// Made on first use: a test pays only for the files it reads.
const DamagedPdf& damaged(const QString& name)
{
    static std::map<QString, DamagedPdf> made;
    auto found = made.find(name);
    if (found == made.end())
        found = made.emplace(name, DamagedPdf { name, damagedPdf(name) }).first;
    return found->second;
}

} // namespace

// MuPDF's collector recursed once per nesting level on the lane's stack.
TEST(EngineDamaged, ADeepReferenceChainSavesWithoutOverflowingTheStack)
{
    Sink sink;
    QVariantMap saved = save(deeplyNestedPdf(200000), sink);
    ASSERT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
    Reopened back = reopen(sink.data);
    EXPECT_EQ(back.facts.value("pageCount").toInt(), 1);
    EXPECT_EQ(back.firstText, "deep");
}

// Each file opened, saved and opened again has the same pages and text, or
// its save failed and wrote nothing.
TEST(EngineDamaged, SavesOfDamagedFilesGiveBackTheSameDocumentOrFail)
{
    for (const char* name : { "tree-missing-kids.pdf", "tree-kid-is-info.pdf", "object-cycle.pdf",
             "xref-bad-offsets.pdf", "truncated-80.pdf", "encrypted-owner-only.pdf", "encrypted-rc4-owner-only.pdf",
             "encrypt-past-size.pdf" }) {
        SCOPED_TRACE(name);
        const QByteArray& pdf = damaged(name).bytes;
        Reopened before = reopen(pdf);
        for (bool reduce : { false, true }) {
            Sink sink;
            QVariantMap saved = save(pdf, sink, reduce);
            if (saved.contains("error")) {
                EXPECT_TRUE(sink.data.isEmpty());
                continue;
            }
            Reopened after = reopen(sink.data);
            ASSERT_FALSE(after.facts.contains("error")) << after.facts.value("error").toString().toStdString();
            EXPECT_EQ(after.facts.value("pageCount"), before.facts.value("pageCount"));
            EXPECT_EQ(after.facts.value("isEncrypted"), before.facts.value("isEncrypted"));
            EXPECT_EQ(after.firstText, before.firstText);
        }
    }
}

// Compressing the image on the way out threw midway through the file.
TEST(EngineDamaged, AnImageWithShortDecodeParmsSavesAndKeepsItsLook)
{
    Sink sink;
    QVariantMap saved = save(hexImageWithShortParmsPdf(32), sink);
    ASSERT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { sink.data };
    int64_t handle = open(engine, lane, src);
    QImage image = QImage::fromData(renderFirstPage(engine, lane, handle, 50).value("data").toByteArray(), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(25, 25), qRgb(0x40, 0x40, 0x40));
}

TEST(EngineDamaged, APageWithoutAUsableMediaBoxIsUsLetter)
{
    for (const char* name : { "missing-mediabox.pdf", "degenerate-mediabox.pdf" }) {
        SCOPED_TRACE(name);
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { damaged(name).bytes };
        QVariantMap facts = engine.run(lane, Request("open").i("sourceLength", src.data.size()).bytes(), { &src }, {}, { 0 });
        QVariantMap page = facts.value("pages").toList().value(0).toMap();
        EXPECT_DOUBLE_EQ(page.value("width").toDouble(), 612);
        EXPECT_DOUBLE_EQ(page.value("height").toDouble(), 792);
        QVariantMap frame = renderFirstPage(engine, lane, facts.value("handleId").toLongLong(), 200);
        EXPECT_FALSE(frame.contains("error")) << frame.value("error").toString().toStdString();
        EXPECT_EQ(frame.value("height").toInt(), 200);
    }
}

// A page over its time or memory budget fails with a clear error; the lane
// goes on with the next document.
TEST(EngineDamaged, APageOverItsBudgetFailsClearlyAndTheLaneGoesOn)
{
    struct Case {
        const char* limit;
        const char* value;
        QByteArray pdf;
        QString error;
    };
    const Case cases[] = {
        {"ORVEL_ENGINE_PAGE_SECONDS", "1", contentBombPdf(1024), "the page took longer than 1 seconds to process"},
        // About 250 GiB of spaces: MuPDF skips white space without looking
        // at the job's cookie, so only the stream's own watch ends this one.
        {"ORVEL_ENGINE_PAGE_SECONDS", "1", nestedContentBombPdf(256), "the page took longer than 1 seconds to process"},
        {"ORVEL_ENGINE_LANE_MEMORY_MB", "64", pathBombPdf(128),
         "the document needs more than the engine's 64 MiB of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        LaneLimits limit(c.limit, c.value);
        Engine engine;
        int64_t lane = engine.spawn();
        Source bomb { c.pdf };
        int64_t handle = open(engine, lane, bomb);
        EXPECT_EQ(renderFirstPage(engine, lane, handle, 200).value("error").toString(), c.error);
        engine.run(lane, Request("docDispose").i("handleId", handle).bytes());

        Source good { makePdf({ "after the bomb" }) };
        int64_t next = open(engine, lane, good);
        QVariantMap after
            = engine.run(lane, Request("extract").i("handleId", next).s("format", "text").i("page", 0).bytes());
        EXPECT_EQ(after.value("text").toString().simplified(), "after the bomb");
    }
}

namespace {

// One page in the first of count Type 3 fonts, each of whose coloured
// glyph shows a glyph of the next; the last one's draws a square.
QByteArray type3ChainPdf(int count)
{
    QList<QByteArray> bodies{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /T 5 0 R >> >> /Contents 4 0 R >>",
        streamObject("", "BT /T 50 Tf 20 50 Td (a) Tj ET"),
    };
    for (int i = 0; i < count; ++i) {
        const int font = 5 + 2 * i;
        const QByteArray next =
            i + 1 < count ? " /Resources << /Font << /N " + QByteArray::number(font + 2) + " 0 R >> >>" : "";
        bodies << "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                  " /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Type /Encoding /Differences [97 /a] >>"
                  " /CharProcs << /a "
                + QByteArray::number(font + 1) + " 0 R >>" + next + " >>"
               << streamObject("", i + 1 < count ? "1000 0 d0 BT /N 1000 Tf (a) Tj ET" : "1000 0 d0 0 0 500 500 re f");
    }
    return orvel::testing::pdfFromObjects(bodies);
}

} // namespace

// Coloured Type 3 glyphs that draw glyphs of their own font (through
// another font here) nested until MuPDF's error stack overflowed, after a
// minute where each drew many: the page fails at once, saying it is broken,
// in a draw and in a read of its text. What MuPDF draws is not refused:
// shape glyphs in such a cycle (the glyph cache stops the font inside
// itself), a font that takes the page's resources, which list it, and a
// long chain of fonts.
TEST(EngineDamaged, Type3GlyphsThatNestWithoutEndFailThePageAtOnce)
{
    const QString cycle = "the page is broken: its Type 3 fonts draw their own glyphs inside them";
    const struct {
        const char* name;
        QByteArray pdf;
        QString error;
    } cases[] = {
        {"coloured glyphs drawing one another", orvel::testing::type3CyclePdf(), cycle},
        {"shape glyphs drawing one another", orvel::testing::type3CyclePdf(true, "1000 0 0 0 1000 1000 d1"), ""},
        {"a font in the page's resources", orvel::testing::type3CyclePdf(false), ""},
        {"a chain of 60 fonts", type3ChainPdf(60), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        int64_t lane = engine.spawn();
        Source src{c.pdf};
        int64_t handle = open(engine, lane, src);
        EXPECT_EQ(renderFirstPage(engine, lane, handle, 200).value("error").toString().toStdString(),
                  c.error.toStdString());
        QVariantMap text =
            engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", 0).bytes());
        EXPECT_EQ(text.value("error").toString().toStdString(), c.error.toStdString());
    }
}

// The page budget counts the lane's own processor time: a page that waits
// on its source longer than the budget still draws.
TEST(EngineDamaged, APageWaitingOnItsSourceIsWithinItsTimeBudget)
{
    LaneLimits seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    Engine engine;
    int64_t lane = engine.spawn();
    // The content lies between two unused streams of 2 MiB, far from what
    // the open read.
    const QByteArray padding(2 << 20, ' ');
    Source src { makePdfObjects({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>", streamObject("", padding),
        streamObject("", "10 10 m 200 200 l S"), streamObject("", padding) }) };
    int64_t handle = open(engine, lane, src);
    const int reads = src.reads;
    Sink frames;
    int64_t job = engine.submit(lane,
        Request("render").i("handleId", handle).ints("pageIndices", { 0 }).i("maxWidth", 100).i("maxHeight", 100)
            .bytes(),
        {}, { &frames });
    // The lane asks for the page's content; the answer comes late.
    engine.waitForCallback();
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    engine.wait(job);
    EXPECT_GT(src.reads, reads);
    QVariantMap frame = decodeAnswer(splitFrames(frames.data).at(0));
    EXPECT_FALSE(frame.contains("error")) << frame.value("error").toString().toStdString();
}

// A part whose last page is over its time says why once: the budget's own
// words, neither written into themselves nor under "does not draw". The
// check draws that page without laying out its text, but a page of text made
// to exhaust a reader still fails it within the budget.
TEST(EngineDamaged, AnExtractWhoseLastPageFailsSaysWhyOnce)
{
    LaneLimits seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    const std::pair<const char*, QByteArray> bombs[] = {
        { "content", contentBombPdf(1024) },
        { "text", textBombPdf(48) },
    };
    for (const auto& [name, pdf] : bombs) {
        SCOPED_TRACE(name);
        Engine engine;
        int64_t lane = engine.spawn();
        Source bomb { pdf };
        int64_t handle = open(engine, lane, bomb, "editorOpen");
        Sink sink;
        QVariantMap answer = engine.run(lane,
            Request("editorExtractPages").i("handleId", handle).ints("pages", { 0 }).bytes(), {}, { &sink });
        EXPECT_EQ(answer.value("error").toString(), "the page took longer than 1 seconds to process");
        EXPECT_TRUE(sink.data.isEmpty());
    }
}

// The budget's refusal reached the extract as MuPDF's "realloc (...)
// failed", which told the user nothing.
TEST(EngineDamaged, AnExtractOverTheMemoryBudgetSaysSo)
{
    LaneLimits memory("ORVEL_ENGINE_LANE_MEMORY_MB", "256");
    Engine engine;
    int64_t lane = engine.spawn();
    Source bomb { damaged("bomb-path.pdf").bytes };
    int64_t handle = open(engine, lane, bomb, "editorOpen");
    Sink sink;
    QVariantMap answer = engine.run(lane, Request("editorExtractPages").i("handleId", handle).ints("pages", { 0 }).bytes(),
        {}, { &sink });
    EXPECT_EQ(answer.value("error").toString(), "the document needs more than the engine's 256 MiB of memory");
    EXPECT_TRUE(sink.data.isEmpty());
}

TEST(EngineDamaged, TextOfAPageOverItsTimeBudgetFailsClearly)
{
    LaneLimits seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    Engine engine;
    int64_t lane = engine.spawn();
    Source bomb { contentBombPdf(1024) };
    int64_t handle = open(engine, lane, bomb);
    QVariantMap text = engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", 0).bytes());
    EXPECT_EQ(text.value("error").toString(), "the page took longer than 1 seconds to process");
}

namespace engine_damaged_test {
namespace {

// The error of opening pdf with op, or empty.
QString openError(const QByteArray& pdf, const char* op)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    return engine.run(lane, Request(op).i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 })
        .value("error")
        .toString();
}

Request& textWatermark(Request& r, const QString& text)
{
    return r.i("page", -1).s("text", text).d("opacity", 1).d("fontSize", 30).d("rotation", 0).d("r", 0).d("g", 0)
        .d("b", 0).i("layer", 0).i("posType", 2).i("columns", 1).i("rows", 1);
}

} // namespace
} // namespace engine_damaged_test

// MuPDF's collector copies an indirect /Length into the stream's dictionary;
// one naming its own stream made the dictionary hold itself, and the
// collector recursed until the stack ran out.
TEST(EngineDamaged, AStreamLengthThatNamesItsStreamNeverCrashesASave)
{
    const QByteArray reached = orvel::testing::selfLengthPdf(false);
    for (bool reduce : { false, true }) {
        Sink sink;
        QVariantMap saved = save(reached, sink, reduce);
        ASSERT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
        Reopened back = reopen(sink.data);
        EXPECT_EQ(back.facts.value("pageCount").toInt(), 1);
        EXPECT_EQ(back.firstText, "self length");
    }
    // As the page count it counts no pages.
    EXPECT_EQ(engine_damaged_test::openError(orvel::testing::selfLengthPdf(true), "editorOpen"), "this PDF has no pages");
}

// A plain save stopped at objects that do not parse; the ones nothing
// reaches are left out, the one only the information dictionary names is
// dropped by a collected save.
TEST(EngineDamaged, BrokenObjectsNoPageReachesDoNotStopASave)
{
    for (bool reduce : { false, true }) {
        Sink sink;
        QVariantMap saved = save(damaged("broken-objects-no-page-reaches.pdf").bytes, sink, reduce);
        ASSERT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
        Reopened back = reopen(sink.data);
        EXPECT_EQ(back.facts.value("pageCount").toInt(), 1);
        EXPECT_EQ(back.firstText, "tree");
    }
}

// MuPDF rebuilt the table when the save first read the font, and the rebuild
// dropped the turn and the stamp made before it.
TEST(EngineDamaged, EditsOfAFileRepairedLateReachTheOutput)
{
    const QByteArray pdf = orvel::testing::lazilyRepairedPdf();
    {
        EditSession editor(pdf);
        ASSERT_EQ(editor.run(editor.step("rotatePage").i("page", 0).i("degrees", 90)), "");
        inspectPdf(editor.save(), [](fz_context* ctx, pdf_document* doc) {
            EXPECT_EQ(pdf_count_pages(ctx, doc), 1);
            EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Rotate))), 90);
        });
    }
    {
        EditSession editor(pdf);
        Request r = editor.step("watermark");
        ASSERT_TRUE(editor.call(engine_damaged_test::textWatermark(r, "STAMPED")).isEmpty());
        Reopened back = reopen(editor.save());
        EXPECT_TRUE(back.firstText.contains("STAMPED")) << back.firstText.toStdString();
        EXPECT_TRUE(back.firstText.contains("lazy")) << back.firstText.toStdString();
    }
}

// A copy of pages reads only what it copies, so MuPDF rebuilt the table
// while the content was copied: the pages are copied again from the
// rebuilt table, and a later edit of the same editor reaches its output.
TEST(EngineDamaged, PagesCopiedOutOfAFileRepairedLateKeepTheirContent)
{
    EditSession editor(orvel::testing::lazilyRepairedPdf());
    Sink sink;
    QVariantMap copied =
        editor.call(Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", { 0, 0 }), {}, { &sink });
    ASSERT_TRUE(copied.isEmpty()) << copied.value("error").toString().toStdString();
    Reopened back = reopen(sink.data);
    EXPECT_EQ(back.facts.value("pageCount").toInt(), 2);
    EXPECT_EQ(back.firstText, "lazy");
    ASSERT_EQ(editor.run(editor.step("rotatePage").i("page", 0).i("degrees", 90)), "");
    Reopened turned = reopen(editor.save());
    EXPECT_EQ(turned.facts.value("pageCount").toInt(), 1);
    EXPECT_EQ(turned.firstText, "lazy");
    EXPECT_EQ(turned.facts.value("pages").toList().value(0).toMap().value("rotation").toInt(), 90);
}

TEST(EngineDamaged, AFileWithoutPagesSaysSo)
{
    for (const char* op : { "open", "editorOpen" })
        EXPECT_EQ(engine_damaged_test::openError(damaged("no-pages.pdf").bytes, op), "this PDF has no pages") << op;
}

// MuPDF shows a kid of the page tree that is no page (the information
// dictionary, a missing object) as a page of its own; the editor makes each
// a page, so the steps that refused the tree work on the pages shown.
TEST(EngineDamaged, KidsThatAreNoPagesBecomeThePagesTheReaderShows)
{
    for (const char* name : { "tree-kid-is-info.pdf", "tree-missing-kids.pdf" }) {
        SCOPED_TRACE(name);
        EditSession editor(damaged(name).bytes);
        ASSERT_EQ(editor.pageCount(), 3);
        ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
        Request r = editor.step("watermark");
        ASSERT_TRUE(editor.call(engine_damaged_test::textWatermark(r, "STAMPED")).isEmpty());
        inspectPdf(editor.save(), [](fz_context* ctx, pdf_document* doc) {
            ASSERT_EQ(pdf_count_pages(ctx, doc), 3);
            for (int i = 0; i < 3; ++i) {
                pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
                EXPECT_TRUE(pdf_name_eq(ctx, pdf_dict_get(ctx, page, PDF_NAME(Type)), PDF_NAME(Page))) << i;
                EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))), 90) << i;
            }
            // The information dictionary is still the document's, and no page.
            EXPECT_FALSE(pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info)), PDF_NAME(Type)));
        });
    }
    Engine engine;
    int64_t lane = engine.spawn();
    Source first { damaged("tree-kid-is-info.pdf").bytes };
    int64_t editor = open(engine, lane, first, "editorOpen");
    Source second { damaged("tree-missing-kids.pdf").bytes };
    QVariantMap merged = engine.run(lane,
        Request("editorMergeFrom").i("handleId", editor).i("sourceLength", second.data.size()).bytes(), { &second },
        {}, { 0 });
    EXPECT_FALSE(merged.contains("error")) << merged.value("error").toString().toStdString();
}

namespace {

// Each page's text as the engine extracts it from pdf opened with password.
QStringList pageTexts(const QByteArray& pdf, const QString& password = {})
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    QVariantMap facts = engine.run(lane, openRequest(pdf.size(), password), { &src }, {}, { 0 });
    QStringList texts;
    for (int i = 0; i < facts.value("pageCount").toInt(); ++i)
        texts << engine
                     .run(lane,
                         Request("extract").i("handleId", facts.value("handleId").toLongLong()).s("format", "text")
                             .i("page", i).bytes())
                     .value("text")
                     .toString()
                     .simplified();
    return texts;
}

// Each page's content as qpdf decodes it, a reader other than MuPDF.
QStringList decodedContents(const QByteArray& pdf, const char* password = "")
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile("saved", pdf.constData(), size_t(pdf.size()), password);
    QStringList contents;
    for (const QPDFObjectHandle& page : qpdf.getAllPages()) {
        QByteArray content;
        for (QPDFObjectHandle& stream : QPDFPageObjectHelper(page).getPageContents()) {
            std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            content += QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
        }
        contents << QString::fromLatin1(content);
    }
    return contents;
}

} // namespace

// The trailer names an encryption dictionary in an object past the
// cross-reference table, which MuPDF does not read: other readers rebuild the
// table, find it and decrypt the pages, and so does every open of the
// engine's. Every output then holds the pages' text: encrypted as the source
// was or with its new password, or plain and decoded.
TEST(EngineDamaged, AnEncryptionPastTheTableIsFoundAndThePagesDecrypted)
{
    const QByteArray& pdf = damaged("encrypt-past-size.pdf").bytes;
    const QStringList pages { "first page", "second page", "third page", "fourth page" };
    QVariantMap facts = openFacts(pdf);
    EXPECT_TRUE(facts.value("isEncrypted").toBool());
    EXPECT_EQ(pageTexts(pdf).join(" | ").toStdString(), pages.join(" | ").toStdString());

    struct Output {
        const char* name;
        QByteArray bytes;
        const char* password;
        bool encrypted;
        QStringList pages;
    };
    std::vector<Output> outputs;
    {
        EditSession editor(pdf);
        outputs.push_back({ "kept", editor.save(), "", true, pages });
        outputs.push_back({ "unlocked", editor.saveTo(saveRequest(editor.handle(), 1)), "", false, pages });
        outputs.push_back(
            { "protected", editor.saveTo(saveRequest(editor.handle(), 2, 4, "user", "owner")), "user", true, pages });
        Sink extracted;
        QVariantMap answer = editor.call(
            Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", { 2, 0 }), {}, { &extracted });
        EXPECT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        outputs.push_back({ "extracted", extracted.data, "", false, { pages[2], pages[0] } });
    }
    {
        EditSession editor(makePdf({ "cover" }));
        Source source { pdf };
        QVariantMap merged = editor.call(
            Request("editorMergeFrom").i("handleId", editor.handle()).i("sourceLength", pdf.size()), { &source });
        EXPECT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
        outputs.push_back({ "merged", editor.save(), "", false, QStringList { "cover" } + pages });
    }
    for (const Output& out : outputs) {
        SCOPED_TRACE(out.name);
        ASSERT_FALSE(out.bytes.isEmpty());
        QVariantMap back = openFacts(out.bytes, out.password);
        ASSERT_FALSE(back.contains("error")) << back.value("error").toString().toStdString();
        EXPECT_EQ(back.value("isEncrypted").toBool(), out.encrypted);
        EXPECT_EQ(pageTexts(out.bytes, out.password).join(" | ").toStdString(), out.pages.join(" | ").toStdString());
        const QStringList contents = decodedContents(out.bytes, out.password);
        ASSERT_EQ(contents.size(), out.pages.size());
        for (qsizetype i = 0; i < contents.size(); ++i)
            EXPECT_TRUE(contents[i].contains("(" + out.pages[i] + ")")) << i << ": " << contents[i].toStdString();
    }
}

// The same file without the object: the encryption is found nowhere, so the
// file opens as not encrypted, its content does not decode, and the stamp's
// object would take the dictionary's number, so that the output named it as
// its encryption; the name is forgotten instead. The stamp is drawn before
// the content that does not read, so it shows.
TEST(EngineDamaged, AnEncryptionFoundNowhereIsNotTakenByAStamp)
{
    const QByteArray& pdf = damaged("encrypt-past-size.pdf").bytes;
    const QByteArray missing = pdf.left(pdf.lastIndexOf("%%EOF") + 6);
    ASSERT_FALSE(openFacts(missing).value("isEncrypted").toBool());
    EditSession editor(missing);
    Request r = editor.step("watermark");
    ASSERT_TRUE(editor.call(engine_damaged_test::textWatermark(r, "STAMPED")).isEmpty());
    const QByteArray saved = editor.save();
    ASSERT_FALSE(saved.isEmpty());
    Reopened back = reopen(saved);
    EXPECT_EQ(back.facts.value("pageCount").toInt(), 4);
    EXPECT_FALSE(back.facts.value("isEncrypted").toBool());
    EXPECT_TRUE(back.firstText.contains("STAMPED")) << back.firstText.toStdString();
}

namespace {

// The fonts each page's content selects (Tf) that its resources do not hold
// under that very name, as "page: name", read by qpdf, which keeps names as
// written and reads past what MuPDF cannot parse, as poppler does. A font
// dictionary counts when it names its font (a Type 0 font's descendant too).
QStringList fontsOtherReadersMiss(const QByteArray& pdf, const char* password = "")
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile("saved", pdf.constData(), size_t(pdf.size()), password);
    QStringList missing;
    const std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        QPDFPageObjectHelper page(pages[i]);
        QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKey("/Font");
        QByteArray content;
        for (QPDFObjectHandle& stream : page.getPageContents()) {
            std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            content += QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())) + "\n";
        }
        int selected = 0;
        QRegularExpressionMatchIterator it = QRegularExpression("/(\\S+)\\s+[-\\d.]+\\s+Tf").globalMatch(QString::fromLatin1(content));
        while (it.hasNext()) {
            const std::string name = "/" + it.next().captured(1).toStdString();
            ++selected;
            QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
            if (!font.isDictionary() || !font.getKey("/BaseFont").isName())
                missing << QString("%1: %2").arg(i).arg(QString::fromStdString(name).left(20));
            else if (font.getKey("/Subtype").isNameAndEquals("/Type0")
                     && !font.getKey("/DescendantFonts").getArrayItem(0).getKey("/BaseFont").isName())
                missing << QString("%1: %2's descendant").arg(i).arg(QString::fromStdString(name).left(20));
        }
        if (selected == 0) missing << QString("%1: no font selected").arg(i);
    }
    return missing;
}

using Step = std::function<QByteArray(const QByteArray&)>;

// Every step that writes or copies pages of a file of two pages, by name.
std::vector<std::pair<const char*, Step>> everyStep()
{
    const auto turned = [](const QByteArray& pdf) {
        EditSession editor(pdf);
        EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 0).i("degrees", 90)), "");
        return editor.save();
    };
    const auto stamped = [](const QByteArray& pdf) {
        EditSession editor(pdf);
        Request r = editor.step("watermark");
        EXPECT_TRUE(editor.call(engine_damaged_test::textWatermark(r, "STAMPED")).isEmpty());
        return editor.save();
    };
    const auto copied = [](const std::vector<int>& pages) {
        return [pages](const QByteArray& pdf) {
            EditSession editor(pdf);
            Sink sink;
            QVariantMap answer =
                editor.call(Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", pages), {}, { &sink });
            EXPECT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
            return sink.data;
        };
    };
    const auto merged = [](const QByteArray& pdf) {
        EditSession editor(pdf);
        Source second { pdf };
        QVariantMap answer = editor.call(
            Request("editorMergeFrom").i("handleId", editor.handle()).i("sourceLength", pdf.size()), { &second });
        EXPECT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        return editor.save();
    };
    const auto protectedCopy = [](const QByteArray& pdf) {
        EditSession editor(pdf);
        return editor.saveTo(saveRequest(editor.handle(), 2, 4, "", "owner"));
    };
    const std::vector<std::pair<const char*, Step>> steps {
        { "save", [](const QByteArray& pdf) { Sink sink; save(pdf, sink); return sink.data; } },
        { "compress", [](const QByteArray& pdf) { Sink sink; save(pdf, sink, true); return sink.data; } },
        { "rotate", turned },
        { "watermark", stamped },
        { "split", copied({ 1 }) },
        { "extract", copied({ 0, 1 }) },
        { "merge", merged },
        { "protect", protectedCopy },
        { "unlock", [protectedCopy](const QByteArray& pdf) {
             EditSession editor(protectedCopy(pdf), "owner");
             return editor.saveTo(saveRequest(editor.handle(), 1));
         } },
    };
    return steps;
}

} // namespace

// MuPDF reads a font it cannot parse as null, and a save wrote null in its
// place; it cuts a resource name at 127 bytes, and a save wrote the cut key
// while the content named the whole one. Either way the page's text was
// gone for every other reader (MuPDF drew it in a font of its own). Every
// step that writes or copies the page keeps the font under the content's
// name: a mended Type 0 font keeps its descendant (which MuPDF could not
// parse either), and resources holding a number too long for MuPDF's lexer
// are mended as well (the lexer wrote such a number past its buffer).
TEST(EngineDamaged, FontsOtherReadersFindStayInEveryOutput)
{
    const auto steps = everyStep();
    for (const char* name : {"font-unparsable.pdf", "resource-name-long.pdf", "font-type0-unparsable.pdf",
                             "number-long-in-resources.pdf"}) {
        const QByteArray source = damaged(name).bytes;
        ASSERT_EQ(fontsOtherReadersMiss(source).join(", ").toStdString(), "") << name;
        for (const auto& [step, run] : steps) {
            const QByteArray out = run(source);
            ASSERT_FALSE(out.isEmpty()) << name << " " << step;
            EXPECT_EQ(fontsOtherReadersMiss(out, step == std::string("protect") ? "owner" : "").join(", ").toStdString(), "")
                << name << " " << step;
        }
    }
}

// An object an object stream holds as null (an annotation here) MuPDF
// refuses to read, while qpdf and poppler read null and MuPDF draws the
// page: no step refuses the file, and every output keeps both pages.
TEST(EngineDamaged, ANullObjectInAnObjectStreamRefusesNoStep)
{
    const QByteArray source = damaged("objstm-null-object.pdf").bytes;
    for (const auto& [step, run] : everyStep()) {
        const QByteArray out = run(source);
        ASSERT_FALSE(out.isEmpty()) << step;
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("saved", out.constData(), size_t(out.size()),
                               step == std::string("protect") ? "owner" : "");
        EXPECT_EQ(qpdf.getAllPages().size(),
                  step == std::string("split")       ? 1u
                      : step == std::string("merge") ? 4u
                                                     : 2u)
            << step;
        EXPECT_EQ(qpdf.getWarnings().size(), 0u) << step;
    }
}

// A font that qpdf cannot read either (it gives up on the object) is not
// written as null: the step fails and says why.
TEST(EngineDamaged, AFontNoReaderParsesFailsTheStepThatWouldDropIt)
{
    const QByteArray pdf = orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [4 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Font /Subtype /Type1 0 /BaseFont /Helvetica /W [ 1 2 " + QByteArray(") ").repeated(120) + ">>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
        streamObject("", "BT /F1 12 Tf 20 200 Td (lost) Tj ET"),
    });
    const QString expected = "object 3 of the document, which a page uses, cannot be read";
    Sink saved;
    EXPECT_EQ(save(pdf, saved).value("error").toString().toStdString(), expected.toStdString());
    EXPECT_TRUE(saved.data.isEmpty());
    EditSession editor(pdf);
    Sink copied;
    EXPECT_EQ(editor.call(Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", { 0 }), {}, { &copied })
                  .value("error")
                  .toString()
                  .toStdString(),
        expected.toStdString());
    EXPECT_TRUE(copied.data.isEmpty());
}
// MuPDF ends an ASCII layer at bad data with a warning, no error, and drops
// what it was decoding, so a decode in large pieces (the save's own, that of
// MuPDF's writer for ASCIIHexDecode, a page fit's) gave none of a short page
// while the content interpreter (a byte at a time) draws the text before
// the bad bytes. Every output keeps that text.
TEST(EngineDamaged, ContentWhoseAsciiLayerGoesBadPartWayKeepsItsText)
{
    for (const char* name : { "ascii-hex-bad-part-way.pdf", "ascii85-flate-bad-part-way.pdf" }) {
        SCOPED_TRACE(name);
        const QByteArray& pdf = damaged(name).bytes;
        const QString text = reopen(pdf).firstText;
        ASSERT_TRUE(text.contains("before the bad bytes")) << text.toStdString();
        std::vector<std::pair<const char*, QByteArray>> outputs;
        for (bool reduce : { false, true }) {
            Sink sink;
            QVariantMap saved = save(pdf, sink, reduce);
            EXPECT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
            outputs.emplace_back(reduce ? "save after reducing images" : "save", sink.data);
        }
        {
            EditSession editor(pdf);
            Sink sink;
            QVariantMap copied =
                editor.call(Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", { 0 }), {}, { &sink });
            EXPECT_TRUE(copied.isEmpty()) << copied.value("error").toString().toStdString();
            outputs.emplace_back("extract", sink.data);
        }
        {
            EditSession editor(pdf);
            EXPECT_EQ(editor.run(editor.step("fitPage").i("page", 0).d("width", 595).d("height", 842)), "");
            outputs.emplace_back("fit to a page size", editor.save());
        }
        {
            EditSession editor(pdf);
            Request r = editor.step("watermark");
            EXPECT_TRUE(editor.call(engine_damaged_test::textWatermark(r, "STAMPED")).isEmpty());
            outputs.emplace_back("watermark", editor.save());
        }
        // Other readers decode on into garbage and stop the page there: the
        // stamp is drawn before the stream that goes bad.
        inspectPdf(outputs.back().second, [](fz_context* ctx, pdf_document* doc) {
            pdf_obj* contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Contents));
            QByteArray before;
            for (int i = 0; i < pdf_array_len(ctx, contents); ++i) {
                pdf_obj* part = pdf_array_get(ctx, contents, i);
                pdf_obj* filter = pdf_dict_get(ctx, part, PDF_NAME(Filter));
                if (pdf_is_array(ctx, filter)) filter = pdf_array_get(ctx, filter, 0);
                if (pdf_name_eq(ctx, filter, PDF_NAME(ASCII85Decode)) || pdf_name_eq(ctx, filter, PDF_NAME(AHx))) break;
                fz_buffer* data = pdf_load_stream(ctx, part);
                before += QByteArray(reinterpret_cast<const char*>(data->data), qsizetype(data->len));
                fz_drop_buffer(ctx, data);
            }
            EXPECT_TRUE(before.contains(" Do ")) << before.toStdString();
        });
        for (const auto& [step, output] : outputs) {
            const QString back = reopen(output).firstText;
            EXPECT_TRUE(back.contains(text)) << step << ": " << back.toStdString();
        }
    }
}

// MuPDF reads the number of pages from the root's /Count and finds each page
// by the counts of the nodes above it: ten billion read as 1,410,065,408, the
// open made room for that many pages and failed for memory, and the count-only
// open reported it. The pages the tree holds are what every open counts, and a
// merge and save give a tree whose counts are right.
TEST(EngineDamaged, APageTreeCountsThePagesItHoldsWhateverItDeclares)
{
    for (const char* name : { "tree-count-ten-billion.pdf", "tree-count-too-high.pdf" }) {
        SCOPED_TRACE(name);
        const QByteArray& pdf = damaged(name).bytes;
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { pdf };
        QVariantMap counted = engine.run(lane, Request("open").i("sourceLength", pdf.size()).i("pageFacts", 0).bytes(),
            { &src }, {}, { 0 });
        EXPECT_EQ(counted.value("pageCount").toLongLong(), 2) << counted.value("error").toString().toStdString();
        Reopened full = reopen(pdf);
        EXPECT_EQ(full.facts.value("pageCount").toLongLong(), 2)
            << full.facts.value("error").toString().toStdString();
        EXPECT_EQ(full.facts.value("pages").toList().size(), 2);

        EditSession editor(pdf);
        EXPECT_EQ(editor.pageCount(), 2);
        Source again { pdf };
        QVariantMap merged = editor.call(
            Request("editorMergeFrom").i("handleId", editor.handle()).i("sourceLength", pdf.size()).i("copies", 2),
            { &again });
        ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
        EXPECT_EQ(editor.pageCount(), 6);
        inspectPdf(editor.save(), [](fz_context* ctx, pdf_document* doc) {
            EXPECT_EQ(pdf_to_int64(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages/Count")), 6);
            EXPECT_EQ(pdf_count_pages(ctx, doc), 6);
            for (int i = 0; i < 6; ++i) EXPECT_TRUE(pdf_lookup_page_obj(ctx, doc, i)) << i;
        });
    }
    // Such a count over a tree with a loop is refused as damaged, by the
    // count-only open too.
    const QByteArray looped = orvel::testing::pdfFromObjects({ "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 10000000000 /Kids [3 0 R 4 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R] >>" });
    for (int facts : { 0, 1 }) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { looped };
        QVariantMap answer = engine.run(lane,
            Request("open").i("sourceLength", looped.size()).i("pageFacts", facts).bytes(), { &src }, {}, { 0 });
        EXPECT_EQ(answer.value("error").toString(), "the page tree declares more pages than the file holds") << facts;
    }
}

// An open that defers the page facts answers the count and the first page's
// facts without walking every page object; docPageFacts then answers what a
// full open does, with a looped tree checked and mended first, so the pages
// past the loop read as the full open's.
TEST(EngineDamaged, DeferredPageFactsAnswerWhatTheFullOpenDoes)
{
    const QByteArray nested = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 6 0 R] /MediaBox [0 0 100 100] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [4 0 R 5 0 R] /Rotate 270 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 300] /CropBox [10 10 110 210] >>",
        "<< /Type /Page /Parent 3 0 R /Rotate -90 >>",
        "<< /Type /Page /Parent 2 0 R >>",
    });
    const struct {
        const char* name;
        QByteArray pdf;
        const char* lastText;
    } cases[] = {
        {"nested", nested, ""},
        {"looped", orvel::testing::loopedPageTreePdf(false), "tree"},
        {"looped deep", orvel::testing::loopedPageTreePdf(true), "deepest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        int64_t lane = engine.spawn();
        Source whole{c.pdf};
        const QVariantMap full = engine.run(lane, openRequest(c.pdf.size()), {&whole}, {}, {0});
        ASSERT_FALSE(full.contains("error")) << full.value("error").toString().toStdString();
        EXPECT_FALSE(full.value("pageFactsDeferred").toBool());

        Source src{c.pdf};
        const QVariantMap opened = engine.run(
            lane, Request("open").i("sourceLength", c.pdf.size()).b("deferPageFacts", true).bytes(), {&src}, {}, {0});
        ASSERT_FALSE(opened.contains("error")) << opened.value("error").toString().toStdString();
        EXPECT_TRUE(opened.value("pageFactsDeferred").toBool());
        EXPECT_EQ(opened.value("pages").toList(), full.value("pages").toList().mid(0, 1));
        EXPECT_EQ(opened.value("title"), full.value("title"));

        const int64_t handle = opened.value("handleId").toLongLong();
        const QVariantMap facts = engine.run(lane, Request("docPageFacts").i("handleId", handle).bytes());
        ASSERT_FALSE(facts.contains("error")) << facts.value("error").toString().toStdString();
        EXPECT_EQ(facts.value("pageCount"), full.value("pageCount"));
        EXPECT_EQ(facts.value("pages").toList(), full.value("pages").toList());
        const int last = int(full.value("pageCount").toLongLong()) - 1;
        const QVariantMap text =
            engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", last).bytes());
        EXPECT_TRUE(text.value("text").toString().contains(c.lastText)) << text.value("error").toString().toStdString();
        // Asked again, the facts stay.
        EXPECT_EQ(engine.run(lane, Request("docPageFacts").i("handleId", handle).bytes()).value("pages"),
                  facts.value("pages"));
    }
}
