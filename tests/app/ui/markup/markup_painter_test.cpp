/*
 * Checks how markup objects turn into pixels, from text layout through PNG export to the painter
 * that keeps a layer between paints. Layout is tested on the laid-out lines and glyph runs, export
 * by reading the written file back and sampling pixels. The layer tests compare whole frames
 * instead: a painter that reuses earlier work must give the same image as one that starts afresh.
 * Object positions and sizes are fractions of the page, so a sampled pixel is the fraction times
 * the canvas size.
 */
#include "services/markup/markup_text.h"
#include "ui/app_assets.h"
#include "ui/markup/markup_painter.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

using namespace orvel;

namespace {

class MarkupPainterTest : public orvel::testing::TempDirTest {
protected:
    // The fonts have to be registered before any text is laid out, or the glyph checks would run
    // against whatever fonts the system offers.
    void SetUp() override { loadAppFonts(); }
};

// The box starts at 0.1, so width is its own extent and not its right edge; a smaller width forces
// more line breaks.
std::shared_ptr<const TextMarkup> box(const QString& text, MarkupTextAlign align, double width = 0.5)
{
    MarkupTextStyle style;
    style.size = 0.03;
    style.align = align;
    return std::make_shared<const TextMarkup>("t", 0, MarkupRect{0.1, 0.1, 0.1 + width, 0.5}, text, style);
}

// Glyph index 0 is the font's "missing character" glyph, so the count is 0 only when each
// character found a font that can draw it.
int missingGlyphs(const MarkupTextPainter& laid)
{
    int missing = 0;
    for (const QGlyphRun& run : laid.layout().glyphRuns()) {
        for (quint32 g : run.glyphIndexes()) {
            missing += g == 0 ? 1 : 0;
        }
    }
    return missing;
}

// Looks at alpha alone, so it suits images exported on a transparent ground; on a filled page it
// would be true at once.
bool hasInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(MarkupText, DirectionFollowsTheFirstDecidingLetter)
{
    // Digits, brackets and the plain quote decide nothing, and neither does Cyrillic: "Привет
    // שלום" still runs right to left. The multiplication sign (0xD7) and the curly quote (0x201C)
    // do decide, for left to right, although they are no letters. Text with nothing that decides
    // falls back to left to right.
    const struct {
        QString text;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"123 שלום", Qt::RightToLeft},   {"(مرحبا)", Qt::RightToLeft},      {"123 abc", Qt::LeftToRight},
        {"Привет שלום", Qt::RightToLeft}, {QString(QChar(0xD7)) + "שלום", Qt::LeftToRight},
        {"12 34", Qt::LeftToRight},       {QString(QChar(0x201C)) + "שלום", Qt::LeftToRight},
        {"\"שלום", Qt::RightToLeft},      {QString(), Qt::LeftToRight},      {"日本語", Qt::LeftToRight},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markupTextDirection(c.text), c.direction) << c.text.toStdString();
    }
    EXPECT_EQ(markupFontById("").id, "inter");
    // Ids are matched by exact case, and an unknown id falls back to inter.
    EXPECT_EQ(markupFontById("Lora").id, "inter");
    EXPECT_EQ(markupFontById("lora").family, "MarkupLora");
}

TEST_F(MarkupPainterTest, EveryScriptBreaksAlignsAndHasItsGlyphs)
{
    const QString scripts[] = {
        "The quick brown fox jumps over the lazy dog again and again",
        "مرحبا بالعالم هذا نص عربي طويل يلتف على عدة أسطر",
        "שלום עולם זה טקסט עברי ארוך שנשבר לכמה שורות",
        "日本語のテキストは単語の区切りがなくても折り返されます中文文本也一样",
        "Hello עולם 123 مرحبا world",
    };
    for (const QString& text : scripts) {
        // A quarter of the page is narrow enough that each sample must wrap, including the
        // Japanese and Chinese one, which has no spaces to break at.
        const auto start = TextMarkupLayout::layoutText(*box(text, MarkupTextAlign::start, 0.25));
        EXPECT_GT(start->lineCount(), 1) << text.toStdString();
        EXPECT_EQ(missingGlyphs(*start), 0) << text.toStdString();
        // Start means the writing direction's start: the right edge for
        // right-to-left text, the left edge otherwise.
        const QTextLine first = start->layout().lineAt(0);
        const bool rtl = markupTextDirection(text) == Qt::RightToLeft;
        // The cursor position of the line's first character shows which edge the line starts from:
        // near 0 for left to right, near the line's full width for right to left.
        const double startX = first.cursorToX(first.textStart());
        EXPECT_NEAR(startX, rtl ? first.width() : 0.0, first.width() * 0.01) << text.toStdString();
    }
    // Word break: a short Latin box breaks between words, never inside one.
    const auto latin = TextMarkupLayout::layoutText(*box("alpha beta gamma", MarkupTextAlign::start, 0.2));
    for (int i = 0; i < latin->lineCount(); ++i) {
        const QTextLine line = latin->layout().lineAt(i);
        // A line keeps the space it broke at, so the piece is trimmed before it is compared. The
        // whole text is not among the allowed pieces, so a box that failed to wrap fails here too.
        const QString piece = latin->layout().text().mid(line.textStart(), line.textLength()).trimmed();
        EXPECT_TRUE(QStringList({"alpha", "beta", "gamma", "alpha beta", "beta gamma"}).contains(piece))
            << piece.toStdString();
    }
    // Fitting the height twice returns the very same object.
    const auto fitted = TextMarkupLayout::fitted(*box("abc", MarkupTextAlign::center), 0.75);
    // This compares the shared pointers, not the contents: an object that already fits must come
    // back without a copy being made.
    EXPECT_EQ(TextMarkupLayout::fitted(*fitted, 0.75), fitted);
}

