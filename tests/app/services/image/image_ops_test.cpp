// Decoding under limits, probes, encoders and the atomic write.
#include "core/app_exception.h"
#include "image_fixtures.h"
#include "image_test_support.h"
#include "services/create/create_editor_controller.h"
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/image/signature_images.h"
#include "services/jobs/job_context.h"
#include "services/jobs/worker_cancel_scope.h"
#include "services/markup/markup_image.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

namespace orvel {
namespace {

using testing::exifPayload;
using testing::jpegWithExif;
using testing::quadrants;
using testing::readBytes;
using testing::working;
using testing::writeBytes;

// Runs fn and returns the code of the AppException it threw, or nothing when it returned normally.
// An exception of an unrelated type passes through and fails the test.
std::optional<AppErrorCode> codeOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const AppException& e) {
        return e.code();
    }
    return std::nullopt;
}

class ImageOpsTest : public testing::TempDirTest {};

// The staging files a write left behind in folder.
QStringList partFilesIn(const QString& folder)
{
    // QDir leaves out hidden files unless asked, so a staging file marked hidden would otherwise
    // go unnoticed.
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
}

TEST_F(ImageOpsTest, BadInputsGiveTheirCodes)
{
    writeBytes(path("empty.jpg"), {});
    // The name says JPEG but the content is a PDF. The bytes decide, so it is refused as no image
    // format.
    writeBytes(path("report.jpg"), QByteArray("%PDF-1.7\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n"));
    writeBytes(path("huge.png"), testing::pngClaiming(100000, 100000));
    // No single frame is large, but 300 * 300 * 500 is 45,000,000 pixels, over the limit of
    // 40,000,000 for the frames together.
    writeBytes(path("frames.gif"), testing::gifWithFrames(300, 300, 500));
    const QByteArray jpeg = jpegWithExif(quadrants(64, 48), {});
    writeBytes(path("cut.jpg"), jpeg.left(40));

    // missing.png is deliberately not written above, which is how its case gets the code for a
    // file that is gone.
    struct Case {
        const char* name;
        AppErrorCode code;
    } cases[] = {
        {"missing.png", AppErrorCode::imageGone},   {"empty.jpg", AppErrorCode::imageFormat},
        {"report.jpg", AppErrorCode::imageFormat},  {"huge.png", AppErrorCode::imageTooManyPixels},
        {"frames.gif", AppErrorCode::imageTooManyPixels}, {"cut.jpg", AppErrorCode::imageFormat},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeOf([&] { decodeImageFile(path(c.name)); }), c.code) << c.name;
    }
    // Five files were written above. A sixth would mean that a refused decode left something
    // behind or created the missing file.
    EXPECT_EQ(QDir(tempDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST_F(ImageOpsTest, JpegTruncatedInItsScanDoesNotCrash)
{
    const QByteArray jpeg = jpegWithExif(quadrants(256, 128), {});
    writeBytes(path("half.jpg"), jpeg.left(jpeg.size() / 2));
    // Either outcome is accepted: a decoder may fill in the rest of a cut scan or give up. If it
    // returns a picture, it must have the size from the header; if it refuses, it must be with the
    // format code.
    try {
        const WorkingImage image = decodeImageFile(path("half.jpg"));
        EXPECT_EQ(image.width(), 256);
        EXPECT_EQ(image.height(), 128);
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::imageFormat);
    }
}

TEST_F(ImageOpsTest, FileSizeLimitIsCheckedBeforeReading)
{
    // The limit itself is still allowed. A file of exactly that size is read and fails because it
    // holds no image, while one byte more is refused for its size. The different codes tell which
    // check answered.
    for (qint64 size : {maxImageFileBytes, maxImageFileBytes + 1}) {
        QFile file(path("big.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resizing sets the length without writing data, so the test needs neither the time nor,
        // on most file systems, the space of a real file this large.
        ASSERT_TRUE(file.resize(size)); // sparse
        file.close();
        const auto code = codeOf([&] { decodeImageFile(path("big.bin")); });
        EXPECT_EQ(code, size > maxImageFileBytes ? AppErrorCode::imageTooManyPixels : AppErrorCode::imageFormat);
    }
}

TEST_F(ImageOpsTest, PixelLimitCountsAllFrames)
{
    // The limit is inclusive: 8000 * 5000 is exactly 40,000,000 and passes, while 8001 * 5000 is
    // 40,005,000 and does not.
    EXPECT_FALSE(codeOf([] { checkImagePixels(testing::pngClaiming(8000, 5000)); }));
    EXPECT_EQ(codeOf([] { checkImagePixels(testing::pngClaiming(8001, 5000)); }), AppErrorCode::imageTooManyPixels);
    // Frames are added up: 2000 * 2001 * 10 is 40,020,000 and is refused, and ten frames of 2000 x
    // 2000 land exactly on the limit.
    EXPECT_EQ(codeOf([] { checkImagePixels(testing::gifWithFrames(2000, 2001, 10)); }),
              AppErrorCode::imageTooManyPixels);
    EXPECT_FALSE(codeOf([] { checkImagePixels(testing::gifWithFrames(2000, 2000, 10)); }));
    // Bytes that are no image pass this check, which judges sizes only. Refusing them is left to
    // the decoder.
    EXPECT_FALSE(codeOf([] { checkImagePixels(QByteArray("not an image")); }));
}

// Files whose first look is harmless: a small first page before huge ones,
// more pages than are ever decoded, canvases too large for Qt to allocate.
TEST_F(ImageOpsTest, HostileFramesAreRefusedBeforeDecoding)
{
    const QSize tiny(1, 1);
    const QSize huge(15000, 15000);
    // A frame count of 0 marks a file that must be refused. The page 8000 x 5001 has 40,008,000
    // pixels and is over by itself; the 7000 x 7000 canvas has 49,000,000. One page more than
    // maxImageFrames is refused although its pixels are few, and exactly that many still decode.
    const struct {
        const char* name;
        QByteArray bytes;
        int frames; // when it decodes
    } cases[] = {
        {"small first page.tif", testing::tiffWithPages({tiny, huge, huge}), 0},
        {"huge last page.tif", testing::tiffWithPages({tiny, tiny, QSize(8000, 5001)}), 0},
        {"too many pages.tif", testing::tiffWithPages(QList<QSize>(maxImageFrames + 1, tiny)), 0},
        {"as many pages as allowed.tif", testing::tiffWithPages(QList<QSize>(maxImageFrames, tiny)), maxImageFrames},
        {"huge canvas.gif", testing::gifWithFrames(65535, 65535, 1), 0},
        {"huge canvas.webp", testing::webpWithCanvas(70000, 70000), 0},
        {"large canvas.webp", testing::webpWithCanvas(7000, 7000), 0},
    };
    for (const auto& c : cases) {
        writeBytes(path(c.name), c.bytes);
        if (c.frames == 0) {
            EXPECT_EQ(codeOf([&] { decodeImageFile(path(c.name)); }), AppErrorCode::imageTooManyPixels) << c.name;
        } else {
            EXPECT_EQ(decodeImageFile(path(c.name)).frameCount(), c.frames) << c.name;
        }
    }
    // The header counts every page even after its size was read.
    const auto header = readImageHeader(testing::tiffWithPages({tiny, huge, huge}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frames, 3);
}

// An ICO whose directory says 1 x 1 over a far larger entry is refused by the
// probe, by the entry's own header, on every path that decodes a user's
// file; the entries hold a header and a pixel, so a decoder that got them
// would fail as unreadable or show one pixel, never answer "too large".
TEST_F(ImageOpsTest, IconBombsAreRefusedByTheirEntriesHeaders)
{
    // The third file holds the same icon under a .jpg name, so a probe that trusted the extension
    // would miss it.
    const struct {
        const char* name;
        QByteArray bytes;
    } bombs[] = {
        {"png entry.ico", testing::icoHolding({testing::pngClaiming(15000, 15000)})},
        {"bmp entry.ico", testing::icoHolding({testing::bmpEntryClaiming(15000, 15000)})},
        {"png entry named as a photo.jpg", testing::icoHolding({testing::pngClaiming(15000, 15000)})},
    };
    // Each entry calls a different function that opens a user's picture. One that decoded without
    // probing first would give another code or none, and the message names the icon and the path.
    // A new way to open pictures belongs in this table.
    const struct {
        const char* name;
        std::function<void(const QString&)> decode;
    } paths[] = {
        {"image jobs", [](const QString& file) { decodeImageFile(file); }},
        {"image info", [](const QString& file) { readImageInfo(file); }},
        {"batch sizes", [](const QString& file) { decodedSize(file); }},
        {"picture entry", [](const QString& file) { decodePicture(readBytes(file)); }},
        {"editor preview", [](const QString& file) { checkImagePixels(readBytes(file)); }},
        {"Create photos", [](const QString& file) { decodeCreatePhoto(file, 1240); }},
        {"markup import",
         [this](const QString& file) {
             importMarkupImageJob({file, "picture", path("markup")});
         }},
        {"signature import",
         [this](const QString& file) {
             importSignatureJob({0xFF000000, file, path("s.png")});
         }},
    };
    for (const auto& bomb : bombs) {
        writeBytes(path(bomb.name), bomb.bytes);
        for (const auto& p : paths) {
            EXPECT_EQ(codeOf([&] { p.decode(path(bomb.name)); }), AppErrorCode::imageTooManyPixels)
                << bomb.name << " through " << p.name;
        }
        // These two readers report failure by an empty result instead of an exception, so they
        // can't go through codeOf.
        EXPECT_TRUE(readPicture(path(bomb.name), PictureRequest::atMostWide(100)).isNull()) << bomb.name;
        EXPECT_FALSE(decodeMarkupImage(path(bomb.name), 800)) << bomb.name;
    }

    // Every entry counts, not only the first.
    const QByteArray second
        = testing::icoHolding({testing::bmpEntryClaiming(1, 1), testing::pngClaiming(15000, 15000)});
    EXPECT_EQ(codeOf([&] { checkImagePixels(second); }), AppErrorCode::imageTooManyPixels);

    // Icons as they come decode as before: Qt's own (bitmap entries) and one
    // holding a PNG of the size its record says.
    writeBytes(path("bitmaps.ico"), encodeIco(working(quadrants(48, 32))));
    // The last argument is the size the icon's directory states, here equal to the PNG's real 64 x
    // 64.
    writeBytes(path("png.ico"), testing::icoHolding({encodePng(working(quadrants(64, 64)), 6)}, 64));
    for (const char* name : {"bitmaps.ico", "png.ico"}) {
        const WorkingImage image = decodeImageFile(path(name));
        // Wrapping one side in std::string compares the text; two plain C strings would be
        // compared by address.
        EXPECT_EQ(image.width(), name == std::string("png.ico") ? 64 : 48) << name;
        EXPECT_EQ(decodeCreatePhoto(path(name), 1240).width(), image.width()) << name;
        EXPECT_EQ(readPicture(path(name)).width(), image.width()) << name;
    }
}

// The scope ties the flag to decoding done while it lives. The flag is shared and atomic, so
// another thread could set it while pages are being read.
TEST_F(ImageOpsTest, DecodingStopsBetweenFramesOnceCancelled)
{
    writeBytes(path("pages.tif"), testing::threePageTiff());
    auto flag = std::make_shared<std::atomic_bool>(false);
    {
        const WorkerCancelScope scope(flag);
        // With the flag still false the scope changes nothing and all three pages come back.
        EXPECT_EQ(decodeImageFile(path("pages.tif")).frameCount(), 3);
        flag->store(true);
        EXPECT_THROW(decodeImageFile(path("pages.tif")), JobCancelled);
    }
    // The flag is still true here. Decoding works again only because the scope has ended, so one
    // job's cancellation doesn't leak into the next.
    EXPECT_EQ(decodeImageFile(path("pages.tif")).frameCount(), 3); // the scope is gone
}

TEST_F(ImageOpsTest, LargeFramesAreScaledToTheWorkingSize)
{
    // Header-only prediction of the scaled size.
    struct Case {
        // Up to 24,000,000 pixels a frame keeps its size, which 6000 x 4000 just reaches. Larger
        // ones shrink by the root of the ratio, rounded down: 7000 x 5000 has 35,000,000, the
        // factor is about 0.828, and the result is 5796 x 4140. One column more than 6000 already
        // costs a row, giving 6000 x 3999.
        int w, h, expectW, expectH;
    } cases[] = {{6000, 4000, 6000, 4000}, {6001, 4000, 6000, 3999}, {7000, 5000, 5796, 4140}};
    for (const Case& c : cases) {
        // The file only claims its size, so the answer has to come from the header without
        // decoding any pixels.
        writeBytes(path("claim.png"), testing::pngClaiming(quint32(c.w), quint32(c.h)));
        const ImageSize size = decodedSize(path("claim.png"));
        EXPECT_EQ(size.width, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.expectH) << c.w << "x" << c.h;
    }
    // A real decode of 6001 x 4000.
    QImage big(6001, 4000, QImage::Format_RGB32);
    big.fill(QColor(10, 120, 200));
    // The decoded size must agree with the one predicted from the header for the same 6001 x 4000,
    // since callers may plan with the prediction before they decode.
    writeBytes(path("big.png"), encodePng(working(big), 1));
    const WorkingImage decoded = decodeImageFile(path("big.png"));
    EXPECT_EQ(decoded.width(), 6000);
    EXPECT_EQ(decoded.height(), 3999);
    EXPECT_TRUE(testing::near(decoded.image.pixel(3000, 2000), qRgb(10, 120, 200), 1));
}

TEST_F(ImageOpsTest, EveryOrientationDecodesUpright)
{
    // Source 40 x 20: red TL, green TR, blue BL, white BR. The colour that
    // lands top-left after applying each orientation.
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    // The index is the orientation value, so entry 0 is a filler. Orientation 3, half a turn,
    // brings white to the top left; 6 brings blue and 8 green.
    const QRgb topLeft[9] = {0, red, green, white, blue, red, blue, white, green};
    for (int o = 1; o <= 8; ++o) {
        writeBytes(path("o.jpg"), jpegWithExif(quadrants(40, 20), exifPayload(o)));
        const WorkingImage image = decodeImageFile(path("o.jpg"));
        // Values 5 to 8 include a quarter turn, so width and height trade places.
        const bool swapped = o >= 5;
        EXPECT_EQ(image.width(), swapped ? 20 : 40) << o;
        EXPECT_EQ(image.height(), swapped ? 40 : 20) << o;
        EXPECT_TRUE(testing::near(image.image.pixel(2, 2), topLeft[o])) << o;
        // The EXIF that is kept must no longer name an orientation, or a copy saved with it would
        // be turned again.
        EXPECT_FALSE(readExifFacts(image.exif).orientation) << o;
    }
}

// A camera-like picture: light falling across it, texture and a little
// noise, different in every direction so that a turn shows.
QImage texturedPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The sine inside the sine bends the stripes, so the pattern has no axis of symmetry
            // that would hide a wrong turn or mirror. Its strength stays between -20 and 20.
            const double texture = 20.0 * std::sin(x * 0.09 + std::sin(y * 0.03) * 3.0) * std::cos(y * 0.07);
            // The noise is computed from the position, between -4 and 4, so the picture is the
            // same on every run. At 1600 x 1200 the products stay near 138 million, well inside an
            // int.
            const int noise = int((x * 7919 + y * 104729) % 9) - 4;
            line[x] = qRgb(std::clamp(int(40 + 180.0 * x / width + texture) + noise, 0, 255),
                           std::clamp(int(30 + 200.0 * y / height + texture * 0.7) + noise, 0, 255),
                           std::clamp(int(200 - 150.0 * (x + y) / (width + height) + texture * 0.5) + noise, 0, 255));
        }
    }
    return image;
}

// Averages the squared difference over the three channels and returns decibels; higher means
// closer. Both pictures must have the same size, because b is read at a's coordinates.
double psnr(const QImage& a, const QImage& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += double(d) * d;
            }
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Identical pictures have an error of 0, which would divide by zero, so 99 stands for a
    // perfect match.
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The reduction is 1, 2, 4 or 8. It must divide both stored sides evenly and leave the upright
// picture no smaller than the target in either direction, so that the resize afterwards only ever
// shrinks.
TEST_F(ImageOpsTest, JpegDecodeReductionIsTheLargestThatKeepsTheTarget)
{
    // An eighth of 800 x 600 is 100 x 75, so a target of 101 x 76 falls back to 4, and so does 100
    // x 80 because of its height alone. 804 divides by 4 but not by 8, and 801 by neither. Stored
    // 800 x 400 with orientation 6 stands 400 x 800; a quarter gives 100 x 200, just the target.
    struct Case {
        const char* name;
        QSize stored;
        int orientation;
        ImageSize target; // height, width
        int expected;
    } cases[] = {
        {"half", {800, 600}, 1, {225, 300}, 2},
        {"exactly half", {800, 600}, 1, {300, 400}, 2},
        {"an eighth", {800, 600}, 1, {75, 100}, 8},
        {"a pixel more than an eighth", {800, 600}, 1, {76, 101}, 4},
        {"the height binds", {800, 600}, 1, {80, 100}, 4},
        {"too wide for any", {800, 600}, 1, {525, 700}, 1},
        {"odd side", {801, 600}, 1, {75, 100}, 1},
        {"sides of fours", {804, 600}, 1, {75, 100}, 4},
        {"upside down", {800, 400}, 3, {50, 100}, 8},
        {"turned: the stored height is the width", {800, 400}, 6, {200, 100}, 4},
        {"turned the other way", {800, 400}, 8, {200, 100}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jpegDecodeReduction(c.stored, c.orientation, c.target), c.expected) << c.name;
    }
}

TEST_F(ImageOpsTest, NarrowedDecodeIsTheFullDecodeNarrowed)
{
    const QImage photo = texturedPhoto(1600, 1200);
    // Sides of 1600 and 800 differ clearly, so a quarter turn that is missed shows in the size.
    // Turned, the picture is 800 x 1600, and width 200 then means height 400.
    const QImage tall = photo.copy(0, 0, 1600, 800);
    // At width 500 the JPEG can be decoded at a half, 800 x 600, and resized from there. At 1300
    // the half would be too narrow, so the full decode is used. The odd sides of 1599 x 1199 rule
    // out a reduction too, and a PNG has none.
    struct Case {
        const char* name;
        QByteArray bytes;
        int maxWidth;
        bool sameBytes; // decoded at full size, so the very same pixels
    } cases[] = {
        {"jpeg at a half", jpegWithExif(photo, {}), 500, false},
        {"jpeg at an eighth, no resize after", jpegWithExif(photo, {}), 200, false},
        {"jpeg too little narrowed to reduce", jpegWithExif(photo, {}), 1300, true},
        {"jpeg not narrowed", jpegWithExif(photo, {}), 1600, true},
        {"no width", jpegWithExif(photo, {}), 0, true},
        {"jpeg turned by its exif", jpegWithExif(tall, exifPayload(6)), 200, false},
        {"jpeg upside down", jpegWithExif(tall, exifPayload(3)), 300, false},
        {"jpeg of odd sides", jpegWithExif(photo.copy(0, 0, 1599, 1199), {}), 200, true},
        {"png", encodePng(working(photo), 1), 200, true},
    };
    for (const Case& c : cases) {
        const WorkingImage full = decodeImageBytes(c.bytes);
        QImage expected = full.image;
        // A width of 0 means no limit, and a width at or above the picture's own leaves it alone;
        // in both cases the full decode is the expected result.
        if (c.maxWidth > 0 && c.maxWidth < full.width()) {
            // The height follows the aspect ratio, rounded to the nearest pixel and at least 1:
            // 1200 * 500 / 1600 = 375.
            const int height = std::max(1, int(roundHalfAway(double(full.height()) * c.maxWidth / full.width())));
            expected = resizeBicubic(full.image, c.maxWidth, height);
        }
        const WorkingImage narrowed = decodeImageBytesAtMostWide(c.bytes, c.maxWidth);
        // Both comparisons below read the two pictures at the same positions, so the size has to
        // match first.
        ASSERT_EQ(narrowed.image.size(), expected.size()) << c.name;
        EXPECT_EQ(narrowed.image.format(), expected.format()) << c.name;
        if (c.sameBytes) {
            EXPECT_EQ(narrowed.image, expected) << c.name;
        } else {
            // Reduced decoding averages differently from the bicubic resize, so the pixels are
            // close but not equal. 45 dB allows a mean squared error of about 2, that is, one or
            // two steps per channel.
            EXPECT_GT(psnr(narrowed.image, expected), 45.0) << c.name;
        }
        EXPECT_FALSE(readExifFacts(narrowed.exif).orientation) << c.name;
    }
}

TEST_F(ImageOpsTest, NarrowedJpegIsDecodedAtTheReducedScale)
{
    // Cells of 8 x 8 pixels on the JPEG's own blocks: the inverse DCT at an
    // eighth gives each block's mean, one black or white pixel per cell,
    // where a full decode resized to the same size averages the cells to grey.
    QImage cells(256, 128, QImage::Format_RGB32);
    for (int y = 0; y < cells.height(); ++y) {
        for (int x = 0; x < cells.width(); ++x) {
            cells.setPixel(x, y, ((x / 8 + y / 8) % 2) != 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    const QByteArray bytes = jpegWithExif(cells, {});
    // A reduction of 8 turns each block into one pixel: 256 x 128 becomes 32 x 16.
    EXPECT_EQ(decodeWithCodec(bytes, 8).image.size(), QSize(32, 16));
    // 3 is not a scale the decoder offers, so it is ignored and the full size comes back.
    EXPECT_EQ(decodeWithCodec(bytes, 3).image.size(), QSize(256, 128));
    const QImage narrowed = decodeImageBytesAtMostWide(bytes, 32).image;
    ASSERT_EQ(narrowed.size(), QSize(32, 16));
    // Pixel (10, 10) stands for the cell whose indices add up to 20, which is even and so black;
    // its neighbour adds up to 21 and is white. A full decode followed by a resize would not keep
    // them this far apart.
    EXPECT_TRUE(testing::near(narrowed.pixel(10, 10), qRgb(0, 0, 0), 16));
    EXPECT_TRUE(testing::near(narrowed.pixel(11, 10), qRgb(255, 255, 255), 16));
}

TEST_F(ImageOpsTest, SizeProbesAndOrientation)
{
    writeBytes(path("photo.jpg"), jpegWithExif(quadrants(400, 300), exifPayload(6, true)));
    // readImageSize gives the sides as stored, 300 high and 400 wide, while decodedSize and
    // readImageInfo apply the orientation and give 400 high and 300 wide. Mixing them up swaps the
    // sides of a turned photo.
    EXPECT_EQ(readImageSize(path("photo.jpg")), (ImageSize{300, 400}));
    EXPECT_EQ(decodedSize(path("photo.jpg")), (ImageSize{400, 300}));
    const ImageInfo info = readImageInfo(path("photo.jpg"));
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 400);
    EXPECT_TRUE(info.hasExif);
    EXPECT_TRUE(info.hasGps);

    writeBytes(path("plain.png"), encodePng(working(quadrants(30, 10)), 6));
    const ImageInfo png = readImageInfo(path("plain.png"));
    EXPECT_EQ(png.width, 30);
    EXPECT_FALSE(png.hasExif);
    // The bytes begin like a WebP but hold no picture, so the format is recognised and reading
    // fails with imageUnreadable. The explicit length 24 is needed because of the zero bytes
    // inside.
    writeBytes(path("junk.webp"), QByteArray("RIFF\x10\0\0\0WEBPVP8 junkjunk", 24));
    EXPECT_EQ(codeOf([&] { readImageInfo(path("junk.webp")); }), AppErrorCode::imageUnreadable);
    EXPECT_THROW(readImageSize(path("nothing.png")), FileSystemError);
}

TEST_F(ImageOpsTest, JpegOrientationWalk)
{
    const QImage image = quadrants(16, 8);
    QByteArray truncated = jpegWithExif(image, exifPayload(6));
    // Twelve bytes from the start of the name cover its six and six of the eight in the TIFF
    // header. The segment still announces its full length, so the walk must notice that the data
    // ends early.
    truncated = truncated.left(truncated.indexOf("Exif") + 12);
    // Whatever can't be read as a value from 1 to 8 counts as 1, upright, so a damaged header
    // never makes a picture turn. Both byte orders must be understood.
    struct Case {
        const char* name;
        QByteArray bytes;
        int expected;
    } cases[] = {
        {"png", encodePng(working(image), 6), 1},
        {"no app1", jpegWithExif(image, {}), 1},
        {"truncated app1", truncated, 1},
        {"value 9", jpegWithExif(image, exifPayload(9)), 1},
        {"value 6", jpegWithExif(image, exifPayload(6)), 6},
        {"big-endian 3", jpegWithExif(image, exifPayload(3, false, true)), 3},
        {"tiny", QByteArray("\xff\xd8", 2), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jpegExifOrientation(c.bytes), c.expected) << c.name;
    }
}

TEST_F(ImageOpsTest, FormatKeys)
{
    // Keys lose their dots and capitals, and JPEG and TIF take their one agreed spelling. An
    // unsupported key passes through unchanged, and "a.b" becomes "ab".
    const std::pair<const char*, const char*> cases[] = {
        {".JPEG", "jpg"}, {"TIF", "tiff"}, {"heic", "heic"}, {"Png", "png"}, {"", ""}, {"a.b", "ab"}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normalizeImageFormat(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    }
    try {
        // The refusal comes only at encoding, with the key as the detail.
        encodeImage(working(quadrants(4, 4)), QStringLiteral("heic"));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::saveFormat);
        EXPECT_EQ(e.detail(), QStringLiteral("heic"));
    }
    ASSERT_EQ(imageOutputFormats().size(), 8);
    EXPECT_EQ(imageOutputFormats().at(2).second, QStringLiteral("WebP"));
}

TEST_F(ImageOpsTest, EveryOutputFormatRoundTrips)
{
    QImage picture = quadrants(40, 30).convertToFormat(QImage::Format_ARGB32);
    // One fully transparent pixel sends every format down its path for pictures with alpha,
    // including those that can't store it.
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    for (const auto& [key, label] : imageOutputFormats()) {
        const QString file = path(QStringLiteral("out.") + key);
        writeImageFile(working(picture), file, key);
        const QByteArray bytes = readBytes(file);
        ASSERT_FALSE(bytes.isEmpty()) << key.toStdString();
        // The format is recognised from the bytes, so a writer that fell back to another format
        // under the right extension would fail here.
        const QString sniffed = sniffImageFormat(bytes).value_or(QString());
        EXPECT_EQ(sniffed, key) << key.toStdString();
        const WorkingImage back = decodeImageFile(file);
        EXPECT_EQ(back.width(), 40) << key.toStdString();
        EXPECT_EQ(back.height(), 30) << key.toStdString();
        // The sample is well inside the white quadrant. The allowance of 40 covers lossy coding
        // and small palettes.
        EXPECT_TRUE(testing::near(back.image.pixel(30, 25), qRgb(255, 255, 255), 40)) << key.toStdString();
        EXPECT_EQ(partFilesIn(tempDir.path()), QStringList()) << key.toStdString();
    }
    // WebP at quality 100 is lossless, keeping EXIF; below it is lossy.
    const QByteArray webp = encodeImage(working(picture, exifPayload(1, true)), QStringLiteral("webp"), 100);
    // A WebP names its coding in a chunk: VP8L for lossless, and VP8 followed by a space for
    // lossy.
    EXPECT_TRUE(webp.contains("VP8L"));
    const QByteArray lossy = encodeImage(working(picture, exifPayload(1, true)), QStringLiteral("webp"), 88);
    EXPECT_TRUE(lossy.contains("VP8 "));
    EXPECT_EQ(readExifFacts(extractExif(lossy)).gpsEntries, 1);
    // The lossy coding must still bring back the transparent pixel with alpha 0, so only the
    // colours may change.
    EXPECT_EQ(qAlpha(decodeImageBytes(lossy).image.pixel(0, 0)), 0);
    EXPECT_EQ(readExifFacts(extractExif(webp)).gpsEntries, 1);
    EXPECT_EQ(decodeImageBytes(webp).image.pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(decodeImageBytes(webp).image.pixel(30, 25), qRgb(255, 255, 255));
}

// An opaque picture is coded from its own pixels, into the same file as
// through a copy; RGB32 pixels whose alpha byte was written as 0 around Qt
// still code as opaque.
TEST_F(ImageOpsTest, OpaqueWebpIsCodedFromThePicturesOwnPixels)
{
    const QImage picture = quadrants(64, 48).convertToFormat(QImage::Format_RGB32);
    const QByteArray own = encodeImage(working(picture), QStringLiteral("webp"), 88);
    ASSERT_TRUE(own.contains("VP8 "));
    // RGB888 has three bytes per pixel and must be converted before coding, which makes it the
    // copy to compare with.
    EXPECT_EQ(own, encodeImage(working(picture.convertToFormat(QImage::Format_RGB888)), QStringLiteral("webp"), 88));
    QImage cleared = picture.copy();
    for (int y = 0; y < cleared.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(cleared.scanLine(y));
        for (int x = 0; x < cleared.width(); ++x) {
            // Clears the top byte, which RGB32 doesn't use. Read as alpha it would make the
            // picture fully transparent, so the encoder must go by the format.
            line[x] &= 0x00ffffffu;
        }
    }
    const QByteArray fromCleared = encodeImage(working(cleared), QStringLiteral("webp"), 88);
    EXPECT_EQ(fromCleared, own);
    EXPECT_EQ(qAlpha(decodeImageBytes(fromCleared).image.pixel(10, 10)), 255);
}

TEST_F(ImageOpsTest, QualityIsClampedAndMattersOnlyForJpeg)
{
    const WorkingImage image = working(quadrants(64, 64));
    // Out of range values are pulled to the nearest end: 0 encodes as 1 and 150 as 100, byte for
    // byte.
    EXPECT_EQ(encodeImage(image, QStringLiteral("jpg"), 0), encodeImage(image, QStringLiteral("jpg"), 1));
    EXPECT_EQ(encodeImage(image, QStringLiteral("jpg"), 150), encodeImage(image, QStringLiteral("jpg"), 100));
    // Without this check the equalities above would also hold for an encoder that ignored the
    // quality.
    EXPECT_NE(encodeImage(image, QStringLiteral("jpg"), 20), encodeImage(image, QStringLiteral("jpg"), 90));
    EXPECT_EQ(encodeImage(image, QStringLiteral("png"), 5), encodeImage(image, QStringLiteral("png"), 95));
}

TEST_F(ImageOpsTest, IconsAreFittedTo256)
{
    auto iconSize = [&](int w, int h) {
        writeImageFile(working(quadrants(w, h)), path("i.ico"), QStringLiteral("ico"));
        // Qt reads the icon back here, so the size is what the file holds, without any scaling by
        // the app's decoder.
        return QImage(path("i.ico"), "ico").size();
    };
    // The longer side is brought down to 256 with the proportions kept, so 300 x 600 becomes 128 x
    // 256. 200 x 100 already fits and isn't enlarged.
    EXPECT_EQ(iconSize(1000, 500), QSize(256, 128));
    EXPECT_EQ(iconSize(200, 100), QSize(200, 100));
    EXPECT_EQ(iconSize(300, 600), QSize(128, 256));
}

TEST_F(ImageOpsTest, JpegOfTransparentPictureIsOnWhiteWithoutMetadata)
{
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 0, 0));
    const QByteArray jpeg = encodeImage(working(clear, exifPayload(1, true)), QStringLiteral("jpg"));
    const WorkingImage back = decodeImageBytes(jpeg);
    EXPECT_TRUE(testing::near(back.image.pixel(10, 10), qRgb(255, 255, 255), 2));
    // Laying the picture on white drops its metadata, as the test of flattenOnWhite below shows.
    // An opaque picture skips that step, so its EXIF reaches the file.
    EXPECT_TRUE(extractExif(jpeg).isEmpty());
    // An opaque picture keeps its EXIF.
    const QByteArray opaque = encodeImage(working(quadrants(8, 8), exifPayload(1, true)), QStringLiteral("jpg"));
    EXPECT_EQ(readExifFacts(extractExif(opaque)).gpsEntries, 1);
}

TEST_F(ImageOpsTest, EncodedBytesAreChecked)
{
    const QByteArray jpeg = encodeImage(working(quadrants(10, 10)), QStringLiteral("jpg"));
    const QByteArray png = encodeImage(working(quadrants(10, 10)), QStringLiteral("png"));
    EXPECT_FALSE(codeOf([&] { checkEncoded(jpeg, QStringLiteral("jpg"), 10, 10); }));
    EXPECT_FALSE(codeOf([&] { checkEncoded(png, QStringLiteral("png"), 10, 10); }));
    // The header of the JPEG says 10 x 10, so claiming one side as 11 must fail.
    EXPECT_EQ(codeOf([&] { checkEncoded(jpeg, QStringLiteral("jpg"), 11, 10); }), AppErrorCode::imageFormat);
    // The last two bytes of a JPEG are its end marker. Without them the file counts as cut short.
    EXPECT_EQ(codeOf([&] { checkEncoded(jpeg.chopped(2), QStringLiteral("jpg"), 10, 10); }), AppErrorCode::imageFormat);
    // The last four bytes of a PNG are the checksum of its closing chunk.
    EXPECT_EQ(codeOf([&] { checkEncoded(png.chopped(4), QStringLiteral("png"), 10, 10); }), AppErrorCode::imageFormat);
    // For TGA the check asks only that there are bytes at all: none is an error, and a single
    // arbitrary one passes.
    EXPECT_EQ(codeOf([&] { checkEncoded({}, QStringLiteral("tga"), 10, 10); }), AppErrorCode::imageFormat);
    EXPECT_FALSE(codeOf([&] { checkEncoded("x", QStringLiteral("tga"), 10, 10); }));
}

TEST_F(ImageOpsTest, AtomicWrite)
{
    // Empty data is refused before anything is created, so a failed encode can't replace a good
    // file with an empty one.
    EXPECT_EQ(codeOf([&] { writeFileAtomicSync(path("a.png"), {}); }), AppErrorCode::imageFormat);
    EXPECT_FALSE(QFileInfo::exists(path("a.png")));

    writeFileAtomicSync(path("a.png"), "old");
    // Writing to an existing name replaces the old content completely.
    writeFileAtomicSync(path("a.png"), "new bytes");
    EXPECT_EQ(readBytes(path("a.png")), QByteArray("new bytes"));

    // The rename fails onto a non-empty folder: no part file is left.
    QDir(tempDir.path()).mkpath(QStringLiteral("taken/inside"));
    EXPECT_THROW(writeFileAtomicSync(path("taken"), "bytes"), FileSystemError);
    EXPECT_EQ(partFilesIn(tempDir.path()), QStringList());
    EXPECT_THROW(writeFileAtomicSync(path("no/such/dir/x.png"), "bytes"), FileSystemError);
}

TEST_F(ImageOpsTest, CapImageFile)
{
    writeBytes(path("upright.jpg"), jpegWithExif(quadrants(400, 300), {}));
    writeBytes(path("turned.jpg"), jpegWithExif(quadrants(400, 300), exifPayload(6)));
    // Larger than either side of the test pictures, so only the orientation can be a reason to
    // write.
    const int noCap = 1'073'741'824;
    // False means that the picture is fine as it is and no output was made; the caller goes on
    // using the input.
    EXPECT_FALSE(capImageFileJob({path("upright.jpg"), noCap, path("out1.jpg")}));
    EXPECT_FALSE(QFileInfo::exists(path("out1.jpg")));
    // Nothing needs shrinking, but the turn has to be put into the pixels, so a file is written:
    // 300 wide, 400 high, with no orientation left to apply.
    EXPECT_TRUE(capImageFileJob({path("turned.jpg"), noCap, path("out2.jpg")}));
    EXPECT_EQ(readImageSize(path("out2.jpg")), (ImageSize{400, 300}));
    EXPECT_EQ(jpegExifOrientation(readBytes(path("out2.jpg"))), 1);
    // The cap applies to the longer side: 400 x 300 becomes 100 x 75.
    EXPECT_TRUE(capImageFileJob({path("upright.jpg"), 100, path("out3.jpg")}));
    EXPECT_EQ(readImageSize(path("out3.jpg")), (ImageSize{75, 100}));
    EXPECT_THROW(capImageFileJob({path("gone.jpg"), 100, path("out4.jpg")}), FileSystemError);
}

TEST_F(ImageOpsTest, MultiPageTiffAndCmykJpeg)
{
    writeBytes(path("pages.tif"), testing::threePageTiff());
    const WorkingImage pages = decodeImageFile(path("pages.tif"));
    EXPECT_EQ(pages.width(), 30);
    EXPECT_EQ(pages.height(), 20);
    // The pages count as frames, and the first one is the main image.
    EXPECT_EQ(pages.frameCount(), 3);
    EXPECT_TRUE(testing::near(pages.image.pixel(5, 5), qRgb(255, 0, 0), 2));

    writeBytes(path("cmyk.jpg"), testing::cmykJpeg());
    const WorkingImage cmyk = decodeImageFile(path("cmyk.jpg"));
    EXPECT_EQ(cmyk.width(), 32);
    EXPECT_EQ(cmyk.height(), 24);
    // The four ink channels must be converted to RGB, and the wide allowance of 30 covers that
    // conversion and the JPEG loss. Reading them inverted, a common mix-up with CMYK JPEGs, would
    // land far outside it.
    EXPECT_TRUE(testing::near(cmyk.image.pixel(16, 12), qRgb(0xc0, 0x30, 0x20), 30));
}

TEST_F(ImageOpsTest, AnimatedGifKeepsItsFrames)
{
    WorkingImage animation = working(quadrants(20, 10));
    QImage second(20, 10, QImage::Format_RGB32);
    second.fill(Qt::blue);
    animation.moreFrames.append(second);
    // One delay per frame, the first frame's included: the main image takes 100 and the added one
    // 200.
    animation.frameDelays = {100, 200};
    writeImageFile(animation, path("anim.gif"), QStringLiteral("gif"));
    const WorkingImage back = decodeImageFile(path("anim.gif"));
    EXPECT_EQ(back.frameCount(), 2);
    ASSERT_EQ(back.moreFrames.size(), 1);
    // GIF stores palette colours, so the frames may come back slightly off.
    EXPECT_TRUE(testing::near(back.moreFrames[0].pixel(10, 5), qRgb(0, 0, 255), 16));
    EXPECT_TRUE(testing::near(back.image.pixel(2, 2), qRgb(255, 0, 0), 16));
}

TEST_F(ImageOpsTest, FlattenOnWhite)
{
    const WorkingImage opaque = working(quadrants(4, 4));
    // With nothing to blend, the pixels come back unchanged.
    EXPECT_EQ(flattenOnWhite(opaque).image, opaque.image);
    QImage half(2, 2, QImage::Format_ARGB32);
    half.fill(qRgba(0, 0, 0, 128));
    const WorkingImage flat = flattenOnWhite(working(half, exifPayload(1)));
    EXPECT_FALSE(flat.hasAlpha());
    EXPECT_TRUE(flat.exif.isEmpty());
    // Black at alpha 128 over white leaves 255 - 128 = 127 in each channel.
    EXPECT_TRUE(testing::near(flat.image.pixel(0, 0), qRgb(127, 127, 127), 2));
}

} // namespace
} // namespace orvel
