// Conversion, editing, metadata stripping, compression to a target,
// stitching and batches.
#include "core/app_exception.h"
#include "image_test_support.h"
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"
#include "support/temp_dir.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace orvel {
namespace {

using testing::exifPayload;
using testing::jpegWithExif;
using testing::quadrants;
using testing::readBytes;
using testing::working;
using testing::writeBytes;

// A photo-like raster that does not compress well: smooth gradients with noise.
QImage noisyPhoto(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The seed fixes the noise, so two calls with the same arguments give the same raster. The
    // compression tests rely on this: they compare whole encodings byte for byte.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One draw between 0 and 59 is added to the three channels alike, so the noise is
            // mostly in brightness, which JPEG keeps in more detail than colour.
            const int n = int(random.bounded(60));
            // The sum wraps instead of clamping. At width 64 and x = 63 the red ramp is 63 * 255 /
            // 64 = 251; with n = 59 that makes 310, which is stored as 54. Such jumps from bright
            // to dark keep the encodings large.
            line[x] = qRgb((x * 255 / width + n) % 256, (y * 255 / height + n) % 256, (x + y + n) % 256);
        }
    }
    return image;
}

// Equal sizes and stored values, whatever colour space either declares.
bool samePixels(const QImage& a, const QImage& b)
{
    // Only a is tested for null. A null b has size 0 x 0 and fails the size comparison, so two
    // files that both failed to load count as different, not as equal.
    if (a.isNull() || a.size() != b.size()) {
        return false;
    }
    // A shared 32-bit format lets a palette picture be compared with a true-colour one. The
    // conversion changes how pixels are stored and applies no colour space, so a file that lost
    // its profile still matches its source.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

// The png and jpg helpers write a picture into the temporary folder and return its full path, so a
// call can stand directly as a job's input. Reusing a name overwrites the earlier file.
class ImageJobsTest : public testing::TempDirTest {
protected:
    QString png(const char* name, const QImage& image)
    {
        writeBytes(path(name), encodePng(working(image), 6));
        return path(name);
    }
    // The payload is taken by value and moved on to the encoder helper. Left out, it is empty and
    // the JPEG carries no EXIF.
    QString jpg(const char* name, const QImage& image, QByteArray exif = {})
    {
        writeBytes(path(name), jpegWithExif(image, std::move(exif)));
        return path(name);
    }
    QImage decoded(const QString& file) { return decodeImageFile(file).image; }
};

// The size asked for applies to the turned picture. One quarter turn makes 400 x 300 into 300 x
// 400, and width 150 then gives height 200; resizing first would have ended at about 113 x 150.
// The corner colour shows the direction of the turn.
TEST_F(ImageJobsTest, EditTurnsBeforeResizing)
{
    const QString in = png("photo.png", quadrants(400, 300));
    // The source has red top left, green top right, blue bottom left and white bottom right. A
    // clockwise turn brings blue to the top left and a counter-clockwise one green; 5 turns equal
    // 1. With the aspect kept, 100 x 100 is a box to fit, giving 100 x 75, and 800 x 800 enlarges
    // to 800 x 600. Zero counts as no size given. Without the aspect, width 100 leaves the height
    // at 300.
    struct Case {
        int turns;
        std::optional<int> width, height;
        bool keepAspect;
        QSize expected;
        QRgb topLeft;
    } cases[] = {
        {1, 150, std::nullopt, true, {150, 200}, qRgb(0, 0, 255)},
        {5, std::nullopt, std::nullopt, true, {300, 400}, qRgb(0, 0, 255)},
        {-1, std::nullopt, std::nullopt, true, {300, 400}, qRgb(0, 255, 0)},
        {0, 100, 100, true, {100, 75}, qRgb(255, 0, 0)},
        {0, 0, 0, true, {400, 300}, qRgb(255, 0, 0)},
        {0, 100, std::nullopt, false, {100, 300}, qRgb(255, 0, 0)},
        {0, 800, 800, true, {800, 600}, qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        // A fresh message for every case leaves the flip and colour fields at their defaults, so
        // only the turn and the resize act.
        EditImageMessage m;
        m.input = in;
        m.output = path("out.png");
        m.format = QStringLiteral("png");
        m.quarterTurns = c.turns;
        m.width = c.width;
        m.height = c.height;
        m.keepAspect = c.keepAspect;
        editImageJob(m);
        const QImage out = decoded(m.output);
        EXPECT_EQ(out.size(), c.expected) << c.turns;
        // The sample lies three pixels inside the corner, clear of the image edge, and a
        // difference of 8 leaves room for resampling.
        EXPECT_TRUE(testing::near(out.pixel(3, 3), c.topLeft, 8)) << c.turns;
    }
}

// The three factors after the image are brightness, contrast and saturation, with 1 as neutral.
// Each is moved alone below, so a swapped argument shows up as the wrong effect.
TEST_F(ImageJobsTest, EditColours)
{
    QImage source(4, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(200, 40, 10));
    source.setPixel(1, 0, qRgb(0, 0, 0));
    source.setPixel(2, 0, qRgb(255, 255, 255));
    source.setPixel(3, 0, qRgb(10, 100, 250));
    const WorkingImage w = working(source);
    // Neutral factors must return the very same pixels; a rounding step on this path would fail
    // the exact comparison.
    EXPECT_EQ(adjustColours(w, 1, 1, 1).image, w.image);
    const QImage grey = adjustColours(w, 1, 1, 0).image;
    for (int x = 0; x < 4; ++x) {
        const QRgb p = grey.pixel(x, 0);
        EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x;
    }
    // Contrast 0 pulls every channel to the middle value 128, so black, white and the two colours
    // become the same grey.
    const QImage flat = adjustColours(w, 1, 0, 1).image;
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(flat.pixel(x, 0), qRgb(128, 128, 128)) << x;
    }
    const QImage bright = adjustColours(w, 2, 1, 1).image;
    // Brightness multiplies and clamps: 200 * 2 = 400 becomes 255, while 40 and 10 become 80 and
    // 20.
    EXPECT_EQ(bright.pixel(0, 0), qRgb(255, 80, 20));
    // Mirror.
    EditImageMessage m;
    m.input = png("q.png", quadrants(20, 10));
    m.output = path("m.png");
    m.format = QStringLiteral("png");
    m.flipHorizontal = true;
    editImageJob(m);
    // Flipped left to right, the green top right quadrant lands at the top left.
    EXPECT_TRUE(testing::near(decoded(m.output).pixel(1, 1), qRgb(0, 255, 0), 2));
}

// Orientation 6 tells a viewer to turn the stored picture. Once the EXIF is gone nothing says so
// any more, so the pixels themselves must be turned: 40 x 20 becomes 20 x 40, and the blue bottom
// left corner moves to the top left.
TEST_F(ImageJobsTest, StripMetadataKeepsThePictureUpright)
{
    const QString in = jpg("gps.jpg", quadrants(40, 20), exifPayload(6, true));
    // The input must be seen to carry a position first, or its absence from the output would prove
    // nothing.
    ASSERT_TRUE(readImageInfo(in).hasGps);
    stripMetadataJob({QStringLiteral("jpg"), in, path("clean.jpg")});
    const ImageInfo info = readImageInfo(path("clean.jpg"));
    EXPECT_FALSE(info.hasExif);
    EXPECT_FALSE(info.hasGps);
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 40);
    EXPECT_TRUE(extractExif(readBytes(path("clean.jpg"))).isEmpty());
    EXPECT_TRUE(testing::near(decoded(path("clean.jpg")).pixel(2, 2), qRgb(0, 0, 255)));
}

