#include "corpus_judge.h"
#include "poppler_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pdf_corpus_ops {
namespace {

// A one-page PDF (of 200 x 200 pt unless pageKeys name a box): content, the
// page's resources and the objects after them (numbered from 4), written out
// with their offsets.
QByteArray onePage(const QByteArray& content, const QByteArray& resources, const QList<QByteArray>& more = {},
                   const QByteArray& pageKeys = " /MediaBox [0 0 200 200]")
{
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R" + pageKeys + " >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    objects += more;
    QByteArray pdf = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A light tiling pattern of grey dots filling most of the page, as the
// pattern test pages do. Without its colour space in the resources (what a
// strip that misses "/Cs cs" leaves) poppler fills with black.
QByteArray patternPage(bool keepColourSpace)
{
    const QByteArray tile = "0.75 g 2 2 4 4 re f";
    const QByteArray pattern = "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 "
                               "/YStep 8 /Resources << >> /Length "
        + QByteArray::number(tile.size()) + " >>\nstream\n" + tile + "\nendstream";
    const QByteArray resources = keepColourSpace ? "<< /ColorSpace << /Cs [/Pattern] >> /Pattern << /P1 5 0 R >> >>"
                                                 : "<< /Pattern << /P1 5 0 R >> >>";
    return onePage("/Cs cs /P1 scn 10 10 180 180 re f", resources, {pattern});
}

// A photograph-like picture (smooth shading, fine noise and a few sharp
// edges) drawn over most of the page.
QImage photo()
{
    QImage image(300, 240, QImage::Format_RGB888);
    unsigned noise = 12345;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            noise = noise * 1103515245 + 12345;
            const int n = int((noise >> 16) % 24) - 12;
            const bool edge = (x / 40 + y / 40) % 2 == 0;
            image.setPixel(x, y,
                           qRgb(std::clamp(int(128 + 100 * std::sin(x / 30.0)) + n, 0, 255),
                                std::clamp(int(y * 255 / image.height()) + n, 0, 255), edge ? 230 : 30));
        }
    return image;
}

QByteArray picturePage(const QImage& image, const QByteArray& filter, const QByteArray& samples)
{
    return onePage("q 180 0 0 144 10 28 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                   {"<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) + " /Height "
                    + QByteArray::number(image.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8" + filter
                    + " /Length " + QByteArray::number(samples.size()) + " >>\nstream\n" + samples + "\nendstream"});
}

QByteArray rawPicturePage(const QImage& image)
{
    QByteArray samples;
    for (int y = 0; y < image.height(); ++y)
        samples.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return picturePage(image, {}, samples);
}

// The picture as a compress writes it: JPEG at quality 60, and at half
// the resolution when asked.
QByteArray jpegPicturePage(const QImage& image, bool halved)
{
    const QImage written =
        halved ? image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    written.save(&buffer, "JPEG", 60);
    return picturePage(written, " /Filter /DCTDecode", jpeg);
}

// The picture's place filled black: a picture whose samples no longer
// match its colour space, as the readers draw it.
QByteArray blackBoxPage()
{
    return onePage("0 g 10 28 180 144 re f", "<< >>");
}

class PdfCorpus : public ::testing::Test {
protected:
    QImage drawn(const QByteArray& pdf)
    {
        const QString file = _dir.filePath(QStringLiteral("%1.pdf").arg(++_files));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        out.close();
        PopplerReader poppler(60);
        const PopplerReader::Picture picture = poppler.render(file, 0, 48, 30);
        EXPECT_TRUE(picture.failure.isEmpty()) << picture.failure.toStdString();
        return picture.image;
    }

    QTemporaryDir _dir;
    int _files = 0;
};

