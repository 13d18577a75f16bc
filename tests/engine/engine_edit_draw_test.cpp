// Editing steps that draw onto pages: image stamps, watermarks and page
// numbers in several scripts, the invisible text layer and flattening,
// checked by rendering, extracting and searching the saved documents.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

#include "damaged_pdfs.h"
#include "edit_session.h"
#include "engine_harness.h"

using namespace engine_test;

namespace {

// An opened document for reading results back.
struct Reader {
    // Opens the document in an engine of its own. A refused open does not stop the constructor:
    // facts then holds the error and handle is 0, which is how a test checks that a password is
    // needed.
    explicit Reader(const QByteArray& pdf, const QString& password = {})
        : source { pdf }
    {
        lane = engine.spawn();
        facts = engine.run(lane, openRequest(pdf.size(), password), { &source }, {}, { 0 });
        handle = facts.value("handleId").toLongLong();
    }
    // Draws one page, scaled to fit a square of the given size, so the longer side decides the
    // scale. A 612 x 792 page is drawn at one pixel per point with size 792, and about 464 x 600
    // with the default.
    QImage render(int page, int size = 600)
    {
        Sink sink;
        Request r("render");
        r.i("handleId", handle).ints("pageIndices", { page }).i("maxWidth", size).i("maxHeight", size)
            .b("hasSink", true);
        engine.run(lane, r.bytes(), {}, { &sink });
        std::vector<QByteArray> frames = splitFrames(sink.data);
        // No frame means nothing was rendered. The null image has size 0 x 0, which
        // pixelDifference counts as wholly different from a real page.
        if (frames.empty()) return {};
        // A fixed format without alpha lets the helpers below compare pixels of different renders
        // directly.
        return QImage::fromData(decodeAnswer(frames[0]).value("data").toByteArray()).convertToFormat(
            QImage::Format_RGB32);
    }
    // The page index counts from 0. An answer without a text reads as an empty string, so a failed
    // extraction shows up as text that is not found.
    QString text(int page)
    {
        return engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", page).bytes())
            .value("text")
            .toString();
    }
    QVariantList hits(const QString& query)
    {
        return engine.run(lane, Request("search").i("handleId", handle).s("query", query).bytes())
            .value("hits")
            .toList();
    }
    QVariantList fields()
    {
        return engine.run(lane, Request("formFields").i("handleId", handle).bytes()).value("fields").toList();
    }
    // Each Reader has its own engine and lane, so two of them can be open side by side, one for
    // the document before an edit and one for after.
    Engine engine;
    int64_t lane = 0;
    int64_t handle = 0;
    Source source;
    QVariantMap facts;
};

// Dark means dark in every channel: the fixture pages carry a blue box.
bool isDark(QRgb p, int limit = 160)
{
    // The brightest channel decides. Pure blue (0, 0, 255) has a maximum of 255 and is not dark,
    // while a grey of 100 is.
    return qMax(qRed(p), qMax(qGreen(p), qBlue(p))) < limit;
}

// The bounding rectangle of dark pixels, and their count.
QRect darkArea(const QImage& image, int limit = 160, int* count = nullptr)
{
    // Starts as a null rectangle and grows by one pixel at a time. It stays null when nothing is
    // dark.
    QRect area;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isDark(image.pixel(x, y), limit)) {
                area |= QRect(x, y, 1, 1);
                ++n;
            }
    // Written even when it is 0, so a caller can use the same variable again without resetting it.
    if (count) *count = n;
    return area;
}

// Horizontal centre of mass of the dark pixels.
double darkCentroidX(const QImage& image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isDark(image.pixel(x, y))) {
                sum += x;
                ++n;
            }
    // With no dark pixels there is no centre; -1 lies outside any image.
    return n ? sum / n : -1;
}

// Share of pixels whose grey level differs by more than 64.
double pixelDifference(const QImage& a, const QImage& b)
{
    // Images of different size count as completely different, which also keeps the loops below
    // inside both images.
    if (a.size() != b.size()) return 1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64) ++differ;
    // A result of 0 means that no pixel differs by more than 64 grey levels, not that the images
    // are equal bit by bit. Two null images give 0.0 / 0, which is NaN and fails the comparisons
    // made with it.
    return double(differ) / (a.width() * a.height());
}

// Fills in the keys of a watermark step. What a and b mean depends on posType: with 1, a is the
// corner and b is unused; otherwise they are the columns and rows of a grid. A page of -1 marks
// all pages. The request is taken by non-const reference, so callers put the step into a named
// variable first.
Request& watermarkKeys(Request& r, int page, const QString& text, double size, int posType, int a = 0, int b = 0,
    double rotation = 0)
{
    // Opaque black, so that the mark counts as dark in the checks on rendered pages.
    r.i("page", page).s("text", text).d("opacity", 1).d("fontSize", size).d("rotation", rotation).d("r", 0)
        .d("g", 0).d("b", 0).i("layer", 0).i("posType", posType);
    if (posType == 1) r.i("corner", a).d("marginX", 24).d("marginY", 24);
    else r.i("columns", a).i("rows", b);
    return r;
}

// Pages without text. They still carry the fixture's blue box, which isDark leaves out, so any
// dark pixel on them comes from the step under test.
QByteArray blankPages(int count, int rotation = 0)
{
    std::vector<QString> texts(size_t(count), QString(""));
    return makePdf(texts, 612, 792, rotation);
}

} // namespace