TEST_F(MarkupPainterTest, ExportIsTransparentWhereNothingPaints)
{
    const QString file = path("empty.png");
    exportMarkupPng({}, QSizeF(160, 90), file, {});
    const QImage empty(file);
    ASSERT_EQ(empty.size(), QSize(160, 90));
    EXPECT_FALSE(hasInk(empty));

    // A link without a style has a colour and a rect but draws nothing, so it must neither count
    // as painting nor leave a trace in the export.
    auto invisible = std::make_shared<const LinkMarkup>("l", 0, MarkupRect{0.1, 0.1, 0.5, 0.5}, LinkKind::web,
                                                        "https://a.b", LinkStyle::none, 0xFF0000FF);
    EXPECT_FALSE(paintsPixels(*invisible));
    exportMarkupPng({invisible}, QSizeF(160, 90), file, {});
    EXPECT_FALSE(hasInk(QImage(file)));

    // On 200 pixels the rectangle spans 50 to 150: (100, 100) is in the green fill, (50, 100) on
    // the red left outline and (20, 20) outside.
    auto rect = ShapeMarkup::drag({0.25, 0.25}, {0.75, 0.75}, "s", ShapeKind::rectangle, 0, 0xFFFF0000, 0.01, false,
                                  0xFF00FF00u);
    exportMarkupPng({rect}, QSizeF(200, 200), file, {});
    const QImage shape(file);
    EXPECT_EQ(QColor(shape.pixel(100, 100)), QColor(0, 255, 0));
    EXPECT_EQ(qAlpha(shape.pixel(20, 20)), 0);
    EXPECT_EQ(qRed(shape.pixel(50, 100)), 255);
}

TEST_F(MarkupPainterTest, ExportedTextInEveryScriptPaints)
{
    const QString file = path("text.png");
    QList<MarkupObjectPtr> objects;
    const QString texts[] = {"Latin", "عربي", "עברית", "日本語 中文 한국어"};
    double top = 0.05;
    for (const QString& t : texts) {
        MarkupTextStyle style;
        style.size = 0.05;
        objects.append(std::make_shared<const TextMarkup>(t, 0, MarkupRect{0.05, top, 0.95, top + 0.2}, t, style));
        EXPECT_EQ(missingGlyphs(*TextMarkupLayout::layoutText(*objects.last()->as<TextMarkup>())), 0)
            << t.toStdString();
        // Boxes are 0.2 high and start 0.22 apart, which leaves a gap between them. The strips cut
        // out below are 160 pixels high, 0.2 of 800, so ink in one strip cannot come from a
        // neighbouring box.
        top += 0.22;
    }
    exportMarkupPng(objects, QSizeF(800, 800), file, {});
    const QImage image(file);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(hasInk(image.copy(0, int((0.05 + i * 0.22) * 800), 800, 160))) << i;
    }
}