// A clean copy keeps the encoded picture: the pixels stay as they were and
// the file does not grow, where a fresh encode changed both.
TEST_F(ImageJobsTest, StrippingMetadataLeavesThePixelsAsTheyAre)
{
    QByteArray jpeg = jpegWithExif(noisyPhoto(64, 48), exifPayload(1, true), 80);
    // The segment goes in after the two bytes of the start marker. Its length field, 0x0008,
    // counts its own two bytes and the six letters of the text. The explicit size 10 is needed
    // because the data contains a zero byte, where a plain C string would end.
    jpeg.insert(2, QByteArray("\xFF\xFE\x00\x08secret", 10)); // a comment segment
    jpeg.append(QByteArray("secret preview")); // what a camera appends after the picture
    writeBytes(path("gps.jpg"), jpeg);

    // A palette picture shows whether the PNG is left in its stored form: written anew in true
    // colour it would probably grow, and the size check below would catch that.
    QImage indexed = noisyPhoto(60, 40).convertToFormat(QImage::Format_Indexed8);
    indexed.setText(QStringLiteral("Author"), QStringLiteral("secret"));
    indexed.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(indexed.save(path("tagged.png"), "PNG"));

    // Quality 70 is lossy, so a second encode would shift pixels and fail the exact comparison.
    WorkingImage webp = working(noisyPhoto(50, 30), exifPayload(1, true));
    writeBytes(path("gps.webp"), encodeWebp(webp, 70));

    for (const char* name : {"gps.jpg", "tagged.png", "gps.webp"}) {
        const QString in = path(name);
        // The suffix serves twice, as the format key passed to the job and as the extension of the
        // output.
        const QString key = QFileInfo(in).suffix();
        const QString out = path(QStringLiteral("clean.") + key);
        stripMetadataJob({key, in, out});
        const QByteArray bytes = readBytes(out);
        const ImageInfo info = readImageInfo(out);
        EXPECT_FALSE(info.hasExif) << name;
        EXPECT_FALSE(info.hasGps) << name;
        EXPECT_FALSE(bytes.contains("secret")) << name;
        // The files are opened with QImage directly, so the colour space tested is the one Qt
        // finds in the file and not one the app's own decoder may have dealt with.
        EXPECT_FALSE(QImage(out).colorSpace().isValid()) << name;
        EXPECT_LE(bytes.size(), readBytes(in).size()) << name;
        // The tagged PNG loses its colour space, so the comparison is of stored values; samePixels
        // ignores what either file declares.
        EXPECT_TRUE(samePixels(QImage(out), QImage(in))) << name;
    }
}