TEST(EngineEditDraw, ImageStampDrawsIntoItsRectangle)
{
    EditSession editor(blankPages(1));
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        // The scope ends the buffer's life before png is read.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    Source image { png };
    // A step that succeeds answers with an empty map, which is why the tests check isEmpty() and
    // print the error otherwise.
    QVariantMap answer = editor.call(editor.step("addImageStamp").i("sourceLength", png.size()).i("page", 0)
                                        .d("x", 100).d("y", 500).d("width", 200).d("height", 100).d("opacity", 1),
        { &image });
    ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
    // The second stamp is there to show that a JPEG and a partial opacity are accepted. It covers
    // x 400 to 450 and y 100 to 150, away from the pixels checked below.
    Source jpeg { makeJpeg(16, 16) };
    answer = editor.call(editor.step("addImageStamp").i("sourceLength", jpeg.data.size()).i("page", 0)
                            .d("x", 400).d("y", 100).d("width", 50).d("height", 50).d("opacity", 0.5),
        { &jpeg });
    ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();

    Reader out(editor.save());
    QImage page = out.render(0, 792); // 1 pixel per point
    // User space (200, 550) is the middle of the stamp: displayed (200, 242).
    QRgb middle = page.pixel(200, 792 - 550);
    EXPECT_GT(qRed(middle), 200);
    EXPECT_LT(qGreen(middle), 60);
    // The stamp spans x 100 to 300 and y 500 to 600, so this pixel and the next, which lies 50
    // points to its right at the height of its middle, have to stay white.
    EXPECT_EQ(page.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(350, 792 - 550), qRgb(255, 255, 255));
}

TEST(EngineEditDraw, RefusedStepsLeaveTheDocumentAsItWas)
{
    EditSession editor(makePdf({ "kept text" }));
    // Saved by the same session before the refused steps, so the two saves differ only in what
    // those steps may have left behind.
    QByteArray before = editor.save();
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    Source gif { QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) };
    Source png { makePng(8, 8) };
    // A request, the source it reads from if it needs one, and a part of the expected message. The
    // cases cover an image format that is not accepted, pages past the end, a text of spaces only,
    // a corner outside 0 to 3, and two texts with the four numbers of a single box where eight are
    // needed.
    struct Case {
        const char* name;
        Request request;
        Source* source;
        const char* error;
    } cases[] = {
        { "gif stamp",
            editor.step("addImageStamp").i("sourceLength", gif.data.size()).i("page", 0).d("x", 0).d("y", 0)
                .d("width", 10).d("height", 10).d("opacity", 1),
            &gif, "PNG or JPEG" },
        { "stamp off the document",
            editor.step("addImageStamp").i("sourceLength", png.data.size()).i("page", 3).d("x", 0).d("y", 0)
                .d("width", 10).d("height", 10).d("opacity", 1),
            &png, "out of range" },
        { "empty watermark", [&] { Request r = editor.step("watermark"); return watermarkKeys(r, -1, "  ", 20, 2, 3, 4); }(),
            nullptr, "empty" },
        { "watermark page", [&] { Request r = editor.step("watermark"); return watermarkKeys(r, 5, "X", 20, 2, 3, 4); }(),
            nullptr, "out of range" },
        { "watermark corner", [&] { Request r = editor.step("watermark"); return watermarkKeys(r, 0, "X", 20, 1, 7); }(),
            nullptr, "corner" },
        { "hidden text page",
            editor.step("hiddenText").i("page", -1).strings("texts", { "a" }).reals("boxes", { 0, 0, 1, 1 })
                .d("pageWidth", 612).d("pageHeight", 792),
            nullptr, "out of range" },
        { "hidden text boxes",
            editor.step("hiddenText").i("page", 0).strings("texts", { "a", "b" }).reals("boxes", { 0, 0, 1, 1 })
                .d("pageWidth", 612).d("pageHeight", 792),
            nullptr, "boxes" },
        { "hidden text none",
            editor.step("hiddenText").i("page", 0).strings("texts", {}).reals("boxes", {})
                .d("pageWidth", 612).d("pageHeight", 792),
            nullptr, "no text" },
    };
    // All cases run on the same session, so each refusal also has to leave it able to take the
    // next step.
    for (Case& c : cases) {
        std::vector<Source*> sources;
        if (c.source) sources.push_back(c.source);
        QVariantMap answer = editor.call(c.request, sources);
        EXPECT_TRUE(answer.value("error").toString().contains(c.error))
            << c.name << ": " << answer.value("error").toString().toStdString();
    }
    QByteArray after = editor.save();
    // An object that a refused step added but no page uses would not show in the rendering or the
    // text, so the size is compared as well.
    EXPECT_EQ(after.size(), before.size());
    Reader a(before), b(after);
    EXPECT_EQ(pixelDifference(a.render(0), b.render(0)), 0);
    EXPECT_EQ(b.text(0), a.text(0));
}

TEST(EngineEditDraw, WatermarkTextShowsAndReadsBackInEveryScript)
{
    // Latin text outside ASCII goes through the WinAnsi font; the scripts
    // through a system font's outlines with the text laid under them.
    const QString texts[] = {
        "DRAFT",
        "Page 3 of 10",
        QString::fromUtf8("\u2013 3 \u2013"),
        QString::fromUtf8("Café crème brûlée"),
        QString::fromUtf8("Größe über Maß"),
        QString::fromUtf8("It’s 5 € – “Entwurf”"),
        QString::fromUtf8("Πρόχειρο"),
        QString::fromUtf8("Черновик"),
        QString::fromUtf8("مسودة"),
        QString::fromUtf8("草稿文件"),
        QString::fromUtf8("機密 Confidential"),
    };
    for (const QString& text : texts) {
        EditSession editor(blankPages(2));
        Request r = editor.step("watermark");
        // Page -1 and a grid of one column and one row: the text is centred once on each of the
        // two pages.
        QVariantMap answer = editor.call(watermarkKeys(r, -1, text, 48, 2, 1, 1));
        ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        Reader out(editor.save());
        for (int page = 0; page < 2; ++page) {
            int dark = 0;
            QRect area = darkArea(out.render(page), 160, &dark);
            // The count shows that glyphs were really drawn. The text check below would also pass
            // with invisible text alone.
            EXPECT_GT(dark, 150) << text.toStdString() << " page " << page;
            // Centred in the one cell of a 600 pixel high render of 612 x 792.
            EXPECT_NEAR(area.center().x(), 232, 20) << text.toStdString();
            EXPECT_NEAR(area.center().y(), 300, 20) << text.toStdString();
            // The text has to read back in the order it was typed, also for Arabic, which is drawn
            // from right to left.
            EXPECT_TRUE(out.text(page).contains(text))
                << text.toStdString() << " page " << page << " reads " << out.text(page).toStdString();
        }
    }
}