TEST_F(MarkupPainterTest, TablesStripeDataRowsAndDrawThinBordersOnePixelWide)
{
    // Four rows of 100 pixels on a 1000-pixel canvas, no text.
    auto table = [](bool header, double border) {
        auto blank = TableMarkup::blank(1, header, "t", 0, MarkupRect{0, 0, 1, 1}, 4);
        TableMarkup::Changes changes;
        changes.rowHeights = QList<double>(4, 0.1);
        changes.headerFill = 0xFFFF0000;
        changes.zebra = 0xFF00FF00;
        changes.borderWidth = border;
        changes.borderColor = 0xFF0000FF;
        return blank->copyWith(changes);
    };
    const QString file = path("table.png");
    // Striping starts at the second data row and does not count the header: with a header, rows 0
    // to 3 are header, plain, zebra, plain; without one they are plain, zebra, plain, zebra.
    const struct {
        bool header;
        QList<QRgb> rows;
    } cases[] = {
        {true, {qRgb(255, 0, 0), 0, qRgb(0, 255, 0), 0}},
        {false, {0, qRgb(0, 255, 0), 0, qRgb(0, 255, 0)}},
    };
    for (const auto& c : cases) {
        exportMarkupPng({table(c.header, 0)}, QSizeF(1000, 1000), file, {});
        const QImage image(file);
        for (int i = 0; i < 4; ++i) {
            // Samples the middle of each row, at y 50, 150, 250 and 350, clear of the borders.
            const QRgb pixel = image.pixel(500, 50 + 100 * i);
            // A fully transparent pixel becomes 0 and any other is made opaque, so that it can be
            // compared with qRgb values, whose alpha is 255.
            EXPECT_EQ(qAlpha(pixel) == 0 ? 0 : (pixel | 0xFF000000), c.rows[i]) << c.header << " row " << i;
        }
        // No border lines at width 0.
        EXPECT_EQ(qAlpha(image.pixel(500, 100)), qAlpha(image.pixel(500, 130)));
        // The same check at the table's outer left edge, where x is 0.
        EXPECT_EQ(qAlpha(image.pixel(0, 130)), qAlpha(image.pixel(500, 130)));
    }
    // A border far thinner than a pixel is still drawn a pixel wide; the
    // painted height follows the rows, not the rect.
    exportMarkupPng({table(false, 0.00001)}, QSizeF(1000, 1000), file, {});
    const QImage lined(file);
    // The line lies on the boundary at y 100 and may fall on either pixel row or be shared by
    // both, so the blue of the two is added up. The zebra green has no blue to disturb the sum.
    EXPECT_GT(qBlue(lined.pixel(500, 100)) + qBlue(lined.pixel(500, 99)), 200);
    EXPECT_GT(qBlue(lined.pixel(500, 400)) + qBlue(lined.pixel(500, 399)), 200);
    // The rect reaches down to 1000, but four rows of 100 end at 400, so nothing may show at 600.
    EXPECT_EQ(qAlpha(lined.pixel(500, 600)), 0);
}

namespace {

// Gives a picture only once it has been "loaded".
class SwitchingImages : public MarkupImageSource {
public:
    // Tests set this between two paints to play the part of a picture that finishes loading; while
    // empty, the painter shows its placeholder.
    std::optional<QImage> image;
    std::optional<QImage> imageFor(const ImageMarkup&, QSizeF) override { return image; }
};

QImage paintedBy(const MarkupPainter& painter, QSize size)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    QPainter p(&frame);
    painter.paint(p, QSizeF(size));
    return frame;
}

} // namespace