TEST_F(PdfCorpus, PagesDrawnBlackAreLostAndRecompressedPicturesAreNot)
{
    const QImage picture = photo();
    const struct {
        const char* name;
        QByteArray source;
        QByteArray output;
        const char* lost; // in the judgement, or null for none
    } cases[] = {
        {"pattern without its colour space", patternPage(true), patternPage(false), "darker"},
        {"picture turned into a black box", rawPicturePage(picture), blackBoxPage(), "darker"},
        {"picture left out", rawPicturePage(picture), onePage("", "<< >>"), "lighter"},
        {"picture recompressed", rawPicturePage(picture), jpegPicturePage(picture, false), nullptr},
        {"picture recompressed at half the resolution", rawPicturePage(picture), jpegPicturePage(picture, true),
         nullptr},
        {"pattern kept", patternPage(true), patternPage(true), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = drawn(c.source);
        const QImage after = drawn(c.output);
        ASSERT_FALSE(before.isNull());
        ASSERT_FALSE(after.isNull());
        const QString lost = lostLook(after, before);
        if (c.lost)
            EXPECT_TRUE(lost.contains(QLatin1String(c.lost))) << lost.toStdString();
        else
            EXPECT_TRUE(lost.isEmpty()) << lost.toStdString();
    }
}

// A page turned a quarter: the output drawn turned is set against the
// source's drawing turned the same way, a pixel off in size or not.
TEST_F(PdfCorpus, TurnedDrawingsCompareTurned)
{
    const QImage before = drawn(rawPicturePage(photo()));
    const QImage turned = before.transformed(QTransform().rotate(90));
    EXPECT_TRUE(lostLook(turned.copy(0, 0, turned.width() - 1, turned.height()), turned).isEmpty());
    EXPECT_FALSE(lostLook(turned, before).isEmpty()); // not turned: another drawing
    // Text on a small page whose size is no whole number of pixels, turned
    // by poppler: the drawing lies a fraction of a pixel elsewhere.
    const QByteArray text = "BT /F1 24 Tf 10 15 Td (Flags and paving) Tj ET";
    const QImage upright = drawn(onePage(text, "<< >>", {}, " /MediaBox [0 0 200 50]"));
    const QImage rotated = drawn(onePage(text, "<< >>", {}, " /MediaBox [0 0 200 50] /Rotate 90"));
    EXPECT_TRUE(lostLook(rotated, upright.transformed(QTransform().rotate(90))).isEmpty());
    // Thin strokes a whole pixel off: each of them crosses into the next cell.
    const QImage strokes =
        drawn(onePage("BT /F1 30 Tf 5 80 Td (IIIIIIIIIIIIIIIIIIII) Tj 0 40 Td (IIIIIIIIIIIIIIIIIIII) Tj ET", "<< >>"));
    QImage shifted(strokes.size(), strokes.format());
    shifted.fill(Qt::white);
    QPainter(&shifted).drawImage(1, 1, strokes);
    EXPECT_TRUE(lostLook(shifted, strokes).isEmpty());
}

// A stamp shows where the page is light; on a page dark where it goes (the
// bottom right) a dark stamp draws nothing new, and the corner says so.
TEST_F(PdfCorpus, StampsShowWhereThePageIsLight)
{
    const QImage light = drawn(onePage("BT /F1 12 Tf 20 150 Td (text) Tj ET", "<< >>"));
    const QImage lightStamped = drawn(onePage("BT /F1 12 Tf 20 150 Td (text) Tj ET 0 g 150 10 40 10 re f", "<< >>"));
    EXPECT_FALSE(darkCorner(light));
    EXPECT_TRUE(drawnUnlike(lightStamped, light));
    const QImage dark = drawn(onePage("0 g 100 0 100 60 re f", "<< >>"));
    const QImage darkStamped = drawn(onePage("0 g 100 0 100 60 re f 0 g 150 10 40 10 re f", "<< >>"));
    EXPECT_TRUE(darkCorner(dark));
    EXPECT_FALSE(drawnUnlike(darkStamped, dark));
}

// A page with count small square annotations, each drawn by one
// appearance (object 5).
QByteArray annotatedPage(int count)
{
    QByteArray annots;
    QList<QByteArray> more{
        "<< /Type /XObject /Subtype /Form /BBox [0 0 3 3] /Length 16 >>\nstream\n0 g 0 0 3 3 re f\nendstream"};
    for (int i = 0; i < count; ++i) {
        const QByteArray x = QByteArray::number(i % 60 * 3), y = QByteArray::number(i / 60 % 60 * 3);
        annots += QByteArray::number(i + 6) + " 0 R ";
        more.append("<< /Type /Annot /Subtype /Square /Rect [" + x + " " + y + " " + x + " " + y
                    + "] /AP << /N 5 0 R >> >>");
    }
    return onePage("", "<< >>", more, " /MediaBox [0 0 200 200] /Annots [" + annots + "]");
}

// poppler reads nothing of a page with more annotations than its limit;
// the reader says so, and the check does not count it against the output.
TEST_F(PdfCorpus, PopplerCapOnAnnotationsIsNoted)
{
    for (const int count : {32771, 3}) {
        SCOPED_TRACE(count);
        const QString file = _dir.filePath(QStringLiteral("annotations-%1.pdf").arg(count));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(annotatedPage(count));
        out.close();
        PopplerReader poppler(60);
        EXPECT_EQ(poppler.text(file, 30).capped, count > 32767);
        EXPECT_EQ(poppler.render(file, 0, 12, 30).capped, count > 32767);
    }
}

TEST_F(PdfCorpus, WordsJudgedAsReadersListThem)
{
    using V = TextJudgement::Verdict;
    const struct {
        const char* found;
        const char* expected;
        WordOrder order;
        const char* stamp;
        V verdict;
    } cases[] = {
        {"a b c", "a b c", WordOrder::kept, "", V::same},
        // A turned page's lines listed in another order.
        {"right column left column", "left column right column", WordOrder::free, "", V::same},
        {"right column left column", "left column right column", WordOrder::kept, "", V::lost},
        // and its words cut or joined elsewhere.
        {"column right colu mnleft", "left column right column", WordOrder::free, "", V::same},
        {"column right colu mnleft", "left column right column bottom", WordOrder::free, "", V::lost},
        // An output that reads more than its source: more words, or a font
        // whose repair reads the letters the source dropped.
        {"title a b c", "a b c", WordOrder::kept, "", V::readsBetter},
        {"Flags and paving", "Flagsndpvi", WordOrder::kept, "", V::readsBetter},
        {"paving and Flags", "Flagsndpvi", WordOrder::free, "", V::readsBetter},
        {"Flags and paving", "\uFFFD\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD", WordOrder::kept, "", V::readsBetter},
        {"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "Flags", WordOrder::kept, "", V::lost},
        // and the other way round: the output lost letters.
        {"Flagsndpvi", "Flags and paving", WordOrder::kept, "", V::lost},
        {"a c", "a b c", WordOrder::free, "", V::lost},
        // A stamp glued to the word before or after it.
        {"last wordPN-1", "last word", WordOrder::free, "PN-1", V::same},
        {"ORVELMARKfirst word", "first word", WordOrder::free, "ORVELMARK", V::same},
        {"last wor PN-1", "last word", WordOrder::free, "PN-1", V::lost},
    };
    for (const auto& c : cases) {
        const TextJudgement judged =
            judgeText(QString::fromUtf8(c.found), QString::fromUtf8(c.expected), c.order, QString::fromUtf8(c.stamp));
        EXPECT_EQ(judged.verdict, c.verdict) << c.found << " / " << c.expected;
        EXPECT_EQ(judged.why.isEmpty(), c.verdict != V::lost) << c.found << " / " << c.expected;
    }
}

} // namespace
} // namespace pdf_corpus_ops