// A photo stored sideways is turned in its coefficients where its size is a
// whole number of blocks: upright, without EXIF, and the same picture.
TEST_F(ImageJobsTest, StrippingMetadataTurnsASidewaysJpegWithoutReEncoding)
{
    // Both 64 and 32 are multiples of 8 and of 16, so no block is cut off at an edge, with or
    // without halved colour channels.
    const QString in = jpg("side.jpg", noisyPhoto(64, 32), exifPayload(6, true));
    stripMetadataJob({QStringLiteral("jpg"), in, path("clean.jpg")});
    const ImageInfo info = readImageInfo(path("clean.jpg"));
    EXPECT_FALSE(info.hasExif);
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 64);
    // Decoding applies the EXIF turn, so the source comes out upright as well and can be compared
    // with the output position by position.
    const QImage before = decoded(in);
    const QImage after = decoded(path("clean.jpg"));
    // The loop reads both pictures at the same coordinates, so a size mismatch has to end the test
    // here.
    ASSERT_EQ(after.size(), before.size());
    int worst = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = after.pixel(x, y);
            const QRgb b = before.pixel(x, y);
            // The largest difference in one channel is kept, not an average, so a single misplaced
            // block is enough to fail.
            worst = std::max(
                {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    // Only the decoder's colour upsampling, which rounds by position, sees the
    // turned blocks differently; an encode at quality 94 moves this noise by
    // some 30 steps.
    EXPECT_LE(worst, 4);
}

// Quality 100 selects lossless WebP and lower values lossy, so 60 must come to less than half the
// bytes. The second part checks that the frames of a GIF and their delays survive the conversion.
TEST_F(ImageJobsTest, WebpFollowsTheQualityAndKeepsAnAnimation)
{
    const QString in = png("photo.png", noisyPhoto(200, 150));
    convertImageJob({QStringLiteral("webp"), in, path("q60.webp"), 60});
    convertImageJob({QStringLiteral("webp"), in, path("q100.webp"), 100});
    EXPECT_LT(readBytes(path("q60.webp")).size(), readBytes(path("q100.webp")).size() / 2);
    EXPECT_TRUE(samePixels(decoded(path("q100.webp")), decoded(in))); // 100 is lossless
    EXPECT_EQ(decoded(path("q60.webp")).size(), QSize(200, 150));

    WorkingImage animation;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        // The first colour finds animation.image still null and fills it; the two later ones are
        // appended to moreFrames. The conditional yields a reference, so the assignment reaches
        // whichever was chosen.
        QImage frame(8, 8, QImage::Format_RGB32);
        frame.fill(colour);
        (animation.image.isNull() ? animation.image : animation.moreFrames.emplace_back()) = frame;
        // The delays hold one entry per frame, the first included, so the list is one longer than
        // moreFrames.
        animation.frameDelays.append(200);
    }
    writeBytes(path("moving.gif"), encodeGif(animation));
    convertImageJob({QStringLiteral("webp"), path("moving.gif"), path("moving.webp"), 80});
    const WorkingImage moving = decodeImageFile(path("moving.webp"));
    // At least one further frame must exist before moreFrames.last() is read below.
    ASSERT_EQ(moving.frameCount(), 3);
    EXPECT_EQ(moving.frameDelays, (QList<int>{200, 200, 200}));
    // The reference is the frame as the GIF gives it back, not the blue put in, because the GIF's
    // palette may already have moved the colour.
    const QImage lastFrame = decodeImageFile(path("moving.gif")).moreFrames.last();
    EXPECT_TRUE(testing::near(moving.moreFrames.last().pixel(4, 4), lastFrame.pixel(4, 4), 8));
}

