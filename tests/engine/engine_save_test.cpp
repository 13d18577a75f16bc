// Saves of files that keep their objects in object streams: the output
// packs them again (so it does not grow), keeps the page count and text, and
// keeps encryption exactly as asked. Inputs are packed with the qpdf library.
#include "damaged_pdfs.h"
#include "edit_session.h"
#include "engine_harness.h"
#include "support/field_font_pdf.h"
#include "support/pdf_file.h"

#include <QFile>
#include <QImage>
#include <QTransform>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

using namespace engine_test;

namespace {

// One page of text with many link annotations, each its own object.
QByteArray linkPdf(int links)
{
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    bodies.push_back("<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    QByteArray annots;
    for (int i = 0; i < links; ++i) annots += QByteArray::number(6 + i) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                     "/Contents 4 0 R /Annots ["
        + annots + "] >>");
    bodies.push_back(streamObject("", "BT /F1 14 Tf 72 720 Td (Links everywhere) Tj ET"));
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < links; ++i) {
        int x = (i % 50) * 11, y = (i / 50) * 11 % 700;
        bodies.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" + QByteArray::number(x) + " "
            + QByteArray::number(y) + " " + QByteArray::number(x + 10) + " " + QByteArray::number(y + 10)
            + "] /A << /S /URI /URI (https://example.invalid/" + QByteArray::number(i) + ") >> >>");
    }
    return makePdfObjects(bodies);
}

// A page of a few bytes of content that draws a form, which draws the next
// form ten times, depth forms deep: 10 to the power depth - 1 fills.
QByteArray formBombPdf(int depth)
{
    std::vector<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X 4 0 R >> >> /Contents "
            + QByteArray::number(4 + depth) + " 0 R >>",
    };
    for (int i = 0; i < depth; ++i) {
        const bool last = i + 1 == depth;
        QByteArray dict = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
        if (!last) dict += " /Resources << /XObject << /X " + QByteArray::number(5 + i) + " 0 R >> >>";
        bodies.push_back(streamObject(dict, last ? QByteArray("0 0 1 1 re f") : QByteArray("/X Do ").repeated(10)));
    }
    bodies.push_back(streamObject("", "/X Do"));
    return makePdfObjects(bodies);
}

QByteArray packed(const QByteArray& pdf)
{
    QPDF q;
    q.processMemoryFile("input", pdf.constData(), size_t(pdf.size()));
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_generate);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// pdf turned by qpdf itself as `qpdf --rotate` does: every page by quarter,
// and the page at index extra by extraTurn more.
QByteArray qpdfTurned(const QByteArray& pdf, int quarter, int extra, int extraTurn)
{
    QPDF q;
    q.processMemoryFile("input", pdf.constData(), size_t(pdf.size()));
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i].rotatePage(quarter + (int(i) == extra ? extraTurn : 0), true);
    }
    QPDFWriter w(q);
    w.setOutputMemory();
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// A small book: pages that share a font, a footer form and a JPEG, each
// with a link to the next page; every other content stream hex-encoded
// (qpdf stores those Flate-compressed); the page tree gives every page a
// quarter turn except page 6, which has its own three quarters.
QByteArray bookPdf(int pages)
{
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(6 + 3 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Rotate 90 /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    bodies.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
        "BT /F1 10 Tf 72 40 Td (Footer of the book) Tj ET"));
    bodies.push_back(streamObject(
        "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
        makeJpeg(8, 8)));
    for (int i = 0; i < pages; ++i) {
        const int page = 6 + 3 * i;
        const QByteArray next = QByteArray::number(6 + 3 * ((i + 1) % pages));
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + QByteArray(i == 5 ? " /Rotate 270" : "")
            + " /Resources << /Font << /F1 3 0 R >> /XObject << /Fm 4 0 R /Im 5 0 R >> >> /Contents "
            + QByteArray::number(page + 1) + " 0 R /Annots [" + QByteArray::number(page + 2) + " 0 R] >>");
        const QByteArray content = "BT /F1 14 Tf 72 720 Td (Page " + QByteArray::number(i + 1)
            + " of the book) Tj ET /Fm Do q 20 0 0 20 72 600 cm /Im Do Q";
        bodies.push_back(i % 2 ? streamObject("/Filter /ASCIIHexDecode", content.toHex() + ">")
                               : streamObject("", content));
        bodies.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [72 700 300 740] /Dest [" + next
            + " 0 R /Fit] >>");
    }
    return makePdfObjects(bodies);
}

struct Saved {
    QByteArray pdf;
    QVariantMap answer;
};

// The image reduction of a compression, which makes the next save deep.
QByteArray reduceRequest(int64_t editor)
{
    return Request("editorMutate")
        .i("handleId", editor)
        .s("editOp", "reduceImages")
        .d("colorPpi", 120)
        .d("grayPpi", 120)
        .d("monoPpi", 480)
        .d("downsampleThreshold", 1.5)
        .i("jpegQuality", 55)
        .b("allowLossy", true)
        .b("convertCmykToRgb", false)
        .i("minPixels", 16)
        .d("minSavings", 0)
        .s("chroma", "full")
        .b("recompressJpeg", true)
        .bytes();
}

Saved save(const QByteArray& pdf, bool reduce, int mode, const QString& user = {}, const QString& owner = {})
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    QVariantMap opened
        = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    int64_t editor = opened.value("handleId").toLongLong();
    if (reduce)
        engine.run(lane, reduceRequest(editor));
    Saved s;
    Sink out;
    s.answer = engine.run(lane,
        Request("editorSave").i("handleId", editor).i("saveMode", 0).b("compress", true).b("garbageCollect", true)
            .i("encryptMode", mode).i("encryptAlgo", mode == 2 ? 4 : 0).s("encryptUserPw", user)
            .s("encryptOwnerPw", owner).i("encryptPermissions", -4).bytes(),
        {}, { &out });
    s.pdf = out.data;
    return s;
}

} // namespace