// The ink of a page, cut to its dark pixels.
QImage inkOf(const QImage& page)
{
    // Cutting to the ink makes two renders comparable although the text stands in different
    // places, here a centred watermark and a line that starts at x 100.
    return page.copy(darkArea(page));
}

TEST(EngineEditDraw, LatinWatermarkLooksLikeTheSameTextInWinAnsi)
{
    // The reference is a page that shows the text in Helvetica with the
    // WinAnsi codes written as octal escapes, as a PDF writer would.
    const QString texts[] = {
        "Page 3 of 10",
        QString::fromUtf8("\u2013 3 \u2013"),
        QString::fromUtf8("Café crème"),
        QString::fromUtf8("Größe über"),
        QString::fromUtf8("It’s 5 €"),
    };
    for (const QString& text : texts) {
        QByteArray escaped;
        // Each character becomes a backslash and three octal digits of its Windows-1252 code: a
        // space (32) gives \040, é (233) gives \351 and € (128) gives \200. Escaping every
        // character means that none has to be treated specially inside the PDF string.
        for (uint rune : text.toUcs4())
            escaped += "\\" + QByteArray::number(fz_windows_1252_from_unicode(int(rune)), 8).rightJustified(3, '0');
        // The references inside the objects count on their being numbered from 1 in the order of
        // this list: the font is 4 and the content 5.
        QByteArray reference = makePdfObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
            "/Contents 5 0 R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            streamObject("", "BT /F1 40 Tf 100 400 Td (" + escaped + ") Tj ET"),
        });
        EditSession editor(blankPages(1));
        Request r = editor.step("watermark");
        ASSERT_TRUE(editor.call(watermarkKeys(r, 0, text, 40, 2, 1, 1)).isEmpty());
        // The watermark is centred near row 396 and the reference has its baseline at row 792 -
        // 400 = 392, so the top 600 rows hold all of either text.
        QImage drawn = inkOf(Reader(editor.save()).render(0, 792).copy(0, 0, 612, 600)); // 1 pixel per point
        QImage expected = inkOf(Reader(reference).render(0, 792).copy(0, 0, 612, 600)); // above the fixture's box
        ASSERT_FALSE(expected.isNull()) << text.toStdString();
        EXPECT_NEAR(drawn.width(), expected.width(), 2) << text.toStdString();
        EXPECT_NEAR(drawn.height(), expected.height(), 2) << text.toStdString();
        // Halved, so that where the pen stands within a pixel does not count.
        QSize half = drawn.size().boundedTo(expected.size()) / 2;
        // Both are scaled to the same size, half of the smaller width and height, because
        // pixelDifference treats any difference in size as a complete mismatch.
        EXPECT_LT(pixelDifference(drawn.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                      expected.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
            0.02)
            << text.toStdString();
    }
}

TEST(EngineEditDraw, RightToLeftTextReadsRightToLeft)
{
    // One heavy letter is followed by light dots. Read from the right, the letter stands at the
    // right end and pulls the centre of mass beyond the middle of the ink; with the Latin W it is
    // the other way round.
    struct Case {
        QString text;
        bool heavyOnTheRight;
    } cases[] = {
        { QString::fromUtf8("\u0645....."), true },  // meem, then dots: read from the right
        { QString::fromUtf8("\u05e9....."), true },  // shin
        { "W.....", false },
    };
    for (const Case& c : cases) {
        EditSession editor(blankPages(1));
        Request r = editor.step("watermark");
        ASSERT_TRUE(editor.call(watermarkKeys(r, 0, c.text, 60, 2, 1, 1)).isEmpty());
        QImage page = Reader(editor.save()).render(0);
        QRect area = darkArea(page);
        double centroid = darkCentroidX(page);
        // Both positions are measured on the same render, so where the text stands on the page
        // does not matter.
        EXPECT_EQ(centroid > area.center().x(), c.heavyOnTheRight) << c.text.toStdString();
    }
}

TEST(EngineEditDraw, WatermarkStaysUprightInItsCornerOnRotatedPages)
{
    for (int rotation : { 0, 90, 180, 270 }) {
        EditSession editor(blankPages(1, rotation));
        Request r = editor.step("watermark");
        // Position type 1 with corner 3, the bottom right, using the margins of 24 that
        // watermarkKeys sets.
        ASSERT_TRUE(editor.call(watermarkKeys(r, 0, "WWWWWWWW", 30, 1, 3)).isEmpty());
        Reader out(editor.save());
        // The longer side is 792 points at every rotation, so the scale stays at one pixel per
        // point even when the page is displayed 792 x 612.
        QImage page = out.render(0, 792);
        QRect area = darkArea(page);
        // Eight wide letters in a row are much wider than high. A mark that turned with the page
        // would be higher than wide at 90 and 270 degrees.
        EXPECT_GT(area.width(), 3 * area.height()) << "rotation " << rotation;
        // Bottom right, 24 points from both edges (one pixel per point).
        EXPECT_NEAR(page.width() - 1 - area.right(), 24, 3) << "rotation " << rotation;
        // QRect::right() and bottom() give the last pixel inside the rectangle, so the 1 is taken
        // off to count the empty rows or columns between the ink and the edge.
        EXPECT_NEAR(page.height() - 1 - area.bottom(), 24, 3) << "rotation " << rotation;
    }
}