TEST_F(ImageJobsTest, ConvertKeepsMetadataAndPutsTransparencyOnWhite)
{
    QImage clear(10, 10, QImage::Format_ARGB32);
    // The hidden colour is red with alpha 0. Dropping the alpha channel would show red; laying the
    // picture on white gives the white expected below.
    clear.fill(qRgba(255, 0, 0, 0));
    convertImageJob({QStringLiteral("jpg"), png("clear.png", clear), path("clear.jpg"), 88});
    EXPECT_TRUE(testing::near(decoded(path("clear.jpg")).pixel(5, 5), qRgb(255, 255, 255), 2));

    const QString in = jpg("gps.jpg", quadrants(40, 20), exifPayload(6, true));
    convertImageJob({QStringLiteral("jpg"), in, path("converted.jpg"), 88});
    const QByteArray out = readBytes(path("converted.jpg"));
    EXPECT_EQ(readExifFacts(extractExif(out)).gpsEntries, 1);
    // The position entry is kept but the orientation is gone, because the pixels are already
    // turned. A tag left in place would make viewers turn the picture a second time.
    EXPECT_FALSE(readExifFacts(extractExif(out)).orientation);
    // ImageSize lists the height before the width, so this is a picture 20 wide and 40 high. The
    // same order holds for the braced sizes in the other tests.
    EXPECT_EQ(readImageSize(path("converted.jpg")), (ImageSize{40, 20}));

    // This format can't be written, and the refusal must not leave an empty or partial output
    // behind.
    EXPECT_THROW(convertImageJob({QStringLiteral("heic"), in, path("x.heic"), 88}), AppException);
    EXPECT_FALSE(QFileInfo::exists(path("x.heic")));
}

TEST_F(ImageJobsTest, PreparePortraitAndRotatePng)
{
    const QString big = jpg("big.jpg", quadrants(4000, 3000));
    // The job returns the size it wrote: 4000 x 3000 limited to 2000 is 2000 wide and 1500 high.
    EXPECT_EQ(preparePortraitJob({big, 2000, path("p1.jpg")}), (ImageSize{1500, 2000}));
    EXPECT_EQ(readImageSize(path("p1.jpg")), (ImageSize{1500, 2000}));
    const QString small = jpg("small.jpg", quadrants(1500, 1000), exifPayload(1, true));
    // At 1500 x 1000 the picture is already within 2000 and isn't enlarged, but it is still
    // written, this time without its EXIF.
    EXPECT_EQ(preparePortraitJob({small, 2000, path("p2.jpg")}), (ImageSize{1000, 1500}));
    EXPECT_FALSE(readImageInfo(path("p2.jpg")).hasExif);

    const QString in = png("r.png", quadrants(40, 20));
    rotatePngJob({-90, in, path("r1.png")});
    EXPECT_EQ(decoded(path("r1.png")).size(), QSize(20, 40));
    // Negative degrees turn counter-clockwise, which brings the green top right quadrant to the
    // top left.
    EXPECT_TRUE(testing::near(decoded(path("r1.png")).pixel(2, 2), qRgb(0, 255, 0), 2));
    rotatePngJob({45, in, path("r2.png")});
    const QImage turned = decoded(path("r2.png"));
    // At 45 degrees the canvas grows to hold the corners: (40 + 20) * 0.707 is about 42.4 in both
    // directions. The canvas corner lies outside the turned picture and stays transparent.
    EXPECT_GE(turned.width(), 42);
    EXPECT_EQ(qAlpha(turned.pixel(0, 0)), 0);
}