// A compressing save subsets the page's whole font, but keeps it whole when
// a form field types in it, and says so in its answer; a save that does not
// compress subsets nothing and says nothing.
TEST(EngineSave, ACompressingSaveSaysWhenAFormsFontStaysWhole)
{
    const QByteArray form = orvel::testing::fieldFontPdf(true), plain = orvel::testing::fieldFontPdf(false);
    if (form.isEmpty())
        GTEST_SKIP() << orvel::testing::fieldFontPath() << " is not installed (tools/setup)";
    struct Case {
        const char* name;
        const QByteArray& pdf;
        bool reduce;
        QStringList warnings;
    };
    const Case cases[] = {
        {"form, compressed", form, true, {"form_fonts_kept"}},
        {"no form, compressed", plain, true, {}},
        {"form, saved", form, false, {}},
    };
    qint64 kept = 0, subset = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Saved s = save(c.pdf, c.reduce, 0);
        ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
        EXPECT_EQ(s.answer.value("warnings").toStringList(), c.warnings);
        EXPECT_EQ(s.answer.contains("warnings"), !c.warnings.isEmpty());
        EXPECT_TRUE(pageText(s.pdf).contains("Your name, please"));
        if (c.reduce)
            (c.warnings.isEmpty() ? subset : kept) = s.pdf.size();
    }
    // The whole program deflated, against a few dozen glyphs.
    EXPECT_GT(kept, 200 * 1024);
    EXPECT_LT(subset * 10, kept) << subset << " against " << kept;
}

namespace {

// Page 1 drawn through a lane, as an image.
QImage firstPage(const QByteArray& pdf)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src{pdf};
    const QVariantMap facts = engine.run(lane, Request("open").i("sourceLength", pdf.size()).bytes(), {&src}, {}, {0});
    Sink frames;
    engine.run(lane,
               Request("render")
                   .i("handleId", facts.value("handleId").toLongLong())
                   .ints("pageIndices", {0})
                   .i("maxWidth", 200)
                   .i("maxHeight", 200)
                   .b("hasSink", true)
                   .bytes(),
               {}, {&frames});
    const std::vector<QByteArray> pages = splitFrames(frames.data);
    if (pages.empty())
        return {};
    return QImage::fromData(decodeAnswer(pages[0]).value("data").toByteArray()).convertToFormat(QImage::Format_RGB32);
}

// A page, a form it draws and the catalog, each with an illustration
// program's private data under /PieceInfo (300 KB of it on the page).
QByteArray pieceInfoPdf()
{
    QByteArray privateData;
    uint32_t state = 7u;
    for (int i = 0; i < 300 * 1024; ++i) {
        state = state * 1664525u + 1013904223u;
        privateData.append(char(state >> 24));
    }
    const QByteArray piece = " /PieceInfo << /Illustrator << /LastModified (D:20240101) /Private 6 0 R >> >> "
                             "/LastModified (D:20240101)";
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R" + piece + " >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Fm0 5 0 R "
        ">> >>"
            + piece + " >>",
        streamObject("", "0 0 1 rg 10 10 80 80 re f /Fm0 Do"),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200]" + piece, "1 0 0 rg 100 100 50 50 re f"),
        "<< /AIPrivateData1 7 0 R /NumBlock 1 >>",
        streamObject("", privateData),
    });
}

} // namespace

// Every compression leaves the page-piece private data out, of the page,
// the form and the catalog, and says so; a save that does not compress
// keeps it. The page looks as it did.
TEST(EngineSave, ACompressingSaveLeavesOutPrivateApplicationData)
{
    const QByteArray input = pieceInfoPdf();
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "compressed" : "saved");
        const Saved s = save(input, reduce, 0);
        ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
        EXPECT_EQ(s.pdf.contains("PieceInfo"), !reduce);
        EXPECT_EQ(s.answer.value("warnings").toStringList(),
                  reduce ? QStringList{"private_data_dropped"} : QStringList{});
        if (reduce) {
            EXPECT_LT(s.pdf.size(), 10 * 1024) << s.pdf.size();
            const QImage before = firstPage(input);
            ASSERT_FALSE(before.isNull());
            EXPECT_EQ(firstPage(s.pdf), before);
        } else {
            EXPECT_GT(s.pdf.size(), 300 * 1024);
        }
    }
}

TEST(EngineSave, ObjectStreamInputDoesNotGrow)
{
    QByteArray input = packed(linkPdf(3000));
    ASSERT_TRUE(input.contains("/ObjStm"));
    for (bool reduce : { false, true }) {
        SCOPED_TRACE(reduce ? "compressing save" : "plain save");
        Saved s = save(input, reduce, 0);
        ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
        EXPECT_TRUE(s.pdf.contains("/ObjStm"));
        EXPECT_LE(s.pdf.size(), input.size() * 11 / 10) << input.size() << " -> " << s.pdf.size();
        EXPECT_EQ(openFacts(s.pdf).value("pageCount").toInt(), 1);
    }
}