TEST(EngineEditDraw, TiledWatermarkRotatesAndCoversEveryCell)
{
    EditSession editor(blankPages(1));
    Request r = editor.step("watermark");
    // Three columns and four rows on 612 x 792 give cells of 204 x 198 points, with each text
    // turned by 45 degrees.
    ASSERT_TRUE(editor.call(watermarkKeys(r, 0, "DRAFT", 24, 2, 3, 4, 45)).isEmpty());
    QImage page = Reader(editor.save()).render(0, 792);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 4; ++row) {
            QRect cell(col * 204, row * 198, 204, 198);
            // The copy has its own origin, so the centre is expected at half a cell, 102 and 99,
            // whichever cell it is.
            QRect area = darkArea(page.copy(cell));
            EXPECT_FALSE(area.isEmpty()) << col << "," << row;
            EXPECT_NEAR(area.center().x(), 102, 6);
            EXPECT_NEAR(area.center().y(), 99, 6);
            EXPECT_NEAR(area.width(), area.height(), area.width() / 3) << "a 45 degree text is as high as wide";
        }
}

// Displayed top-left points to user space for a page with the given visible
// box and rotation: an independent statement of the page geometry.
static QRectF displayedToUser(QRectF box, double W, double H, int rotation, double dw, double dh)
{
    // Works in fractions of the displayed page, which do not depend on its size or rotation; the
    // cases turn them into points of the unrotated page. The examples below use the box at 100, 60
    // of 180 x 24 on a 612 x 792 page.
    double fx = box.x() / dw, fy = box.y() / dh, fw = box.width() / dw, fh = box.height() / dh;
    switch (rotation) {
    // Displayed x runs up the page and displayed y runs to the right, on a display of 792 x 612.
    // The example becomes x 60, y 100, 24 wide and 180 high.
    case 90: return { fy * W, fx * H, fh * W, fw * H };
    // Upside down: x is mirrored and the displayed y already counts from the lower edge. The
    // example becomes x 612 - 100 - 180 = 332, y 60.
    case 180: return { (1 - fx - fw) * W, fy * H, fw * W, fh * H };
    // The quarter turn the other way mirrors both axes: x is 612 - 60 - 24 = 528 and y is 792 -
    // 100 - 180 = 512.
    case 270: return { (1 - fy - fh) * W, (1 - fx - fw) * H, fh * W, fw * H };
    // Only y is turned over. The lower edge of the example is at 792 - 60 - 24 = 708.
    default: return { fx * W, (1 - fy - fh) * H, fw * W, fh * H };
    }
}

TEST(EngineEditDraw, HiddenTextIsInvisibleButFoundWhereItsBoxIs)
{
    struct Case {
        int rotation;
        bool cropped;
    } cases[] = { { 0, false }, { 90, false }, { 180, false }, { 270, false }, { 0, true }, { 90, true } };
    for (const Case& c : cases) {
        // The cropped page shows 500 x 600 points of the sheet, with the lower left corner at 50,
        // 100. Its coordinates therefore do not start at 0, which a step that ignores the crop box
        // would get wrong.
        QByteArray pdf = c.cropped ? makePdfObjects({
                                         "<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                         QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                                    "/CropBox [50 100 550 700] /Rotate ")
                                             + QByteArray::number(c.rotation) + " /Contents 4 0 R >>",
                                         streamObject("", "0 0 1 rg 60 110 20 20 re f"),
                                     })
                                   : makePdf({ "visible" }, 612, 792, c.rotation);
        double W = c.cropped ? 500 : 612, H = c.cropped ? 600 : 792, X = c.cropped ? 50 : 0, Y = c.cropped ? 100 : 0;
        bool sideways = c.rotation == 90 || c.rotation == 270;
        // A quarter turn swaps the sides, and the step expects the page size as displayed.
        double dw = sideways ? H : W, dh = sideways ? W : H;
        Reader before(pdf);
        QImage shown = before.render(0);

        EditSession editor(pdf);
        QRectF box(100, 60, 180, 24);
        // Boxes are given as displayed, from the top left corner, with four numbers for each text
        // in the order of the texts. The second text checks that characters outside Latin script
        // can be found too.
        QVariantMap answer = editor.call(editor.step("hiddenText").i("page", 0)
                                            .strings("texts", { "searchable words", QString::fromUtf8("ψ 漢字") })
                                            .reals("boxes", { box.x(), box.y(), box.width(), box.height(), 100, 200, 60, 20 })
                                            .d("pageWidth", dw).d("pageHeight", dh));
        ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        Reader after(editor.save());
        // The comparison allows no pixel to change noticeably: the text is there for search and
        // extraction only.
        EXPECT_EQ(pixelDifference(shown, after.render(0)), 0) << "rotation " << c.rotation;
        EXPECT_TRUE(after.text(0).contains("searchable words")) << after.text(0).toStdString();
        EXPECT_TRUE(after.text(0).contains(QString::fromUtf8("漢字")));
        QVariantList hits = after.hits("searchable words");
        ASSERT_EQ(hits.size(), 1) << "rotation " << c.rotation;
        QVariantMap hit = hits[0].toMap();
        // The conversion starts from the corner of the visible box, so the position of that corner
        // on the sheet is added. On the unrotated cropped page y becomes 600 - 60 - 24 + 100 =
        // 616.
        QRectF expected = displayedToUser(box, W, H, c.rotation, dw, dh).translated(X, Y);
        QRectF found(hit.value("x").toDouble(), hit.value("y").toDouble(), hit.value("width").toDouble(),
            hit.value("height").toDouble());
        EXPECT_NEAR(found.center().x(), expected.center().x(), 4) << "rotation " << c.rotation << " crop " << c.cropped;
        EXPECT_NEAR(found.center().y(), expected.center().y(), 4) << "rotation " << c.rotation << " crop " << c.cropped;
        // Search measures with the substituted font's ascent and descent,
        // somewhat taller than the box.
        EXPECT_NEAR(std::max(found.width(), found.height()), std::max(expected.width(), expected.height()), 8);
        // The longer side is compared above whichever way it runs, so the area is what limits the
        // shorter one: the box has 180 x 24 = 4320 square points, and a hit may have from 2160 to
        // 6480.
        EXPECT_NEAR(found.width() * found.height(), expected.width() * expected.height(),
            0.5 * expected.width() * expected.height());
    }
}