// The editor's painter repaints from its kept layer, yet shows exactly what a
// fresh paint shows: after a picture arrives, at a new size, and when a
// painter built on its predecessor adds objects on top.
TEST_F(MarkupPainterTest, KeptLayerShowsWhatAFreshPaintShows)
{
    QList<MarkupObjectPtr> objects;
    for (int i = 0; i < 20; ++i) {
        // The colour grows with i without reaching the alpha byte: i = 19 gives 0xFFBED1E4.
        // Distinct colours make a wrong stacking order visible.
        InkStroke stroke{0xFF000000u | quint32(i * 0x0A0B0C), 0.01, i % 4 == 0,
                         {{0.05 * i, 0.1}, {0.05 * i + 0.1, 0.5}, {0.05 * i, 0.9}}};
        objects.append(InkMarkup::fromStroke(QStringLiteral("k%1").arg(i), 0, stroke, 0.75));
    }
    objects.append(std::make_shared<const ImageMarkup>("p", 0, MarkupRect{0.3, 0.3, 0.7, 0.7}, 0.3, "a.png", 1, 1, true));
    SwitchingImages images;
    MarkupPainter painter(objects, true, &images);
    const QSize size(300, 400);
    const QImage placeholder = paintedBy(painter, size);
    // The second paint of an unchanged page may come from the kept layer and must not differ from
    // the first.
    EXPECT_EQ(paintedBy(painter, size), placeholder);

    QImage picture(50, 50, QImage::Format_RGB32);
    picture.fill(Qt::red);
    images.image = picture;
    // The same painter again: its objects have not changed, only the answer of the image source,
    // and it has to notice that.
    const QImage withPicture = paintedBy(painter, size);
    // Rules out that the next comparison passes merely because both painters left the picture out.
    EXPECT_NE(withPicture, placeholder);
    EXPECT_EQ(withPicture, paintedBy(MarkupPainter(objects, true, &images), size));
    EXPECT_EQ(paintedBy(painter, QSize(150, 200)), paintedBy(MarkupPainter(objects, true, &images), QSize(150, 200)));

    // One more object on top; and a list that differs below keeps nothing.
    QList<MarkupObjectPtr> more = objects;
    more.append(ShapeMarkup::drag({0.1, 0.1}, {0.9, 0.9}, "s", ShapeKind::arrow, 0, 0xFF00AA00, 0.02, true));
    // The last paint was at 150 by 200. Painting again at the full size gives the painters built
    // on this one a layer of the size they are compared at.
    paintedBy(painter, size);
    EXPECT_EQ(paintedBy(MarkupPainter(more, true, &images, painter), size), paintedBy(MarkupPainter(more, true, &images), size));
    QList<MarkupObjectPtr> fewer = more;
    // Without its first object the list no longer begins with the predecessor's objects, so
    // reusing the layer would leave the removed stroke on the page.
    fewer.removeFirst();
    EXPECT_EQ(paintedBy(MarkupPainter(fewer, true, &images, painter), size), paintedBy(MarkupPainter(fewer, true, &images), size));
}

// A page of many strokes and shapes is painted in bands at once; it must come
// out pixel for pixel as one painter paints it (here: painters that each add
// fewer objects than are banded), at device pixel ratios 1 and 2.
TEST_F(MarkupPainterTest, BandedPaintMatchesOnePainter)
{
    QList<MarkupObjectPtr> objects;
    // A fixed seed gives the same page on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 600; ++i) {
        const QPointF a(random.bounded(1.0), random.bounded(1.0));
        if (i % 7 == 0) {
            const ShapeKind kinds[] = {ShapeKind::line, ShapeKind::arrow, ShapeKind::rectangle, ShapeKind::ellipse};
            const QPointF b(random.bounded(1.0), random.bounded(1.0));
            objects.append(ShapeMarkup::drag(a, b, QStringLiteral("s%1").arg(i), kinds[i % 4], 0,
                                             0xFF000000u | random.bounded(0xFFFFFF), 0.002 + random.bounded(0.01),
                                             i % 3 == 0, i % 2 ? std::optional<quint32>(0x80FF8800u) : std::nullopt));
            continue;
        }
        InkStroke stroke{0xFF000000u | random.bounded(0xFFFFFF), 0.002 + random.bounded(0.01), i % 5 == 0, {a}};
        for (int k = 0; k < 8; ++k) {
            // Each point lies at most 0.03 from the last in either direction, so strokes wander
            // across band borders and sometimes off the page.
            stroke.points.append(stroke.points.last() + QPointF(random.bounded(0.06) - 0.03, random.bounded(0.06) - 0.03));
        }
        objects.append(InkMarkup::fromStroke(QStringLiteral("k%1").arg(i), 0, stroke, 0.75));
    }
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        auto paint = [&](const MarkupPainter& painter) {
            // At ratio 2 the image has 1200 by 1600 device pixels, while the painter still works
            // in 600 by 800 logical ones.
            QImage frame(QSize(600, 800) * ratio, QImage::Format_ARGB32_Premultiplied);
            frame.setDevicePixelRatio(ratio);
            frame.fill(Qt::white);
            QPainter p(&frame);
            painter.paint(p, QSizeF(600, 800));
            return frame;
        };
        MarkupPainter step(objects.mid(0, 200), false, nullptr);
        paint(step);
        // The painters take on 200, 400 and 600 objects. Each has painted before the next is built
        // on it, so the next finds a layer to start from and adds only 200 objects.
        for (qsizetype n = 400; n <= objects.size(); n += 200) {
            MarkupPainter next(objects.mid(0, n), false, nullptr, step);
            paint(next);
            step = next;
        }
        // The left side paints all 600 objects in one go, the right side is the result built up in
        // steps.
        EXPECT_EQ(paint(MarkupPainter(objects, false, nullptr)), paint(step));
    }
}