// Packed in the lane, the output is read by qpdf without a single warning:
// each object where the cross-reference stream says, each stream whole. The
// links make more object streams than are deflated at once.
TEST(EngineSave, APackedOutputReadsInQpdfWithoutWarnings)
{
    struct Case {
        const char* name;
        QByteArray input;
        int pages;
        qsizetype streams; // at least
    };
    const Case cases[] = {
        { "a book", packed(bookPdf(12)), 12, 1 },
        { "a page of 2,500 links", packed(linkPdf(2500)), 1, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saved s = save(c.input, false, 0);
        ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
        EXPECT_TRUE(s.pdf.contains("/Type/XRef"));
        EXPECT_FALSE(s.pdf.contains("\nxref\n"));
        EXPECT_GE(s.pdf.count("/Type/ObjStm"), c.streams);
        EXPECT_LE(s.pdf.size(), c.input.size());
        QPDF q;
        q.setAttemptRecovery(false);
        q.processMemoryFile("saved", s.pdf.constData(), size_t(s.pdf.size()));
        QPDFWriter w(q);
        w.setOutputMemory();
        w.setDecodeLevel(qpdf_dl_generalized);
        w.setRecompressFlate(true);
        w.write();
        EXPECT_FALSE(q.anyWarnings());
        QPDF given;
        given.processMemoryFile("input", c.input.constData(), size_t(c.input.size()));
        std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(q).getAllPages();
        std::vector<QPDFPageObjectHelper> before = QPDFPageDocumentHelper(given).getAllPages();
        ASSERT_EQ(all.size(), size_t(c.pages));
        ASSERT_EQ(before.size(), size_t(c.pages));
        for (int i = 0; i < c.pages; ++i) {
            EXPECT_EQ(pageText(s.pdf, i), pageText(c.input, i)) << "page " << i + 1;
            EXPECT_EQ(all[size_t(i)].getAnnotations().size(), before[size_t(i)].getAnnotations().size()) << "page " << i + 1;
        }
    }
}

// A stream spelled out in ASCII over its compression is stored without
// that layer, its compressed bytes kept; one that is only spelled out is
// compressed instead. The pages read as before.
TEST(EngineSave, AnAsciiLayerIsDroppedAndThePagesReadTheSame)
{
    const QByteArray first = "BT /F1 14 Tf 72 720 Td (Spelled out over Flate) Tj ET";
    const QByteArray second = "BT /F1 14 Tf 72 720 Td (Spelled out in hex) Tj ET";
    const QByteArray input = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 6 0 R >>",
        streamObject("/Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null null]", ascii85(qCompress(first).mid(4))),
        streamObject("/Filter /AHx", second.toHex() + ">"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    Saved s = save(input, false, 0);
    ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
    for (const char* gone : { "ASCII85Decode", "AHx", "ASCIIHexDecode" }) EXPECT_FALSE(s.pdf.contains(gone)) << gone;
    EXPECT_TRUE(s.pdf.contains(qCompress(first).mid(4))) << "the compressed bytes under the layer are kept";
    EXPECT_EQ(pageText(s.pdf, 0), pageText(input, 0));
    EXPECT_EQ(pageText(s.pdf, 1), pageText(input, 1));
    EXPECT_TRUE(pageText(s.pdf, 0).contains("Spelled out over Flate"));
}

namespace {

// Whether the library of qpdf's passes is mapped into this process.
bool passesLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("liborvel_pdf_repack.so");
}

// In a process of its own: a document opened and drawn leaves qpdf's passes
// unloaded, and a compressing save loads them and packs its output. Exits 0
// when it goes so, else with the step that did not.
[[noreturn]] void passesLoadForTheFirstSave()
{
    const QByteArray input = linkPdf(400);
    {
        Engine engine;
        const int64_t lane = engine.spawn();
        Source source{input};
        const QVariantMap facts = engine.run(lane, openRequest(input.size()), {&source}, {}, {0});
        Sink sink;
        Request render("render");
        render.i("handleId", facts.value("handleId").toLongLong())
            .ints("pageIndices", {0})
            .i("maxWidth", 200)
            .i("maxHeight", 200)
            .b("hasSink", true);
        engine.run(lane, render.bytes(), {}, {&sink});
        if (facts.value("pageCount").toInt() != 1 || sink.data.isEmpty())
            std::_Exit(1);
    }
    if (passesLoaded())
        std::_Exit(2);
    const Saved s = save(input, true, 0);
    std::_Exit(!passesLoaded() ? 3 : !s.pdf.contains("/ObjStm") ? 4 : 0);
}

} // namespace

// Opening and drawing never need qpdf, nor GnuTLS and libcrypto, which it
// brings and which bind thousands of symbols at load; an editor's save
// loads them.
TEST(EngineSaveDeathTest, QpdfsPassesLoadForTheFirstSaveOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(passesLoadForTheFirstSave(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineSave, CompressingSaveWritesObjectStreamsAndKeepsEncryption)
{
    QByteArray input = linkPdf(400);
    struct Case {
        const char* name;
        QString user, owner, opensWith;
    };
    const Case cases[] = {
        { "owner only", "", "owner-pw", "" },
        { "user and owner", "user-pw", "owner-pw", "user-pw" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saved s = save(input, true, 2, c.user, c.owner);
        ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
        EXPECT_TRUE(s.pdf.contains("/ObjStm"));
        EXPECT_LT(s.pdf.size(), input.size());
        EXPECT_TRUE(s.pdf.contains("/Encrypt"));
        QVariantMap opened = openFacts(s.pdf, c.opensWith);
        EXPECT_EQ(opened.value("pageCount").toInt(), 1) << opened.value("error").toString().toStdString();
        if (!c.user.isEmpty()) {
            EXPECT_NE(openFacts(s.pdf, "").value("pageCount").toInt(), 1);
        }
    }
}

TEST(EngineSave, RotatingAnObjectStreamFileKeepsEveryPagesTextAndTurn)
{
    const int pages = 8;
    for (bool encrypted : { false, true }) {
        SCOPED_TRACE(encrypted ? "owner password" : "not encrypted");
        const QByteArray book = bookPdf(pages);
        const QByteArray input = packed(encrypted ? encryptPdf(book, 4, "", "owner-pw", -4) : book);
        ASSERT_TRUE(input.contains("/ObjStm"));
        EditSession editor(input);
        ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
        ASSERT_EQ(editor.run(editor.step("rotatePage").i("page", 2).i("degrees", 180)), "");
        const QByteArray out = editor.save();
        ASSERT_FALSE(out.isEmpty());
        EXPECT_TRUE(out.contains("/ObjStm"));
        EXPECT_LE(out.size(), input.size() * 11 / 10) << input.size() << " -> " << out.size();
        const QByteArray theirs = qpdfTurned(input, 90, 2, 180);
        EXPECT_LE(out.size(), theirs.size()) << "qpdf's own turn: " << theirs.size();
        EXPECT_EQ(out.contains("/Encrypt"), encrypted);
        const QVariantList facts = openFacts(out).value("pages").toList();
        ASSERT_EQ(facts.size(), pages);
        for (int i = 0; i < pages; ++i) {
            const int turn = ((i == 5 ? 270 : 90) + 90 + (i == 2 ? 180 : 0)) % 360;
            EXPECT_EQ(facts[i].toMap().value("rotation").toLongLong(), turn) << "page " << i + 1;
            const QString text = pageText(out, i);
            EXPECT_TRUE(text.contains(QString("Page %1 of the book").arg(i + 1))) << text.toStdString();
            EXPECT_TRUE(text.contains("Footer of the book")) << text.toStdString();
            EXPECT_EQ(text, pageText(input, i));
        }
    }
}

// Pages that each show one raw RGB image of 2.25 MiB: noise, which deflate
// cannot shorten, and three kinds that it can: noise whose rows come in
// pairs (only deflate's repeats shorten it), noise over a flat lower half,
// and noise of sixteen values (only its codes shorten it).
std::vector<QByteArray> rawImages()
{
    const int width = 1024, height = 768, row = width * 3;
    uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return char(state >> 24);
    };
    std::vector<QByteArray> images(4, QByteArray(row * height, Qt::Uninitialized));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < row; ++x) {
            const int at = y * row + x;
            images[0][at] = next();
            images[1][at] = y % 2 ? images[1][at - row] : next();
            images[2][at] = y < height / 2 ? next() : char(0x80);
            images[3][at] = char(next() & 0x0f);
        }
    }
    return images;
}

QByteArray rawImagesPdf(const std::vector<QByteArray>& images)
{
    const int pages = int(images.size());
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 3 * i;
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 "
                         + QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1)
                         + " 0 R >>");
        bodies.push_back(streamObject("", "q 512 0 0 384 50 200 cm /Im1 Do Q"));
        bodies.push_back(streamObject(
            "/Type /XObject /Subtype /Image /Width 1024 /Height 768 /ColorSpace /DeviceRGB /BitsPerComponent 8",
            images[size_t(i)]));
    }
    return makePdfObjects(bodies);
}