TEST(EngineEditDraw, FlattenedFormsKeepTheirLookAndLoseTheirFields)
{
    QByteArray pdf = makeFormPdf();
    Reader before(pdf);
    // Rendered before the step, with the fields still live, as the look that flattening has to
    // keep.
    QImage shown = before.render(0);
    EditSession editor(pdf);
    QVariantMap answer = editor.call(editor.step("flattenForms"));
    ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
    QByteArray saved = editor.save();
    Reader after(saved);
    // A few pixels may differ at the edges of glyphs and lines: 0.002 of a 464 x 600 render is
    // about 550 pixels.
    EXPECT_LT(pixelDifference(shown, after.render(0)), 0.002);
    EXPECT_TRUE(after.fields().isEmpty());
    // Beyond the empty field list, neither the form dictionary, its request for new appearances
    // nor the widgets may stay behind in the file.
    EXPECT_FALSE(saved.contains("/AcroForm"));
    EXPECT_FALSE(saved.contains("NeedAppearances"));
    EXPECT_FALSE(saved.contains("/Widget"));
}

// A form that asks viewers to draw its fields (NeedAppearances) may carry
// appearances older than its values, as form designers often leave them:
// what is flattened is the value, which is what every viewer showed.
TEST(EngineEditDraw, FlatteningAFormThatAsksForNewAppearancesDrawsTheValues)
{
    // The word goes into the catalogue as the PDF boolean. The value is Grace Hopper and the
    // stored appearance shows Ada Lovelace, so the text on the flattened page tells which of the
    // two was drawn.
    for (const char* need : {"true", "false"}) {
        QByteArray pdf = makePdfObjects({
            QByteArray("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances ") + need
                + " /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >> >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>",
            streamObject("", "BT ET"),
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Grace Hopper) /DA (/Helv 12 Tf 0 g)"
            " /Rect [50 700 300 720] /P 3 0 R /AP << /N 6 0 R >> >>",
            streamObject("/Type /XObject /Subtype /Form /BBox [0 0 250 20] /Resources << /Font << /Helv 7 0 R >> >>",
                         "/Tx BMC BT /Helv 12 Tf 0 g 2 5 Td (Ada Lovelace) Tj ET EMC"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        });
        EditSession editor(pdf);
        QVariantMap answer = editor.call(editor.step("flattenForms"));
        ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        Reader after(editor.save());
        QString text = after.text(0);
        // Comparing the two C strings directly would compare their addresses; the QByteArray makes
        // it a comparison of the characters.
        const bool asked = QByteArray(need) == "true";
        // Exactly one of the names may appear. Both together would mean that the new appearance
        // was drawn over the old one.
        EXPECT_EQ(text.contains("Grace Hopper"), asked) << need << ": " << text.toStdString();
        EXPECT_EQ(text.contains("Ada Lovelace"), !asked) << need << ": " << text.toStdString();
        EXPECT_TRUE(after.fields().isEmpty());
    }
}

TEST(EngineEditDraw, FlattenedAnnotationsKeepTheirLook)
{
    // The square has a border and a fill, the circle carries flag 2, which hides it, and the link
    // is only an area to click. None of them has a stored appearance. The content ends with a line
    // width set outside q and Q, which anything appended after it would inherit.
    QByteArray pdf = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R] >>",
        streamObject("", "q 1 0 0 rg 0 0 612 792 re f Q 2 w"),
        "<< /Type /Annot /Subtype /Square /Rect [100 100 300 200] /C [0 0 1] /IC [0 1 0] /Border [0 0 4] >>",
        "<< /Type /Annot /Subtype /Circle /Rect [300 400 500 600] /C [0 0 0] /F 2 >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (x) >> >>",
    });
    Reader before(pdf);
    QImage shown = before.render(0);
    EditSession editor(pdf);
    ASSERT_TRUE(editor.call(editor.step("flattenAnnotations")).isEmpty());
    QByteArray saved = editor.save();
    Reader after(saved);
    QImage flat = after.render(0);
    // This covers the hidden circle too: drawing it into the page would add an outline that was
    // not there before.
    EXPECT_LT(pixelDifference(shown, flat), 0.002);
    EXPECT_FALSE(saved.contains("/Square"));
    // Finding these names also shows that the saved dictionaries can be searched as plain bytes,
    // which the check for /Square above relies on.
    EXPECT_TRUE(saved.contains("/Circle")) << "a hidden annotation stays as it was";
    EXPECT_TRUE(saved.contains("/Link"));
}