// The pixels decide, not the format. An ARGB picture whose alpha is 255 throughout counts as
// opaque, while a single pixel at 200 among 64 is enough to count as transparent.
TEST_F(ImageJobsTest, Transparency)
{
    QImage opaque(8, 8, QImage::Format_ARGB32);
    opaque.fill(qRgba(10, 20, 30, 255));
    QImage oneSoft = opaque;
    oneSoft.setPixel(3, 3, qRgba(10, 20, 30, 200));
    EXPECT_FALSE(imageHasTransparency(png("opaque.png", opaque)));
    EXPECT_TRUE(imageHasTransparency(png("soft.png", oneSoft)));
    EXPECT_FALSE(imageHasTransparency(jpg("plain.jpg", quadrants(8, 8))));
}

TEST_F(ImageJobsTest, CompressFitsAtTheFirstQualityWhenItCan)
{
    const QString in = jpg("photo.jpg", noisyPhoto(300, 200), exifPayload(1, true));
    const qint64 q90 = encodeJpeg(working(decoded(in)), 90).size();
    // The fields are allowBelow, input, output, whether to write PNG, and the target in bytes. Ten
    // bytes above the size at quality 90 leaves no reason to go lower or to shrink the picture.
    const CompressToTargetAnswer answer = compressToTargetJob({false, in, path("c.jpg"), false, q90 + 10});
    EXPECT_TRUE(answer.reached);
    EXPECT_EQ(answer.bytes, QFileInfo(path("c.jpg")).size());
    EXPECT_EQ(readImageSize(path("c.jpg")), (ImageSize{200, 300}));
    EXPECT_FALSE(readImageInfo(path("c.jpg")).hasExif);
}

// Below the floor there is one round: every quality from the top (90) down
// to the bottom (50, or 30 below the floor) is open, and the one written
// fits while the next one up does not; a target under every encoding gets
// the smallest. The encodings carry Huffman tables made for the picture.
TEST_F(ImageJobsTest, CompressWritesTheHighestQualityThatFits)
{
    const QString in = jpg("photo.jpg", noisyPhoto(600, 400));
    // The job starts from the decoded JPEG too, so the reference encodings must be made from those
    // pixels and not from the raster that went into the file. Only then can the bytes written be
    // matched.
    const WorkingImage picture = working(decoded(in));
    for (const bool allowBelow : {false, true}) {
        const int bottom = allowBelow ? 30 : 50;
        std::map<int, QByteArray> encodings;
        for (int q = bottom; q <= 90; ++q) {
            encodings[q] = encodeJpeg(picture, q, true);
        }
        // Both ends of the range and some values between are tried. Those under the bottom of the
        // current round, 40 and 30 when it is 50, are skipped.
        for (const int q : {90, 84, 77, 70, 63, 50, 40, 30}) {
            if (q < bottom) {
                continue;
            }
            // With slack 0 the target equals the encoding's size, so an exact fit must count as
            // fitting; slack 1 tries the byte above.
            for (const qint64 slack : {qint64(0), qint64(1)}) {
                const qint64 target = encodings[q].size() + slack;
                const CompressToTargetAnswer a = compressToTargetJob({allowBelow, in, path("c.jpg"), false, target});
                EXPECT_TRUE(a.reached) << q << " " << slack;
                const QByteArray written = readBytes(path("c.jpg"));
                EXPECT_EQ(a.bytes, written.size());
                // The answer doesn't say which quality was used, so it is recovered by finding the
                // reference encoding with the same bytes.
                const auto chosen = std::find_if(encodings.begin(), encodings.end(),
                                                 [&](const auto& e) { return e.second == written; });
                ASSERT_NE(chosen, encodings.end()) << q << " " << slack;
                EXPECT_LE(chosen->second.size(), target);
                // The quality found may be higher than q, since a larger quality can happen to
                // encode to no more bytes. It must not be lower, because q itself fits.
                EXPECT_GE(chosen->first, q) << "a lower quality than one that fits";
                // 90 is the top of the map. Looking up 91 would insert an empty entry and compare
                // the target with size 0.
                if (chosen->first < 90) {
                    EXPECT_GT(encodings[chosen->first + 1].size(), target) << chosen->first;
                }
            }
        }
        // One byte under the encoding at the bottom quality can't be reached. The longest side,
        // 600, is below both size floors, so shrinking is no way out and the file at the bottom
        // quality is written.
        const CompressToTargetAnswer missed =
            compressToTargetJob({allowBelow, in, path("c.jpg"), false, encodings[bottom].size() - 1});
        EXPECT_FALSE(missed.reached);
        EXPECT_EQ(missed.bytes, encodings[bottom].size());
    }
}

