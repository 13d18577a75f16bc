// Signatures lifted from paper and trimmed signature PNGs.
#include "core/app_exception.h"
#include "image_test_support.h"
#include "services/image/signature_images.h"
#include "support/temp_dir.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::working;
using testing::writeBytes;

// Checks how a signature is lifted from a photo of paper, and how transparent margins are trimmed
// from a signature PNG. Photos are drawn as dark rectangles on this off-white sheet, so the ink
// box and the expected output size follow from the rectangles. Jobs read and write PNG files in
// the temporary folder, while the reduction and empty-ink cases mostly call the lifting function
// directly. Failures are compared by error code.
QImage paper(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(235, 232, 225));
    return image;
}

void stroke(QImage& image, QRect rect, QRgb colour = qRgb(25, 25, 40))
{
    QPainter painter(&image);
    painter.fillRect(rect, QColor(colour));
}

// Gives nullopt when nothing is thrown, so a missing failure shows up as a mismatch; exceptions of
// other types pass through and fail the test.
std::optional<AppErrorCode> errorCodeOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const AppException& e) {
        return e.code();
    }
    return std::nullopt;
}

class SignatureImagesTest : public testing::TempDirTest {
protected:
    QString png(const char* name, const QImage& image)
    {
        writeBytes(path(name), encodePng(working(image), 6));
        return path(name);
    }
};

TEST_F(SignatureImagesTest, InkIsLiftedInTheChosenColour)
{
    QImage photo = paper(400, 200);
    stroke(photo, {100, 90, 200, 12});
    // If the speck counted, the crop would stretch up and left to (10, 10).
    stroke(photo, {10, 10, 2, 2}); // a speck, under 3 % of the stroke
    const double ratio = importSignatureJob({0x001A3C8E, png("photo.png", photo), path("sig.png")});
    const QImage sig(path("sig.png"));
    EXPECT_EQ(sig.size(), QSize(216, 28)); // the stroke plus 8 pixels each side
    EXPECT_DOUBLE_EQ(ratio, 216.0 / 28.0);
    const QRgb core = sig.pixel(108, 14);
    // The channels of 0x001A3C8E: 0x1A = 26, 0x3C = 60, 0x8E = 142. Its alpha byte is 0, yet the
    // ink comes out opaque, so that byte is not used.
    EXPECT_EQ(qRed(core), 26);
    EXPECT_EQ(qGreen(core), 60);
    EXPECT_EQ(qBlue(core), 142);
    EXPECT_EQ(qAlpha(core), 255);
    EXPECT_EQ(qAlpha(sig.pixel(2, 2)), 0);
}

TEST_F(SignatureImagesTest, StrokesAtTheBorderAreCroppedThere)
{
    QImage photo = paper(300, 100);
    stroke(photo, {0, 40, 150, 10});
    importSignatureJob({0xFF000000, png("edge.png", photo), path("sig.png")});
    // No room for padding on the left: 150 + 8 = 158 wide, 10 + 2 * 8 = 26 high.
    EXPECT_EQ(QImage(path("sig.png")).size(), QSize(158, 26));
}

TEST_F(SignatureImagesTest, LargePhotosAreReduced)
{
    // The longer side is brought down to 1600, here a factor of 0.4, whichever way the photo is
    // held.
    const std::pair<QSize, QSize> cases[] = {{{4000, 3000}, {1600, 1200}}, {{3000, 4000}, {1200, 1600}}};
    for (const auto& [size, reduced] : cases) {
        QImage photo = paper(size.width(), size.height());
        // The two strokes cross the whole sheet, so cropping removes nothing and the size shows
        // the reduction alone.
        stroke(photo, {0, size.height() / 2, size.width(), 40});
        stroke(photo, {size.width() / 2, 0, 40, size.height()});
        const QImage out = signatureFromPaper(photo, 0xFF000000);
        EXPECT_EQ(out.size(), reduced);
    }
}

TEST_F(SignatureImagesTest, NoUsableInk)
{
    EXPECT_EQ(errorCodeOf([&] { signatureFromPaper(paper(300, 200), 0); }), AppErrorCode::signatureEmpty);
    // Ink over two thirds of the sheet.
    QImage dark = paper(300, 200);
    for (int y = 0; y < 200; ++y) {
        if (y % 3 != 0) {
            stroke(dark, {0, y, 300, 1});
        }
    }
    EXPECT_EQ(errorCodeOf([&] { signatureFromPaper(dark, 0); }), AppErrorCode::signatureEmpty);
    EXPECT_EQ(errorCodeOf([&] { importSignatureJob({0, path("gone.png"), path("x.png")}); }), AppErrorCode::imageGone);
    EXPECT_FALSE(QFile::exists(path("x.png")));
}

TEST_F(SignatureImagesTest, Otsu)
{
    std::vector<quint8> two(100, 30);
    std::fill(two.begin() + 50, two.end(), 220);
    const int t = otsuThreshold(two);
    // Any threshold from 30 to 219 parts the two groups when the level itself belongs to the dark
    // side.
    EXPECT_GE(t, 30);
    EXPECT_LT(t, 220);
    // A single level cannot be split, so the middle value 127 comes back.
    EXPECT_EQ(otsuThreshold(std::vector<quint8>(10, 77)), 127);
}

TEST_F(SignatureImagesTest, TrimTransparentMargins)
{
    QImage one(100, 100, QImage::Format_ARGB32);
    one.fill(qRgba(0, 0, 0, 0));
    one.setPixel(10, 20, qRgba(0, 0, 0, 255));
    one.setPixel(70, 70, qRgba(0, 0, 0, 8)); // alpha 8 does not count
    EXPECT_DOUBLE_EQ(trimTransparentJob({png("one.png", one), path("t1.png"), 6}), 1.0);
    // One pixel plus 6 on each side. Counting the faint pixel too would give 61 + 12 = 73 by 51 +
    // 12 = 63.
    EXPECT_EQ(QImage(path("t1.png")).size(), QSize(13, 13));

    QImage edge(100, 50, QImage::Format_ARGB32);
    edge.fill(qRgba(0, 0, 0, 0));
    for (int y = 10; y < 40; ++y) {
        edge.setPixel(3, y, qRgba(0, 0, 0, 200));
    }
    trimTransparentJob({png("edge.png", edge), path("t2.png"), 6});
    // Columns 0 to 9 remain, since 3 - 6 is cut to 0 and 3 + 6 = 9; the 30 rows gain the full 12.
    EXPECT_EQ(QImage(path("t2.png")).size(), QSize(10, 42)); // left clipped at 0

    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 0, 0));
    EXPECT_EQ(errorCodeOf([&] { trimTransparentJob({png("clear.png", clear), path("t3.png"), 6}); }),
              AppErrorCode::signatureEmpty);
    EXPECT_FALSE(QFile::exists(path("t3.png")));
}

} // namespace
} // namespace orvel