// pdf with its objects in object streams and every stream as it is, and
// encrypted for an owner when asked.
QByteArray packedAsItIs(const QByteArray& pdf, bool encrypt)
{
    QPDF q;
    q.processMemoryFile("input", pdf.constData(), size_t(pdf.size()));
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_generate);
    w.setCompressStreams(false);
    if (encrypt)
        w.setR6EncryptionParameters("", "owner-pw", true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QByteArray bytesOf(const std::shared_ptr<Buffer>& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// A turned save does not deflate a raw stream that deflate cannot shorten,
// and still deflates one that it can, whichever way it saves: qpdf's
// rewrite of an encrypted file with object streams keeps the stream as it
// was, byte for byte; MuPDF's write (also packed in the lane afterwards),
// which deflates every raw stream it compresses, gets it in Flate's stored
// blocks, the data with a few bytes per 64 KiB.
TEST(EngineSave, ATurnDoesNotDeflateADenseRawImageAndDeflatesTheOthers)
{
    const std::vector<QByteArray> images = rawImages();
    const QByteArray pdf = rawImagesPdf(images);
    struct Case {
        const char* name;
        QByteArray input;
        bool keptRaw;
    };
    const Case cases[] = {
        {"a cross-reference table", pdf, false},
        {"object streams", packedAsItIs(pdf, false), false},
        {"object streams, encrypted", packedAsItIs(pdf, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession editor(c.input);
        ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
        const QByteArray out = editor.save();
        ASSERT_FALSE(out.isEmpty());
        EXPECT_LT(out.size(), c.input.size());
        QPDF q;
        q.processMemoryFile("saved", out.constData(), size_t(out.size()));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
        ASSERT_EQ(pages.size(), images.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            QPDFPageObjectHelper page = pages[i];
            EXPECT_EQ(page.getAttribute("/Rotate", false).getIntValue(), 90);
            QPDFObjectHandle image = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im1");
            ASSERT_TRUE(image.isStream());
            QPDFObjectHandle filter = image.getDict().getKey("/Filter");
            const size_t stored = image.getRawStreamData()->getSize();
            if (i == 0 && c.keptRaw) {
                EXPECT_TRUE(filter.isNull()) << filter.unparse();
                EXPECT_EQ(bytesOf(image.getRawStreamData()), images[i]);
            } else if (i == 0) {
                // A deflate finds nothing either, but writes a block header
                // every 16 KiB or so.
                EXPECT_EQ(filter.unparse(), "/FlateDecode");
                EXPECT_LE(stored, size_t(images[i].size()) + size_t(images[i].size()) / 8192);
                EXPECT_EQ(bytesOf(image.getStreamData(qpdf_dl_generalized)), images[i]);
            } else {
                EXPECT_EQ(filter.unparse(), "/FlateDecode");
                EXPECT_LT(stored, size_t(images[i].size()) * 9 / 10);
                EXPECT_EQ(bytesOf(image.getStreamData(qpdf_dl_generalized)), images[i]);
            }
        }
    }
}

namespace {

// What a file turned by qpdf's rewrite refers to with a generation its
// object does not have: MuPDF finds the object by its number alone, qpdf
// finds nothing there, so its rewrite stores the page otherwise.
struct OtherGeneration {
    bool filter = false; // the image's /Filter
    bool parms = false; // its /DecodeParms (its rows' predictor)
    bool image = false; // the page's reference to the image
};

// A page of four coloured quadrants, a 400 x 400 image whose rows carry
// PNG predictor tags, its Flate data stored (too long for qpdf's own reads
// of the turn), the dictionaries in an object stream, and more than 64 MB
// of data no page reaches, which makes a turn of it qpdf's rewrite.
QByteArray largeQuadrantsPdf(const OtherGeneration& other)
{
    const int side = 400;
    QByteArray rows;
    for (int y = 0; y < side; ++y) {
        rows += char(0); // predictor tag: none
        for (int x = 0; x < side; ++x) {
            const bool right = x >= side / 2, low = y >= side / 2;
            const QByteArray rgb = !low ? (right ? QByteArray("\xff\x00\x00", 3) : QByteArray("\x00\xc0\x00", 3))
                                        : (right ? QByteArray("\x00\x00\xff", 3) : QByteArray("\xff\xff\x00", 3));
            rows += rgb;
        }
    }
    const QByteArray image = qCompress(rows, 0).mid(4);
    const auto ref = [](int number, bool otherGeneration) {
        return QByteArray::number(number) + (otherGeneration ? " 1 R" : " 0 R");
    };
    const QByteArray content = "q 200 0 0 200 0 0 cm /Im1 Do Q";
    // Objects 1, 2, 3, 6 and 7 go into object stream 9; 10 is the
    // cross-reference stream.
    const std::vector<std::pair<int, QByteArray>> packed = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 " + ref(5, other.image)
             + " >> >> /Contents 4 0 R >>"},
        {6, "/FlateDecode"},
        {7, "<< /Predictor 15 /Colors 3 /Columns " + QByteArray::number(side) + " /BitsPerComponent 8 >>"},
    };
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, qsizetype> offsets;
    const auto object = [&](int number, const QByteArray& body) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object(5,
           "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
               + QByteArray::number(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
               + ref(6, other.filter) + " /DecodeParms " + ref(7, other.parms) + " /Length "
               + QByteArray::number(image.size()) + " >>\nstream\n" + image + "\nendstream");
    const QByteArray unseen((66 << 20), '\0');
    object(8, "<< /Length " + QByteArray::number(unseen.size()) + " >>\nstream\n" + unseen + "\nendstream");
    QByteArray head, bodies;
    for (const auto& [number, body] : packed) {
        head += QByteArray::number(number) + " " + QByteArray::number(bodies.size()) + " ";
        bodies += body + "\n";
    }
    object(9,
           "<< /Type /ObjStm /N " + QByteArray::number(qsizetype(packed.size())) + " /First "
               + QByteArray::number(head.size()) + " /Length " + QByteArray::number(head.size() + bodies.size())
               + " >>\nstream\n" + head + bodies + "\nendstream");
    const qsizetype xref = out.size();
    offsets[10] = xref;
    QByteArray table;
    orvel::testing::appendXrefRow(table, 0, 0, 0xffff);
    for (int number = 1; number <= 10; ++number) {
        const auto in = std::find_if(packed.begin(), packed.end(), [&](const auto& p) { return p.first == number; });
        if (in != packed.end())
            orvel::testing::appendXrefRow(table, 2, 9, quint16(in - packed.begin()));
        else
            orvel::testing::appendXrefRow(table, 1, quint32(offsets.at(number)), 0);
    }
    object(10,
           "<< /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(table.size())
               + " >>\nstream\n" + table + "\nendstream");
    out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The mean difference of two drawings of the same size, per channel.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

// The turn of a large file is qpdf's rewrite of it, its large streams read
// by MuPDF for qpdf and fingerprinted on the way; what the rewrite then
// stores otherwise than MuPDF reads the file (an image stored anew, drawn
// with other rows, or dropped) fails the check of the output, read from
// the output, and the other way saves the page as it draws.
TEST(EngineSave, ATurnedLargeFileKeepsNoPageItsRewriteStoredOtherwise)
{
    struct Case {
        const char* name;
        OtherGeneration other;
    };
    const Case cases[] = {
        {"as stored", {}},
        {"image filter", {true, false, false}},
        {"image rows", {false, true, false}},
        {"image", {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = largeQuadrantsPdf(c.other);
        ASSERT_GT(pdf.size(), qsizetype(64) << 20);
        const QImage before = firstPage(pdf);
        ASSERT_FALSE(before.isNull());
        EditSession editor(pdf);
        ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
        const QByteArray saved = editor.save();
        ASSERT_FALSE(saved.isEmpty());
        EXPECT_LT(meanDifference(firstPage(saved), before.transformed(QTransform().rotate(90))), 8.0);
    }
}

// The turned save, qpdf's rewrite of the file, draws the output's last page
// as the other way does: a page over its time fails the save.
TEST(EngineSave, ATurnedSaveDrawsTheLastPage)
{
    LaneLimits seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    const QByteArray input = packed(contentBombPdf(1024));
    ASSERT_TRUE(input.contains("/ObjStm"));
    EditSession editor(input);
    ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
    Sink sink;
    Request r("editorSave");
    r.i("handleId", editor.handle()).i("saveMode", 0).b("compress", true).b("garbageCollect", true).i("encryptMode", 0);
    const QVariantMap saved = editor.call(r, {}, { &sink });
    EXPECT_EQ(saved.value("error").toString(), "the page took longer than 1 seconds to process");
    EXPECT_TRUE(sink.data.isEmpty());
}

// Pages copied from a file with object streams have their last page drawn
// on a helper while the lane packs the copy; a page that fails there is
// drawn again on the lane, so the copy fails as it does there, with nothing
// sent.
TEST(EngineSave, APackedCopyWhoseLastPageFailsSaysWhyAsTheLaneDoes)
{
    struct Case {
        const char* limit;
        const char* value;
        QByteArray pdf;
        QString error;
    };
    const Case cases[] = {
        { "ORVEL_ENGINE_PAGE_SECONDS", "1", packed(formBombPdf(8)), "the page took longer than 1 seconds to process" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_TRUE(c.pdf.contains("/ObjStm"));
        LaneLimits limit(c.limit, c.value);
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { c.pdf };
        const int64_t editor
            = engine.run(lane, Request("editorOpen").i("sourceLength", c.pdf.size()).bytes(), { &src }, {}, { 0 })
                  .value("handleId")
                  .toLongLong();
        ASSERT_GT(editor, 0);
        Sink sink;
        const QVariantMap answer = engine.run(lane,
            Request("editorExtractPages").i("handleId", editor).ints("pages", { 0, 0 }).bytes(), {}, { &sink });
        EXPECT_EQ(answer.value("error").toString(), c.error);
        EXPECT_TRUE(sink.data.isEmpty());
    }
}

// A last page whose image never decoded fails to draw in the document it is
// written from just as in the output: no save of it is refused for that,
// whichever way it is written (an edit, a copy of its pages, a file packed
// into object streams, whose last page the check draws on a helper first).
TEST(EngineSave, ALastPageThatFailsAsItsSourceDoesIsNoFailedSave)
{
    const QByteArray plain = damagedPdf("image-undecodable-last-page.pdf");
    const QByteArray inObjectStreams = packed(plain);
    ASSERT_TRUE(inObjectStreams.contains("/ObjStm"));
    struct Case {
        const char* name;
        const QByteArray& pdf;
        bool rotate;
        bool extract;
    };
    const Case cases[] = {
        { "save", plain, false, false },
        { "edit", plain, true, false },
        { "copied pages", plain, false, true },
        { "object streams", inObjectStreams, false, false },
        { "object streams, copied pages", inObjectStreams, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession editor(c.pdf);
        if (c.rotate) {
            ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
        }
        QByteArray saved;
        if (c.extract) {
            Sink sink;
            const QVariantMap answer = editor.call(
                Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", { 0, 1 }), {}, { &sink });
            EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
            saved = sink.data;
        } else {
            saved = editor.save();
        }
        ASSERT_FALSE(saved.isEmpty());
        EXPECT_EQ(openFacts(saved).value("pageCount").toInt(), 2);
        EXPECT_EQ(pageText(saved, 1).simplified(), "last page");
    }
}

// The last page is drawn without decoding the images its content copies
// byte for byte from the page it was written from (they decode as they do
// there), whichever way it is written; an image stored otherwise than in
// the source (a copy's, its ASCII85 layer taken off) is decoded, so one far
// over the page's time fails such a copy in the budget's words.
TEST(EngineSave, TheLastPageDecodesOnlyTheImagesTheSaveStoredAnew)
{
    LaneLimits seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    // Four gigabytes of grey samples: seconds to decode at any scale.
    const QByteArray copied = imageBombPdf(64000);
    const QByteArray copiedInObjectStreams = packed(copied);
    ASSERT_TRUE(copiedInObjectStreams.contains("/ObjStm"));
    const QByteArray storedAnew = imageBombPdf(64000, true);
    const QString overTime = "the page took longer than 1 seconds to process";
    struct Case {
        const char* name;
        const QByteArray& pdf;
        std::vector<int> extract; // empty: the pages turned and saved
        QString error;
    };
    const Case cases[] = {
        {"copied pages", copied, {0}, ""},
        {"an edit", copied, {}, ""},
        {"copied pages packed, drawn beside the pack", copiedInObjectStreams, {0, 0}, ""},
        {"copied pages, image stored anew", storedAnew, {0}, overTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession editor(c.pdf);
        Sink sink;
        QVariantMap answer;
        if (c.extract.empty()) {
            ASSERT_EQ(editor.run(editor.step("rotateAll").i("degrees", 90)), "");
            Request r("editorSave");
            r.i("handleId", editor.handle()).i("saveMode", 0).b("compress", true).b("garbageCollect", true);
            answer = editor.call(r.i("encryptMode", 0), {}, {&sink});
        } else {
            answer = editor.call(Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", c.extract),
                                 {}, {&sink});
        }
        EXPECT_EQ(answer.value("error").toString().toStdString(), c.error.toStdString());
        if (!c.error.isEmpty() || sink.data.isEmpty()) {
            EXPECT_EQ(sink.data.isEmpty(), !c.error.isEmpty());
            continue;
        }
        EXPECT_EQ(openFacts(sink.data).value("pageCount").toInt(), c.extract.empty() ? 1 : int(c.extract.size()));
    }
}

// A merge of a large source whose channel the editor keeps writes the
// source's image from its file; the check compares the image the output
// holds with those bytes and does not decode it, while the same image from
// a source let go, set aside in a temporary file, is decoded, so a bomb far
// over the page's time fails that save in the budget's words.
TEST(EngineSave, AMergedImageWrittenFromItsKeptSourceIsNotDecoded)
{
    LaneLimits seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    LaneLimits large("ORVEL_ENGINE_SPILL_SOURCE_MB", "1");
    // Four gigabytes of grey samples: seconds to decode at any scale.
    const QByteArray bomb = imageBombPdf(64000);
    ASSERT_GT(bomb.size(), 1 << 20);
    const struct {
        const char* name;
        bool kept;
        bool disposed;
        QString error;
    } cases[] = {
        {"the source kept", true, false, ""},
        {"the source kept, the editor disposed after", true, true, ""},
        {"the source let go", false, false, "the page took longer than 1 seconds to process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first: the engine may read a kept channel until it goes.
        Source source{bomb};
        EditSession editor(bookPdf(2));
        const Request merge = Request("editorMergeFrom").i("handleId", editor.handle()).i("sourceLength", bomb.size());
        const QVariantMap merged = c.kept ? editor.callKeeping(merge, {&source}) : editor.call(merge, {&source});
        ASSERT_FALSE(merged.contains("error")) << merged.value("error").toString().toStdString();
        ASSERT_EQ(merged.value("sourceKept").toBool(), c.kept);
        Request save("editorSave");
        save.i("handleId", editor.handle()).i("saveMode", 0).b("compress", true).b("garbageCollect", true);
        save.i("encryptMode", 0).b("disposeAfter", c.disposed);
        Sink sink;
        const QVariantMap answer = editor.call(save, {}, {&sink});
        EXPECT_EQ(answer.value("error").toString().toStdString(), c.error.toStdString());
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(sink.data.isEmpty());
            continue;
        }
        EXPECT_EQ(openFacts(sink.data).value("pageCount").toInt(), 3);
        // The bomb's stored bytes, written from the source as they stand there.
        const qsizetype at = bomb.indexOf("stream\n", bomb.indexOf("/Subtype /Image")) + 7;
        EXPECT_TRUE(sink.data.contains(bomb.mid(at, 1 << 20)));
    }
}

// Pages copied out of an editor into an output of ten thousand objects and
// more, which goes before its copy is packed and has its last page drawn
// on the lane: each copy keeps its text and every link, in the order asked.
TEST(EngineSave, ALargeCopyOfPagesKeepsEachPageAndItsLinks)
{
    const QByteArray links = packed(linkPdf(10000));
    ASSERT_TRUE(links.contains("/ObjStm"));
    struct Case {
        const char* name;
        std::vector<int> pages;
        bool packs; // the output has object streams
    };
    const Case cases[] = {
        {"one page, not packed", {0}, false},
        {"the page twice, packed", {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession editor(links);
        Sink sink;
        const QVariantMap answer = editor.call(
            Request("editorExtractPages").i("handleId", editor.handle()).ints("pages", c.pages), {}, {&sink});
        ASSERT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
        const QByteArray& saved = sink.data;
        EXPECT_EQ(saved.contains("/ObjStm"), c.packs);
        EXPECT_EQ(openFacts(saved).value("pageCount").toInt(), int(c.pages.size()));
        QPDF q;
        q.processMemoryFile("copy", saved.constData(), size_t(saved.size()));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
        ASSERT_EQ(pages.size(), c.pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pageText(saved, int(i)).simplified(), "Links everywhere") << i;
            QPDFObjectHandle page = pages[i].getObjectHandle();
            EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 10000) << i;
        }
    }
}

// A turn saves as the file rewritten with new turns only while nothing else
// changed the document: a step before or after the turn keeps its change,
// also one that no page shows (the document information).
TEST(EngineSave, AStepBesideATurnKeepsItsChange)
{
    const int pages = 8;
    QPDF titled;
    const QByteArray book = bookPdf(pages);
    titled.processMemoryFile("book", book.constData(), size_t(book.size()));
    titled.getTrailer().replaceKey("/Info",
        titled.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Title of the book) >>")));
    QPDFWriter w(titled);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_generate);
    w.write();
    const auto written = w.getBufferSharedPointer();
    const QByteArray input(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));
    struct Case {
        const char* name;
        bool turnFirst;
        const char* other;
    };
    const Case cases[] = {
        { "turn, then delete", true, "deletePage" },
        { "delete, then turn", false, "deletePage" },
        { "turn, then scrub", true, "scrubMetadata" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool deletes = std::string(c.other) == "deletePage";
        EditSession editor(input);
        const Request turn = editor.step("rotateAll").i("degrees", 90);
        Request other = editor.step(c.other);
        if (deletes) other.i("page", 0);
        ASSERT_EQ(editor.run(c.turnFirst ? turn : other), "");
        ASSERT_EQ(editor.run(c.turnFirst ? other : turn), "");
        const QByteArray out = editor.save();
        ASSERT_FALSE(out.isEmpty());
        const int kept = deletes ? pages - 1 : pages;
        const QVariantList facts = openFacts(out).value("pages").toList();
        ASSERT_EQ(facts.size(), kept);
        for (int i = 0; i < kept; ++i) {
            const int source = deletes ? i + 1 : i;
            EXPECT_EQ(facts[i].toMap().value("rotation").toLongLong(), ((source == 5 ? 270 : 90) + 90) % 360)
                << "page " << i + 1;
            EXPECT_TRUE(pageText(out, i).contains(QString("Page %1 of the book").arg(source + 1)));
        }
        inspectPdf(out, [&](fz_context* ctx, pdf_document* doc) {
            EXPECT_EQ(pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info)) != nullptr, deletes);
        });
    }
}

namespace {

// Pages that each draw a form and a font of their own, made of the objects
// given: the forms' data and the fonts' dictionaries are the same on every
// page unless the case says otherwise.
QByteArray repeatedResourcesPdf(int pages, bool sameForms, bool sameFonts)
{
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(3 + 4 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 4 * i;
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
            + QByteArray::number(page + 2) + " 0 R >> /XObject << /X1 " + QByteArray::number(page + 3)
            + " 0 R >> >> /Contents " + QByteArray::number(page + 1) + " 0 R >>");
        bodies.push_back(streamObject("", "BT /F1 14 Tf 72 720 Td (Page " + QByteArray::number(i + 1)
                + ") Tj ET q 1 0 0 1 72 400 cm /X1 Do Q"));
        bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 32 /Widths ["
            + QByteArray(sameFonts ? "278" : "278.5") + (sameFonts || i % 2 ? "" : "1") + "] >>");
        bodies.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 100]",
            sameForms ? QByteArray("0 0 1 rg 0 0 200 100 re f") : "0 0 1 rg 0 0 200 " + QByteArray::number(100 - i) + " re f"));
    }
    return makePdfObjects(bodies);
}

// Objects of the written file whose dictionary has /Subtype name.
int objectsOfSubtype(const QByteArray& pdf, const std::string& name)
{
    QPDF q;
    q.processMemoryFile("saved", pdf.constData(), size_t(pdf.size()));
    int count = 0;
    for (QPDFObjectHandle obj : q.getAllObjects()) {
        QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
        if (dict.isDictionary() && dict.getKey("/Subtype").isNameAndEquals(name)) ++count;
    }
    return count;
}

} // namespace

// Identical fonts and forms are written once; objects that differ in a
// number or in their data stay apart, and every page keeps its text.
TEST(EngineSave, CompressingSaveWritesIdenticalObjectsOnce)
{
    struct Case {
        const char* name;
        bool sameForms, sameFonts;
        int forms, fonts;
    };
    const int pages = 6;
    const Case cases[] = {
        { "all alike", true, true, 1, 1 },
        { "forms differ in their data", false, true, pages, 1 },
        { "fonts differ in a width", true, false, 1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray input = repeatedResourcesPdf(pages, c.sameForms, c.sameFonts);
        Saved s = save(input, true, 0);
        ASSERT_FALSE(s.pdf.isEmpty()) << s.answer.value("error").toString().toStdString();
        EXPECT_EQ(objectsOfSubtype(s.pdf, "/Form"), c.forms);
        EXPECT_EQ(objectsOfSubtype(s.pdf, "/Type1"), c.fonts);
        ASSERT_EQ(openFacts(s.pdf).value("pageCount").toInt(), pages);
        for (int i = 0; i < pages; ++i) EXPECT_TRUE(pageText(s.pdf, i).contains(QString("Page %1").arg(i + 1)));
    }
}

namespace {

// Pages whose content is one Flate stream at zlib's fastest level, which
// the qpdf pass of a compressing save stores again at its best, so its
// check compares decoded content; each page links to the next.
QByteArray fastFlatePdf(int pages)
{
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + 3 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 4 + 3 * i;
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                         " /Contents "
                         + QByteArray::number(page + 1) + " 0 R /Annots [" + QByteArray::number(page + 2) + " 0 R] >>");
        QByteArray content;
        for (int line = 0; line < 40; ++line)
            content += "BT /F1 11 Tf 72 " + QByteArray::number(760 - 18 * line) + " Td (Page "
                + QByteArray::number(i + 1) + ", line " + QByteArray::number(line + 1) + " of the fast book) Tj ET\n";
        bodies.push_back(streamObject("/Filter /FlateDecode", qCompress(content, 1).mid(4)));
        bodies.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [72 700 300 740] /Dest ["
                         + QByteArray::number(4 + 3 * ((i + 1) % pages)) + " 0 R /Fit] >>");
    }
    return makePdfObjects(bodies);
}

// pdf without its /ID arrays. Every write gives the file a new second half,
// pseudo-random and from the clock (two saves in one second may agree), and
// MuPDF prints a string in hex or as a literal, whichever is shorter for its
// bytes: two saves of one document differ there, in bytes and in length.
QByteArray withoutIds(QByteArray pdf)
{
    for (qsizetype at = pdf.indexOf("/ID"); at >= 0; at = pdf.indexOf("/ID", at + 1)) {
        qsizetype i = at + 3;
        while (i < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[i])))
            ++i;
        if (i >= pdf.size() || pdf[i] != '[')
            continue;
        // To the array's end, past the strings in it: a literal may hold
        // brackets, escaped and nested parentheses.
        int parentheses = 0;
        bool hex = false;
        for (++i; i < pdf.size(); ++i) {
            const char c = pdf[i];
            if (parentheses > 0) {
                if (c == '\\')
                    ++i;
                else if (c == '(')
                    ++parentheses;
                else if (c == ')')
                    --parentheses;
            } else if (hex) {
                hex = c != '>';
            } else if (c == '(') {
                parentheses = 1;
            } else if (c == '<') {
                hex = true;
            } else if (c == ']') {
                break;
            }
        }
        if (i >= pdf.size())
            break;
        pdf.remove(at, i + 1 - at);
    }
    return pdf;
}

struct AskedAfter {
    Saved saved;
    QVariantMap after; // a question to the editor after its save
    QVariantMap disposed;
    QVariantMap reopened; // the same source opened again on the lane
};

// An editor's save with or without disposeAfter (its images reduced first
// when reduce), then a question to the editor, its dispose and a new open of
// the source, on one lane.
AskedAfter saveThenAsk(const QByteArray& pdf, bool reduce, bool disposeAfter, bool failingSink)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src{pdf};
    QVariantMap opened = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), {&src}, {}, {0});
    int64_t editor = opened.value("handleId").toLongLong();
    if (reduce)
        engine.run(lane, reduceRequest(editor));
    AskedAfter r;
    Sink out;
    out.fail = failingSink;
    r.saved.answer = engine.run(lane, saveRequest(editor, 0).b("disposeAfter", disposeAfter).bytes(), {}, {&out});
    r.saved.pdf = out.data;
    r.after = engine.run(lane, Request("editorPageMediaBox").i("handleId", editor).i("page", 0).bytes());
    r.disposed = engine.run(lane, Request("editorDispose").i("handleId", editor).bytes());
    Source again{pdf};
    r.reopened = engine.run(lane, openRequest(pdf.size()), {&again});
    return r;
}

} // namespace