// On a picture large enough to be searched on a sample, the sample's guess
// is confirmed by full encodings: the quality written fits, and the one
// above it, encoded in full, does not (or fits by less than the guess's
// margin, a quality step at most).
TEST_F(ImageJobsTest, CompressFindsTheQualityFromASampleOfALargePicture)
{
    const QString in = jpg("large.jpg", noisyPhoto(1400, 1000, 11));
    const WorkingImage picture = working(decoded(in));
    std::map<int, QByteArray> encodings;
    for (int q = 50; q <= 90; ++q) {
        encodings[q] = encodeJpeg(picture, q, true);
    }
    for (const int q : {88, 75, 61}) {
        // Halfway between two neighbouring sizes, q fits and q + 1 does not. The highest q tried
        // is 88, so q + 1 stays inside the map.
        const qint64 target = (encodings[q].size() + encodings[q + 1].size()) / 2;
        const CompressToTargetAnswer a = compressToTargetJob({false, in, path("c.jpg"), false, target});
        EXPECT_TRUE(a.reached) << q;
        EXPECT_EQ(readImageSize(path("c.jpg")), (ImageSize{1000, 1400}));
        const QByteArray written = readBytes(path("c.jpg"));
        const auto chosen =
            std::find_if(encodings.begin(), encodings.end(), [&](const auto& e) { return e.second == written; });
        ASSERT_NE(chosen, encodings.end()) << q;
        EXPECT_LE(chosen->second.size(), target);
        // The search may settle one step under the best quality, but not further; q + 1 is ruled
        // out because it is over the target.
        EXPECT_GE(chosen->first, q - 1) << q;
        EXPECT_LE(chosen->first, q) << q;
    }
    // Far below what the whole picture can hold, it shrinks, once the
    // sample says so, and the smaller picture still gets the most quality that fits.
    const qint64 small = encodings[50].size() * 7 / 10;
    const CompressToTargetAnswer shrunk = compressToTargetJob({false, in, path("s.jpg"), false, small});
    EXPECT_TRUE(shrunk.reached);
    const ImageSize size = readImageSize(path("s.jpg"));
    EXPECT_LT(size.width, 1400);
    EXPECT_GE(size.width, 1000);
    EXPECT_LE(QFileInfo(path("s.jpg")).size(), small);
}

