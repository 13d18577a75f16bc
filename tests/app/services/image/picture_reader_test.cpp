#include "services/image/picture_reader.h"

#include "core/app_exception.h"
#include "image_fixtures.h"
#include "image_test_support.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace orvel {
namespace {

using testing::quadrants;
using testing::readBytes;
using testing::working;
using testing::writeBytes;

class PictureReaderTest : public testing::TempDirTest {};

std::optional<AppErrorCode> refusalOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const AppException& e) {
        return e.code();
    }
    return std::nullopt;
}

// An SVG whose <text> is one entity of `side` characters referenced `refs`
// times: with the sides of the real one (4,000 x 50,000) Qt's SVG handler
// lays out 200 million characters and dies; these few hundred are harmless
// even to a reader that would render them.
QByteArray entitySvg(int side, int refs)
{
    QByteArray svg = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY a \"" + QByteArray(side, 'A')
        + "\">]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
          "<rect width=\"300\" height=\"200\" fill=\"#c00\"/><text x=\"0\" y=\"20\">";
    for (int i = 0; i < refs; ++i) {
        svg += "&a;";
    }
    return svg + "</text></svg>\n";
}

QByteArray xpm()
{
    return "/* XPM */\nstatic char* x[] = {\n\"2 2 1 1\",\n\". c #ff0000\",\n\"..\",\n\"..\"};\n";
}

QByteArray jpeg(const QImage& image, bool progressive)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return out;
}