// A compressing save told that the editor is disposed next lets go of the
// editor's document before its deep clean and qpdf pass, and writes the same
// file as one that keeps it; the editor then answers only its dispose. A
// save that is not deep keeps the document, but for one of ten thousand
// objects and more that packs its output into object streams: it lets go
// before the pack.
TEST(EngineSave, ASaveBeforeTheDisposeLetsGoOfTheEditorAndWritesTheSameFile)
{
    struct Case {
        const char* name;
        QByteArray pdf;
        int pages;
        bool large; // a save that is not deep lets go too
        bool encrypted; // AES takes new vectors in every save: only the sizes match
    };
    const Case cases[] = {
        {"Flate content stored anew", fastFlatePdf(8), 8, false, false},
        {"repeated resources merged", repeatedResourcesPdf(6, true, true), 6, false, false},
        {"many links", linkPdf(400), 1, false, false},
        {"ten thousand links in object streams", packed(linkPdf(10000)), 1, true, false},
        // Packed by qpdf, not in the lane.
        {"ten thousand links, encrypted", packedAsItIs(linkPdf(10000), true), 1, true, true},
    };
    for (const Case& c : cases) {
        for (bool reduce : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (reduce ? ", deep" : ", not deep"));
            const AskedAfter kept = saveThenAsk(c.pdf, reduce, false, false);
            const AskedAfter released = saveThenAsk(c.pdf, reduce, true, false);
            ASSERT_FALSE(released.saved.pdf.isEmpty()) << released.saved.answer.value("error").toString().toStdString();
            const QByteArray releasedBody = withoutIds(released.saved.pdf), keptBody = withoutIds(kept.saved.pdf);
            EXPECT_EQ(releasedBody.size(), keptBody.size());
            if (!c.encrypted) {
                EXPECT_TRUE(releasedBody == keptBody);
            }
            EXPECT_EQ(openFacts(released.saved.pdf).value("pageCount").toInt(), c.pages);
            EXPECT_EQ(pageText(released.saved.pdf).simplified(), pageText(kept.saved.pdf).simplified());
            EXPECT_FALSE(kept.after.contains("error"));
            if (reduce || c.large)
                EXPECT_EQ(released.after.value("error").toString(), "the editor's document was let go by its save");
            else
                EXPECT_FALSE(released.after.contains("error"))
                    << released.after.value("error").toString().toStdString();
            EXPECT_FALSE(released.disposed.contains("error"));
            EXPECT_EQ(released.reopened.value("pageCount").toInt(), c.pages);
        }
    }
}