TEST_F(ImageJobsTest, CompressStopsAtTheFloor)
{
    const QString in = jpg("photo.jpg", noisyPhoto(2000, 1500));
    struct Case {
        bool allowBelow;
        int floorSide;
    } cases[] = {{false, 1000}, {true, 640}};
    for (const Case& c : cases) {
        // No JPEG fits in ten bytes, so the job runs down to its last resort. It still writes that
        // file and reports its size.
        const CompressToTargetAnswer a = compressToTargetJob({c.allowBelow, in, path("c.jpg"), false, 10});
        EXPECT_FALSE(a.reached);
        // Stopping at the floor is reported only when allowBelow is false, that is, when allowing
        // it could still have made the file smaller.
        EXPECT_EQ(a.stoppedAtFloor, !c.allowBelow);
        EXPECT_EQ(a.bytes, QFileInfo(path("c.jpg")).size());
        const ImageSize size = readImageSize(path("c.jpg"));
        EXPECT_EQ(std::max(size.width, size.height), c.floorSide);
    }
    // A picture below the floor is never enlarged or shrunk.
    const QString small = jpg("small.jpg", noisyPhoto(800, 600));
    compressToTargetJob({false, small, path("s.jpg"), false, 10});
    EXPECT_EQ(readImageSize(path("s.jpg")), (ImageSize{600, 800}));
    // With allowBelow the floor drops to 640, so the same 800 x 600 picture is now above it and
    // ends at 640 x 480.
    compressToTargetJob({true, small, path("s.jpg"), false, 10});
    EXPECT_EQ(readImageSize(path("s.jpg")), (ImageSize{480, 640}));
}

TEST_F(ImageJobsTest, CompressTransparentPictureAsPng)
{
    QImage picture = noisyPhoto(300, 300).convertToFormat(QImage::Format_ARGB32);
    // One half-transparent pixel is enough to need an alpha channel, and its alpha of 100 can be
    // looked up again after compression.
    picture.setPixel(0, 0, qRgba(0, 0, 0, 100));
    const QString in = png("t.png", picture);
    // The target may be out of reach for 90,000 noisy pixels, so the test doesn't ask whether it
    // was met. It asks for a PNG, a byte count that matches the file, and an unchanged alpha.
    const CompressToTargetAnswer a = compressToTargetJob({false, in, path("t-compressed.png"), true, 10'240});
    const QByteArray out = readBytes(path("t-compressed.png"));
    EXPECT_EQ(sniffImageFormat(out), QStringLiteral("png"));
    EXPECT_EQ(a.bytes, out.size());
    EXPECT_EQ(qAlpha(decoded(path("t-compressed.png")).pixel(0, 0)), 100);
}

TEST_F(ImageJobsTest, CompressedAndStrippedFilesCarryNoMetadata)
{
    QImage tagged = noisyPhoto(300, 200);
    tagged.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString in = png("tagged.png", tagged);
    const QImage reread(in);
    // Reading the input back shows that the text and the colour space really reached the file, so
    // their absence later is the job's doing.
    ASSERT_EQ(reread.text(QStringLiteral("Author")), QStringLiteral("someone"));
    ASSERT_TRUE(reread.colorSpace().isValid());

    // A plain conversion keeps the text, which sets it apart from the compressing and stripping
    // jobs below.
    convertImageJob({QStringLiteral("png"), in, path("kept.png"), 88});
    EXPECT_EQ(QImage(path("kept.png")).text(QStringLiteral("Author")), QStringLiteral("someone"));
    for (bool png : {true, false}) {
        const QString out = path(png ? "c.png" : "c.jpg");
        // The raw pixels come to 300 * 200 * 3 = 180,000 bytes, well under the target. Metadata
        // must go even when nothing has to be squeezed.
        compressToTargetJob({false, in, out, png, 1'000'000});
        const QImage result(out);
        EXPECT_TRUE(result.text().isEmpty()) << png;
        EXPECT_FALSE(result.colorSpace().isValid()) << png;
    }
    stripMetadataJob({QStringLiteral("png"), in, path("clean.png")});
    EXPECT_TRUE(QImage(path("clean.png")).text().isEmpty());
    EXPECT_FALSE(QImage(path("clean.png")).colorSpace().isValid());
}

TEST_F(ImageJobsTest, StitchPlansFromHeaders)
{
    const QString a = png("a.png", quadrants(1000, 500));
    const QString b = png("b.png", quadrants(2000, 2000));
    // Stacked pictures take the narrowest width: the second shrinks from 2000 x 2000 to 1000 x
    // 1000, and the height is 500 + 10 + 1000 = 1510.
    stitchImagesJob({10, {a, b}, path("v.jpg"), true});
    const QImage v = decoded(path("v.jpg"));
    EXPECT_EQ(v.size(), QSize(1000, 1510));
    // The gap covers rows 500 to 509, so row 505 is inside it; row 520 is ten rows into the second
    // picture, in its red quadrant.
    EXPECT_TRUE(testing::near(v.pixel(500, 505), qRgb(255, 255, 255), 6)); // the gap
    EXPECT_TRUE(testing::near(v.pixel(10, 520), qRgb(255, 0, 0)));

    const QString turned = jpg("t.jpg", quadrants(400, 300), exifPayload(6));
    const QString tall = png("tall.png", quadrants(300, 400));
    // The first picture is stored 400 x 300 but stands 300 x 400 once its EXIF is applied. Side by
    // side this makes 300 + 5 + 300 = 605 by 400; planning from the stored sides would give
    // another canvas.
    stitchImagesJob({5, {turned, tall}, path("h.jpg"), false});
    EXPECT_EQ(decoded(path("h.jpg")).size(), QSize(605, 400));

    QImage clear(100, 100, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 0, 0));
    stitchImagesJob({0, {png("c.png", clear), a}, path("w.jpg"), true});
    EXPECT_TRUE(testing::near(decoded(path("w.jpg")).pixel(50, 50), qRgb(255, 255, 255), 4));

    try {
        stitchImagesJob({0, {a}, path("one.jpg"), true});
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::needTwoImages);
    }
    // One input exists and the other doesn't. The whole job fails and writes no output.
    EXPECT_THROW(stitchImagesJob({0, {a, path("gone.png")}, path("g.jpg"), true}), AppException);
    EXPECT_FALSE(QFileInfo::exists(path("g.jpg")));
}