TEST(EngineEditDraw, EveryDrawingStepKeepsTheProtection)
{
    // The first case opens without a password and is encrypted all the same; the second needs the
    // user password both for the session and for reading the result.
    struct Case {
        const char* user;
        const char* owner;
        const char* openWith;
    } cases[] = { { "", "owner", nullptr }, { "user", "owner", "user" } };
    for (const Case& c : cases) {
        // A page with form fields, so that flattening has something to do.
        QByteArray locked = encryptPdf(makeFormPdf(), 4, c.user, c.owner, -4);
        EditSession editor(locked, c.openWith ? QString(c.openWith) : QString());
        // All the steps run on one session and are saved once, so the protection has to survive
        // them together: text in a script that needs a system font, an image, invisible text and
        // both kinds of flattening.
        Request w = editor.step("watermark");
        ASSERT_TRUE(editor.call(watermarkKeys(w, -1, QString::fromUtf8("Черновик"), 30, 2, 3, 4)).isEmpty());
        Source png { makePng(8, 8) };
        ASSERT_TRUE(editor.call(editor.step("addImageStamp").i("sourceLength", png.data.size()).i("page", 0)
                                   .d("x", 10).d("y", 10).d("width", 50).d("height", 50).d("opacity", 0.4),
                        { &png })
                        .isEmpty());
        ASSERT_TRUE(editor.call(editor.step("hiddenText").i("page", 0).strings("texts", { "hidden" })
                                   .reals("boxes", { 10, 10, 100, 20 }).d("pageWidth", 612).d("pageHeight", 792))
                        .isEmpty());
        ASSERT_TRUE(editor.call(editor.step("flattenForms")).isEmpty());
        ASSERT_TRUE(editor.call(editor.step("flattenAnnotations")).isEmpty());
        QByteArray saved = editor.save();
        // True when the user password is not empty. Only then can opening without one be expected
        // to fail.
        if (*c.user) {
            EXPECT_TRUE(Reader(saved).facts.value("error").toString().contains("password"));
        }
        Reader out(saved, c.openWith ? QString(c.openWith) : QString());
        EXPECT_TRUE(out.facts.value("isEncrypted").toBool());
        EXPECT_EQ(out.facts.value("encryptionAlgorithm").toLongLong(), 4);
        // The word comes from the hidden text step, so it has survived both flattenings that
        // followed and can be read once the file is decrypted.
        EXPECT_TRUE(out.text(0).contains("hidden"));
        EXPECT_TRUE(out.fields().isEmpty());
    }
}

TEST(EngineEditDraw, CornerMarksShrinkToFitSmallPages)
{
    // The first three marks do not fit at the size asked for. On the page 90 points wide, margins
    // of 28 on both sides would leave 34 points for thirteen characters at 12 points. The page of
    // 60 x 200 is turned and displayed as 200 x 60.
    struct Case {
        double width, height;
        int rotation;
        QString text;
        double size;
        int corner; // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    } cases[] = {
        {90, 50, 0, "Page 10 of 12", 12, 3},
        {150, 100, 0, "CONFIDENTIAL", 40, 0},
        {60, 200, 90, "Page 1 of 1", 12, 2},
        // Room enough: drawn at its own size, 28 points in.
        {612, 792, 0, "Page 10 of 12", 12, 3},
    };
    for (const Case& c : cases) {
        const std::string what
            = c.text.toStdString() + " on " + std::to_string(int(c.width)) + " x " + std::to_string(int(c.height));
        EditSession editor(makePdf({""}, c.width, c.height, c.rotation));
        Request r = editor.step("watermark");
        // The keys are written out because watermarkKeys always sets margins of 24, and this test
        // needs 28 and 22.
        r.i("page", 0)
            .s("text", c.text)
            .d("opacity", 1)
            .d("fontSize", c.size)
            .d("rotation", 0)
            .d("r", 0)
            .d("g", 0)
            .d("b", 0)
            .i("layer", 0)
            .i("posType", 1)
            .i("corner", c.corner)
            .d("marginX", 28)
            .d("marginY", 22);
        ASSERT_TRUE(editor.call(r).isEmpty()) << what;
        Reader out(editor.save());
        // The longer side becomes 800 pixels, so the small pages are enlarged: 90 x 50 points are
        // drawn at almost nine pixels per point, which makes narrow gaps measurable.
        QImage page = out.render(0, 800);
        int dark = 0;
        QRect area = darkArea(page, 160, &dark);
        ASSERT_GT(dark, 20) << what;
        // Whole, clear of every edge, in its corner.
        EXPECT_GT(area.left(), 0) << what;
        EXPECT_GT(area.top(), 0) << what;
        EXPECT_LT(area.right(), page.width() - 1) << what;
        EXPECT_LT(area.bottom(), page.height() - 1) << what;
        // Nearer its corner's edges than the others (a mark that fills the
        // width lies as near to both).
        const bool left = c.corner == 0 || c.corner == 2, top = c.corner < 2;
        // The empty columns on either side of the ink, and below the empty rows above and under
        // it.
        const int gapLeft = area.left(), gapRight = page.width() - 1 - area.right();
        const int gapTop = area.top(), gapBottom = page.height() - 1 - area.bottom();
        // For corner 3 this asks that the gap on the right is at most 2 pixels more than the one
        // on the left. The next check is strict, because the height of a single line does not fill
        // the page.
        EXPECT_LE(left ? gapLeft : gapRight, (left ? gapRight : gapLeft) + 2) << what;
        EXPECT_LT(top ? gapTop : gapBottom, top ? gapBottom : gapTop) << what;
        EXPECT_TRUE(out.text(0).contains(c.text)) << what << " reads " << out.text(0).toStdString();
        // Only the full-size page has room for the margin as asked. The scale turns the gap from
        // pixels back into points before it is compared with 28.
        if (c.width == 612) {
            const double scale = page.width() / 612.0;
            EXPECT_NEAR((page.width() - 1 - area.right()) / scale, 28, 3) << what;
        }
    }
}