// The first frame header (SOF0..SOF15 but DHT, JPG and DAC), its marker and
// sides set as given: the scans stay those of the small picture.
QByteArray withFrame(QByteArray bytes, int marker, int width, int height)
{
    for (qsizetype p = 2; p + 9 < bytes.size();) {
        const quint8 m = quint8(bytes[p + 1]);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            bytes[p + 1] = char(marker);
            bytes[p + 5] = char(height >> 8);
            bytes[p + 6] = char(height & 0xFF);
            bytes[p + 7] = char(width >> 8);
            bytes[p + 8] = char(width & 0xFF);
            return bytes;
        }
        p += 2 + ((quint8(bytes[p + 2]) << 8) | quint8(bytes[p + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// libjpeg's whole coefficient buffer of a frame, by the formula in the header.
qint64 coefficients(int width, int height, const QList<std::pair<int, int>>& factors)
{
    int hMax = 1;
    int vMax = 1;
    for (const auto& [h, v] : factors) {
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
    }
    auto up = [](qint64 a, qint64 d) { return (a + d - 1) / d; };
    qint64 total = 0;
    for (const auto& [h, v] : factors) {
        total += up(up(qint64(width) * h, hMax * 8), h) * h * up(up(qint64(height) * v, vMax * 8), v) * v * 128;
    }
    return total;
}

// Files named as another format, or not pictures at all: only what the
// bytes show is decoded, by that format's reader, and never SVG, XPM, ICNS
// or MNG, whatever the name says.
TEST_F(PictureReaderTest, DecodesOnlyTheFormatTheBytesShow)
{
    const QImage picture = quadrants(40, 30);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize decoded; // empty: refused as imageFormat
    } cases[] = {
        {"photo.jpg", encodePng(working(picture), 6), {40, 30}}, // PNG bytes
        {"shot.png", jpeg(picture, false), {40, 30}}, // JPEG bytes
        {"scan.bmp", encodeGif(working(picture)), {40, 30}}, // GIF bytes
        {"holiday.png", entitySvg(40, 50), {}},
        {"plain svg.png", entitySvg(1, 1), {}},
        {"drawing.jpg", xpm(), {}},
        {"icon.png", QByteArray("icns\0\0\0\x10", 8) + QByteArray(8, '\0'), {}},
        {"movie.png", QByteArray("\x8aMNG\r\n\x1a\n", 8) + QByteArray(32, '\0'), {}},
        {"empty.png", QByteArray(), {}},
        {"text.png", QByteArray("just some words"), {}},
    };
    for (const auto& c : cases) {
        writeBytes(path(c.name), c.bytes);
        const QImage image = readPicture(path(c.name));
        if (c.decoded.isEmpty()) {
            EXPECT_EQ(refusalOf([&] { probePicture(c.bytes); }), AppErrorCode::imageFormat) << c.name;
            EXPECT_EQ(refusalOf([&] { decodePicture(c.bytes); }), AppErrorCode::imageFormat) << c.name;
            EXPECT_TRUE(image.isNull()) << c.name;
        } else {
            EXPECT_EQ(image.size(), c.decoded) << c.name;
            EXPECT_TRUE(testing::near(image.pixel(2, 2), qRgb(255, 0, 0))) << c.name;
        }
    }
    EXPECT_TRUE(readPicture(path("missing.png")).isNull());
}

// libjpeg keeps a progressive or multi-scan JPEG's coefficients whole,
// whatever size it is asked for: the header's frame is measured before
// anything is decoded. The huge frames are only probed, never decoded, so
// a regression cannot take the machine's memory.
TEST_F(PictureReaderTest, JpegCoefficientsAreCountedFromTheFrameHeader)
{
    const QImage picture = quadrants(64, 48);
    const QByteArray progressive = jpeg(picture, true);
    const QByteArray baseline = jpeg(picture, false);
    ASSERT_TRUE(progressive.contains("\xff\xc2"));
    // Qt writes 4:2:0: luma 2 x 2, both chroma planes 1 x 1.
    const QList<std::pair<int, int>> yuv420{{2, 2}, {1, 1}, {1, 1}};
    // The CMYK fixture made progressive: four full-resolution components.
    const QList<std::pair<int, int>> cmyk{{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    QByteArray garbage = withFrame(progressive, 0xC2, 30000, 30000);
    garbage.insert(garbage.indexOf("\xff\xc2"), QByteArray("junk")); // skipped by libjpeg as by the walk
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<qint64> expected;
        std::optional<AppErrorCode> probe;
    } cases[] = {
        {"baseline", baseline, 0, std::nullopt},
        {"progressive", progressive, coefficients(64, 48, yuv420), std::nullopt},
        {"progressive 30000 x 30000", withFrame(progressive, 0xC2, 30000, 30000), coefficients(30000, 30000, yuv420),
         AppErrorCode::imageTooManyPixels},
        {"bytes before a marker", garbage, coefficients(30000, 30000, yuv420), AppErrorCode::imageTooManyPixels},
        // Within the pixel budget, past the coefficient one.
        {"progressive CMYK 6000 x 6000", withFrame(testing::cmykJpeg(), 0xC2, 6000, 6000),
         coefficients(6000, 6000, cmyk), AppErrorCode::imageTooManyPixels},
        {"progressive CMYK 3000 x 3000", withFrame(testing::cmykJpeg(), 0xC2, 3000, 3000),
         coefficients(3000, 3000, cmyk), std::nullopt},
        {"cut before the scan", progressive.left(progressive.indexOf("\xff\xda")), std::nullopt,
         AppErrorCode::imageFormat},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jpegCoefficientBytes(c.bytes), c.expected) << c.name;
        EXPECT_EQ(refusalOf([&] { probePicture(c.bytes); }), c.probe) << c.name;
        if (c.probe == AppErrorCode::imageTooManyPixels) {
            EXPECT_EQ(refusalOf([&] { checkImagePixels(c.bytes); }), AppErrorCode::imageTooManyPixels) << c.name;
            writeBytes(path("library.jpg"), c.bytes);
            EXPECT_TRUE(readPicture(path("library.jpg"), PictureRequest{QSize(48, 48)}).isNull()) << c.name;
        }
    }
    EXPECT_EQ(coefficients(30000, 30000, yuv420), qint64(2'700'000'000));

    // A sequential frame whose first scan holds one of three components is
    // held whole too: the SOS is rewritten to name one component.
    QByteArray multiScan = baseline;
    const qsizetype sos = multiScan.indexOf("\xff\xda");
    ASSERT_GT(sos, 0);
    multiScan[sos + 4] = char(1);
    EXPECT_EQ(jpegCoefficientBytes(multiScan), coefficients(64, 48, yuv420));
}

// Every decode is checked against the raster it makes: a large baseline JPEG
// is decoded at a DCT fraction for a thumbnail, never at its full size, and
// the other formats never past the budget even for a small box.
TEST_F(PictureReaderTest, RasterBudgetHoldsScaledOrNot)
{
    const QByteArray baseline = withFrame(jpeg(quadrants(64, 48), false), 0xC0, 8000, 6000); // 48,000,000 pixels
    EXPECT_FALSE(refusalOf([&] { probePicture(baseline); }));
    EXPECT_EQ(refusalOf([&] { decodePicture(baseline); }), AppErrorCode::imageTooManyPixels);
    EXPECT_EQ(refusalOf([&] { decodePicture(baseline, PictureRequest::atMostWide(7500)); }),
              AppErrorCode::imageTooManyPixels);
    EXPECT_EQ(decodePicture(baseline, PictureRequest::atMostWide(200)).size(), QSize(200, 150));

    const QByteArray png = testing::pngClaiming(8000, 6000);
    EXPECT_EQ(refusalOf([&] { decodePicture(png, PictureRequest::atMostWide(100)); }),
              AppErrorCode::imageTooManyPixels);
    EXPECT_EQ(refusalOf([&] { decodePicture(testing::gifWithFrames(1000, 1000, 41)); }),
              AppErrorCode::imageTooManyPixels);
    EXPECT_EQ(refusalOf([&] { decodePicture(QByteArray(maxImageFileBytes + 1, '\xff')); }),
              AppErrorCode::imageTooManyPixels);
}

// The request: fitted or covering, never enlarged, turned upright by EXIF
// unless asked not to be.
TEST_F(PictureReaderTest, ScalesDownToTheRequestUpright)
{
    const QByteArray png = encodePng(working(quadrants(300, 200)), 6);
    const QByteArray turned = testing::jpegWithExif(quadrants(300, 200), testing::exifPayload(6));
    const struct {
        const char* name;
        QByteArray bytes;
        PictureRequest request;
        QSize expected;
    } cases[] = {
        {"as stored", png, {}, {300, 200}},
        {"fitted", png, {QSize(100, 100)}, {100, 67}},
        {"covering", png, {QSize(100, 100), Qt::KeepAspectRatioByExpanding}, {150, 100}},
        {"never enlarged", png, {QSize(1000, 1000)}, {300, 200}},
        {"at most wide", png, PictureRequest::atMostWide(150), {150, 100}},
        {"at most high", png, PictureRequest::atMostHigh(50), {75, 50}},
        {"no width", png, PictureRequest::atMostWide(0), {300, 200}},
        {"upright", turned, {}, {200, 300}},
        {"upright in a box", turned, PictureRequest::atMostWide(100), {100, 150}},
        {"as stored, turned", turned, PictureRequest::atMostWide(150, false), {150, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodePicture(c.bytes, c.request).size(), c.expected) << c.name;
    }
    // Upright: the red quadrant of the stored picture's top left is now top right.
    const QImage upright = decodePicture(turned);
    EXPECT_TRUE(testing::near(upright.pixel(upright.width() - 3, 3), qRgb(255, 0, 0)));
}

} // namespace
} // namespace orvel