TEST_F(ImageJobsTest, StitchCanvasIsCappedAt40MegaPixels)
{
    QStringList inputs;
    QImage strip(6000, 1000, QImage::Format_RGB32);
    strip.fill(Qt::darkGreen);
    writeBytes(path("s.png"), encodePng(working(strip), 1));
    for (int i = 0; i < 10; ++i) {
        inputs.append(path("s.png"));
    }
    // The full canvas would be 6000 x 10,000, or 60 megapixels. Scaling by the root of 40/60,
    // about 0.8165, gives a width of 4898 and strips 816 high, both rounded down: 4898 * 8160 =
    // 39,967,680 pixels.
    stitchImagesJob({0, inputs, path("long.jpg"), true});
    const ImageSize size = readImageSize(path("long.jpg"));
    EXPECT_EQ(size.width, 4898);
    EXPECT_EQ(size.height, 10 * 816);
}

TEST_F(ImageJobsTest, BatchNarrowsAndStrips)
{
    const QString narrow = jpg("narrow.jpg", quadrants(800, 600), exifPayload(1, true));
    const QString wide = jpg("wide.jpg", quadrants(4000, 3000), exifPayload(1, true));
    // The limit of 1200 applies to the width and only narrows: 800 stays as it is, and 4000 x 3000
    // becomes 1200 x 900. Inputs and outputs are paired by position, and the last field decides
    // whether metadata is stripped.
    batchImagesJob({QStringLiteral("jpg"), {narrow, wide}, 1200, {path("o1.jpg"), path("o2.jpg")}, 88, false});
    EXPECT_EQ(readImageSize(path("o1.jpg")), (ImageSize{600, 800}));
    EXPECT_EQ(readImageSize(path("o2.jpg")), (ImageSize{900, 1200}));
    EXPECT_TRUE(readImageInfo(path("o1.jpg")).hasGps);
    batchImagesJob({QStringLiteral("jpg"), {narrow}, std::nullopt, {path("o3.jpg")}, 88, true});
    EXPECT_FALSE(readImageInfo(path("o3.jpg")).hasExif);

    try {
        // The missing file comes last. What was written for the pictures before it stays on disk,
        // and nothing appears for the missing one.
        batchImagesJob({QStringLiteral("png"), {narrow, wide, path("gone.jpg")}, std::nullopt,
                        {path("b1.png"), path("b2.png"), path("b3.png")}, 88, false});
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::imageGone);
    }
    EXPECT_TRUE(QFileInfo::exists(path("b2.png")));
    EXPECT_FALSE(QFileInfo::exists(path("b3.png")));
}

} // namespace
} // namespace orvel