// Two saves of one document compare the same whichever way each printed its
// file identifier, and differ where anything else differs.
TEST(EngineSave, SavesThatDifferOnlyInTheirIdentifiersCompareTheSame)
{
    const QByteArray hex = "trailer << /Size 9 /ID [<0A0B><C1D2E3F4>] /Root 1 0 R >>";
    const struct {
        const char* name;
        QByteArray other;
        bool same;
    } cases[] = {
        {"another hex half", "trailer << /Size 9 /ID [<0A0B><00FF00FF>] /Root 1 0 R >>", true},
        {"a literal half, tight", "trailer << /Size 9 /ID[<0A0B>(AB)] /Root 1 0 R >>", true},
        {"a literal with a bracket and parentheses", "trailer << /Size 9 /ID [<0A0B>(a]b\\)c(d)e)] /Root 1 0 R >>",
         true},
        {"literal halves, one ending in a backslash", "trailer << /Size 9 /ID[(x)(y\\\\)] /Root 1 0 R >>", true},
        {"another root", "trailer << /Size 9 /ID [<0A0B><C1D2E3F4>] /Root 2 0 R >>", false},
        {"another size beside a literal", "trailer << /Size 8 /ID[(a]b)(c)] /Root 1 0 R >>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutIds(c.other) == withoutIds(hex), c.same) << withoutIds(c.other).toStdString();
    }
}

// A save that fails after it let go of the editor's document says what the
// save that keeps it says, and the editor is still disposed and its source
// read again.
TEST(EngineSave, ASaveThatFailsAfterLettingGoOfTheEditorSaysWhy)
{
    const QByteArray input = fastFlatePdf(8);
    const AskedAfter kept = saveThenAsk(input, true, false, true);
    const AskedAfter released = saveThenAsk(input, true, true, true);
    const QString error = kept.saved.answer.value("error").toString();
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(released.saved.answer.value("error").toString(), error);
    EXPECT_EQ(released.after.value("error").toString(), "the editor's document was let go by its save");
    EXPECT_FALSE(released.disposed.contains("error"));
    EXPECT_EQ(released.reopened.value("pageCount").toInt(), 8);
}