// Whether the first stamp on the first page (a Do of a resource the engine
// named) is drawn inside a text object, where drawing may not go.
bool stampInTextObject(const QByteArray& pdf)
{
    // Reads the page's content token by token and keeps track of whether a BT is open. The loop
    // stops at the first stamp, so inText keeps the state that holds there.
    bool inText = false, found = false;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        pdf_lexbuf buf;
        pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
        fz_stream* stm = nullptr;
        // MuPDF's exceptions jump out of the block with longjmp. Without fz_var the value that stm
        // is given inside fz_try could be lost by the time fz_always drops it.
        fz_var(stm);
        fz_try(ctx)
        {
            // A page may have several content streams. This reads them as one, so a text object
            // opened in one stream is still open in the next.
            stm = pdf_open_contents_stream(ctx, doc, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0),
                PDF_NAME(Contents)));
            bool stampNamed = false;
            for (pdf_token tok = pdf_lex(ctx, stm, &buf); tok != PDF_TOK_EOF && !found;
                 tok = pdf_lex(ctx, stm, &buf)) {
                // Only keywords count. The letters BT inside a string arrive as a string token and
                // change nothing.
                if (tok == PDF_TOK_KEYWORD && !strcmp(buf.scratch, "BT")) inText = true;
                else if (tok == PDF_TOK_KEYWORD && !strcmp(buf.scratch, "ET")) inText = false;
                else if (tok == PDF_TOK_KEYWORD && !strcmp(buf.scratch, "Do") && stampNamed) found = true;
                // Set after the checks, so that a Do sees the token just before it, which is the
                // name it draws. A Do of some other resource of the page is passed over.
                stampNamed = tok == PDF_TOK_NAME && !strncmp(buf.scratch, "Orvel", 5);
            }
        }
        fz_always(ctx)
        {
            // stm is still null when opening the stream failed, and dropping null does nothing.
            fz_drop_stream(ctx, stm);
            pdf_lexbuf_fin(ctx, &buf);
        }
        fz_catch(ctx) ADD_FAILURE() << fz_caught_message(ctx);
    });
    // Without a stamp inText would say nothing about one, so its absence is reported as a failure
    // of its own.
    EXPECT_TRUE(found) << "no stamp on the page";
    return inText;
}

// One 612 x 792 page whose content ends inside the marked content of a
// layer that is hidden.
QByteArray hiddenLayerLeftOpenPdf(const QByteArray& content)
{
    // The default configuration lists object 5 as switched off, and /Properties gives it the name
    // oc1 for the content to use. Whatever is drawn while the BDC of that layer is still open
    // stays invisible, including a stamp that is simply appended.
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> /Properties"
        " << /oc1 5 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /OCG /Name (hidden) >>",
        streamObject("", content),
    });
}

// The first page as poppler's pdftoppm draws it at 72 dpi; null when it
// draws nothing.
QImage popplerPage(const QByteArray& pdf)
{
    // The directory and both files in it are deleted on return; by then the image has been read
    // into memory.
    QTemporaryDir dir;
    QFile in(dir.filePath("in.pdf"));
    if (!in.open(QIODevice::WriteOnly))
        return {};
    in.write(pdf);
    // Closing writes out what is buffered, so that pdftoppm finds the whole file.
    in.close();
    QProcess draw;
    // With -singlefile the output is called out.png, without a page number added to the name.
    draw.start("pdftoppm",
               {"-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", in.fileName(), dir.filePath("out")});
    // Also false when the program cannot be started, so a machine without pdftoppm gives a null
    // image and fails the checks. The limit is two minutes.
    if (!draw.waitForFinished(120000))
        return {};
    // If nothing was written, loading fails and the result is a null image.
    return QImage(dir.filePath("out.png")).convertToFormat(QImage::Format_RGB32);
}

TEST(EngineEditDraw, StampsShowOverContentThatLeavesItsStateOpen)
{
    // Each content clips to the top left quarter (306 x 396 points) in the
    // state it leaves open, or leaves a text object open; a stamp at the
    // bottom right drawn in that state is cut away or drawn where drawing
    // may not go.
    const QByteArray clip = "0 396 306 396 re W n ";
    // In the contents built here the clip stands before the first q, so restoring each state they
    // leave open would still leave it in force. The cases end in different ways that a reader may
    // stumble over; in one of them a Q inside a string, split across two streams, must not be
    // taken for the operator.
    struct Case {
        const char* name;
        QByteArray pdf;
        const char* text; // the page's own text, which stays
    } cases[] = {
        {"open save", damagedPdf("unbalanced-open-save.pdf"), "kept ) Q"},
        {"extra restore", damagedPdf("unbalanced-extra-restore.pdf"), "after the restore"},
        {"text never ended", damagedPdf("unterminated-text.pdf"), "text never ended"},
        {"saves three deep", unbalancedContentPdf({clip + "q q q BT /F1 24 Tf 72 700 Td (three deep) Tj ET"}),
         "three deep"},
        {"a Q in a string across streams", unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (split", "Q) Tj ET"}),
         "split"},
        {"a string never closed",
         unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (open) Tj ET (never (closed \\"}), "open"},
        // poppler reads no further than these, nor any stream after them.
        {"too few operands", unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (few) Tj ET 1 0 cm"}), "few"},
        {"too few operands, then a string never closed",
         unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (few) Tj 2 Td (open"}), "few"},
        {"an unknown operator", unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (unknown) Tj ET xyzzy 1"}),
         "unknown"},
        {"an array never closed", unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (array) Tj ET [ 1 2"}),
         "array"},
        {"a dictionary never closed",
         unbalancedContentPdf({clip + "q BT /F1 24 Tf 72 700 Td (dictionary) Tj ET << /A 1"}), "dictionary"},
        {"a hidden layer's marked content never ended",
         hiddenLayerLeftOpenPdf(clip + "q BT /F1 24 Tf 72 700 Td (layer) Tj ET /OC /oc1 BDC 0 0 10 10 re f"), "layer"},
        {"a hidden layer's marked content never ended, then too few operands",
         hiddenLayerLeftOpenPdf(clip + "q BT /F1 24 Tf 72 700 Td (layer) Tj ET /OC /oc1 BDC 0 0 10 10 re f 1 cm"),
         "layer"},
    };
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    // The corner is where the stamps go. The other rectangle is the clipped quarter with the
    // page's own drawing, which must not change.
    const QRect corner(306, 396, 306, 396), own(0, 0, 306, 396); // displayed, 1 pixel per point
    for (Case& c : cases) {
        const QImage before = Reader(c.pdf).render(0, 792);
        // Each content is stamped twice, in separate sessions, once with text and once with an
        // image.
        for (bool image : { false, true }) {
            const std::string what = std::string(c.name) + (image ? ", image stamp" : ", watermark");
            EditSession editor(c.pdf);
            Source stamp { png };
            Request w = editor.step("watermark");
            // The image covers x 400 to 500 and y 150 to 200, which is displayed in rows 592 to
            // 642, well inside the corner. The watermark goes to corner 3, the bottom right.
            const QVariantMap answer = image
                ? editor.call(editor.step("addImageStamp").i("sourceLength", png.size()).i("page", 0).d("x", 400)
                                  .d("y", 150).d("width", 100).d("height", 50).d("opacity", 1),
                      { &stamp })
                : editor.call(watermarkKeys(w, 0, "STAMPED", 24, 1, 3));
            ASSERT_TRUE(answer.isEmpty()) << what << ": " << answer.value("error").toString().toStdString();
            const QByteArray saved = editor.save();
            Reader out(saved);
            const QString text = out.text(0);
            EXPECT_TRUE(text.contains(c.text)) << what << " reads " << text.toStdString();
            const QImage after = out.render(0, 792);
            if (image) {
                // The middle of the image stamp: user space (450, 175) is displayed in row 617.
                const QRgb middle = after.pixel(450, 792 - 175);
                EXPECT_TRUE(qRed(middle) > 200 && qGreen(middle) < 60) << what << ": not drawn";
            } else {
                EXPECT_TRUE(text.contains("STAMPED")) << what << " reads " << text.toStdString();
                int dark = 0;
                // Only the count is wanted here; the rectangle is ignored.
                darkArea(after.copy(corner), 160, &dark);
                EXPECT_GT(dark, 50) << what << ": not drawn";
            }
            // More than 0.001 of the corner's 306 x 396 pixels, about 121, have to differ from the
            // page before the stamp.
            EXPECT_GT(pixelDifference(before.copy(corner), after.copy(corner)), 0.001) << what;
            // The content's own quarter has to look as before, so closing what was left open may
            // not alter what the page itself draws.
            EXPECT_EQ(pixelDifference(before.copy(own), after.copy(own)), 0) << what;
            EXPECT_FALSE(stampInTextObject(saved)) << what;
            // poppler draws the stamp too.
            const QImage other = popplerPage(saved);
            // Stops the test when poppler drew nothing, since the null image would have no pixels
            // to read below. The size also confirms one pixel per point.
            ASSERT_EQ(other.size(), QSize(612, 792)) << what;
            if (image) {
                const QRgb middle = other.pixel(450, 792 - 175);
                EXPECT_TRUE(qRed(middle) > 200 && qGreen(middle) < 60) << what << ": not drawn by poppler";
            } else {
                int dark = 0;
                darkArea(other.copy(corner), 160, &dark);
                EXPECT_GT(dark, 50) << what << ": not drawn by poppler";
            }
        }
    }
}

// A page whose /Resources is a stream (MuPDF reads its dictionary, poppler
// none) gets a dictionary holding those entries: beside the stamp's, or as
// the resources of the form a fit to another paper size draws the page
// with. poppler then draws the page's own text, and the stamp.
TEST(EngineEditDraw, StepsOnAPageWhoseResourcesAreAStreamGiveItADictionary)
{
    // The resources are object 5, a stream with no data whose dictionary names the font, object 4.
    // The content, object 6, needs that entry to show its text.
    const QByteArray pdf = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        streamObject("/Font << /F1 4 0 R >>", ""),
        streamObject("", "BT /F1 48 Tf 72 700 Td (own text) Tj ET"),
    });
    // The watermark adds an entry of its own to the page's resources, while the fit moves the
    // page's content into a form, so the dictionary has to be made in two different places.
    for (bool stamp : {true, false}) {
        const char* what = stamp ? "watermark" : "fit to A4";
        EditSession editor(pdf);
        Request w = editor.step("watermark");
        const QVariantMap answer = stamp
            ? editor.call(watermarkKeys(w, 0, "STAMPED", 24, 1, 3))
            : editor.call(editor.step("fitPage").i("page", 0).d("width", 595).d("height", 842));
        ASSERT_TRUE(answer.isEmpty()) << what;
        const QByteArray saved = editor.save();
        bool dictionary = false, font = false;
        inspectPdf(saved, [&](fz_context* ctx, pdf_document* doc) {
            pdf_obj* res = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Resources));
            // After the fit, the page's resources hold only what draws the form. The entries that
            // the text needs are in the resources of the form, which this path leads to.
            if (!stamp)
                res = pdf_dict_getp(ctx, res, "XObject/OrvelPage/Resources");
            // pdf_is_dict is also true for a stream, because a stream has a dictionary. Ruling the
            // stream out is what tells the new resources from the old ones.
            dictionary = pdf_is_dict(ctx, res) && !pdf_is_stream(ctx, res);
            // pdf_dict_getp follows the path entry by entry and gives null where one is missing.
            font = pdf_dict_getp(ctx, res, "Font/F1") != nullptr;
        });
        EXPECT_TRUE(dictionary) << what;
        EXPECT_TRUE(font) << what;
        // MuPDF could read the text from the start, so this only guards against losing it. The
        // render by poppler below shows whether the dictionary helps.
        EXPECT_TRUE(Reader(saved).text(0).contains("own text")) << what;
        const QImage other = popplerPage(saved);
        ASSERT_FALSE(other.isNull()) << what;
        int dark = 0;
        // The baseline is at 792 - 700 = 92 rows from the top, and the slight change of scale for
        // A4 keeps the text within the top 200 rows.
        darkArea(other.copy(QRect(0, 0, other.width(), 200)), 160, &dark);
        EXPECT_GT(dark, 200) << what << ": the page's text is not drawn by poppler";
        if (stamp) {
            dark = 0;
            // The bottom right quarter, where corner 3 puts the watermark and the page itself
            // draws nothing.
            darkArea(other.copy(QRect(306, 396, 306, 396)), 160, &dark);
            EXPECT_GT(dark, 50) << "the stamp is not drawn by poppler";
        }
    }
}
