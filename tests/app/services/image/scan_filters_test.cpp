// Scan page filters, N-up pages and the white share of a page.
#include "image_test_support.h"
#include "core/invalid_input_error.h"
#include "services/image/scan_filters.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvel {
namespace {

using testing::quadrants;
using testing::working;
using testing::writeBytes;

// Drives the scan page filters, the N-up page composer and the white share with small synthetic
// images whose results can be worked out by hand. The filter tests mostly pass flat pages from
// this helper straight to the functions and read single pixels back. The job tests go through
// files: a picture is encoded into the fixture's temporary folder, the job writes a JPEG there,
// and that is loaded again. JPEG is lossy, so pixels read from those outputs are checked against
// bounds or a tolerance, not for exact values.
QImage grey(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

class ScanFiltersTest : public testing::TempDirTest {};

TEST_F(ScanFiltersTest, BrightnessAndContrastTables)
{
    QImage ramp(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i) {
        ramp.setPixel(i, 0, qRgb(i, i, i));
    }
    // Comparing the data pointers shows that neutral settings hand back the shared pixels without
    // a copy; equal pixels alone would not prove that.
    EXPECT_EQ(adjustBrightnessContrast(ramp, 0, 0).constBits(), ramp.constBits()); // the same image
    // Full brightness adds 100 levels: 128 gives 228, and 155 is the first level to reach 255.
    const QImage bright = adjustBrightnessContrast(ramp, 1, 0);
    EXPECT_EQ(qRed(bright.pixel(128, 0)), 228);
    EXPECT_EQ(qRed(bright.pixel(154, 0)), 254);
    EXPECT_EQ(qRed(bright.pixel(155, 0)), 255);
    EXPECT_EQ(adjustBrightnessContrast(ramp, 5, 0), bright); // beyond 1 acts as 1
    // Contrast -1 keeps a fifth of the distance from the middle, 127.5: 0 becomes 127.5 - 25.5 =
    // 102 and 255 becomes 153.
    const QImage soft = adjustBrightnessContrast(ramp, 0, -1);
    EXPECT_EQ(qRed(soft.pixel(0, 0)), 102);
    EXPECT_EQ(qRed(soft.pixel(255, 0)), 153);
}

TEST_F(ScanFiltersTest, BradleyWindow)
{
    // The expected windows are an eighth of the width, made odd so that a pixel can sit at the
    // centre, and at least 15: 2480 / 8 = 310 gives 311, while 100 / 8 = 12 falls under the floor.
    const std::pair<int, int> cases[] = {{100, 15}, {2480, 311}, {0, 15}, {128, 17}, {240, 31}};
    for (const auto& [width, window] : cases) {
        EXPECT_EQ(bradleyWindow(width), window) << width;
    }
}

TEST_F(ScanFiltersTest, AdaptiveBlackWhite)
{
    // A flat page has no pixel darker than its surroundings, so even grey 90 turns white; only
    // level 0 stays black.
    const QImage page = adaptiveBlackWhite(grey(40, 30, 90));
    const QImage black = adaptiveBlackWhite(grey(40, 30, 0));
    for (int y = 0; y < 30; y += 7) {
        for (int x = 0; x < 40; x += 7) {
            EXPECT_EQ(page.pixel(x, y), qRgb(255, 255, 255));
            EXPECT_EQ(black.pixel(x, y), qRgb(0, 0, 0));
        }
    }
    QImage text = grey(60, 60, 230);
    for (int x = 10; x < 50; ++x) {
        text.setPixel(x, 30, qRgb(20, 20, 20));
    }
    const QImage bw = adaptiveBlackWhite(text);
    EXPECT_EQ(bw.pixel(30, 30), qRgb(0, 0, 0));
    // Twenty rows above the line, out of reach of the 15 pixel window a 60 pixel width gets.
    EXPECT_EQ(bw.pixel(30, 10), qRgb(255, 255, 255));
    EXPECT_EQ(adaptiveBlackWhite(QImage()).width(), 0);
}

TEST_F(ScanFiltersTest, LumaPlaneCompositesOnWhite)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(100, 100, 100, 255));
    const auto plane = lumaPlane(image);
    EXPECT_EQ(plane[0], 255);
    EXPECT_EQ(plane[1], 100);
}

TEST_F(ScanFiltersTest, StretchLevelsKeepsItsFloors)
{
    QImage image = grey(10, 10, 120);
    stretchLevels(image);
    // (120 - 60) * 255 / (200 - 60) = 109.3. The fixed floors keep a flat page from having an
    // empty range to stretch.
    EXPECT_EQ(qRed(image.pixel(5, 5)), 109); // lo 60, hi 200
    QImage dark = grey(10, 10, 30);
    stretchLevels(dark);
    EXPECT_EQ(qRed(dark.pixel(5, 5)), 0); // lo 30
}

TEST_F(ScanFiltersTest, FlattenIllumination)
{
    EXPECT_EQ(qRed(flattenIllumination(grey(64, 48, 200)).pixel(30, 20)), 245);
    // Paper is scaled to 245, so 4 / 8 * 245 = 122.5, rounded up.
    EXPECT_EQ(qRed(flattenIllumination(grey(64, 48, 4)).pixel(30, 20)), 123); // background counts as 8
    const QImage doc = documentFilter(quadrants(120, 90));
    EXPECT_EQ(doc.size(), QSize(120, 90));
    EXPECT_FALSE(doc.hasAlphaChannel());
}

TEST_F(ScanFiltersTest, MaxFilter)
{
    std::vector<quint8> plane(25, 0);
    plane[12] = 200; // centre of 5 x 5
    const auto out = maxFilter(plane, 5, 5, 1);
    // Indexes 6 and 18 are the diagonal neighbours (1, 1) and (3, 3), so the neighbourhood is a
    // square; index 0 is two pixels away, beyond radius 1.
    EXPECT_EQ(out[6], 200);
    EXPECT_EQ(out[18], 200);
    EXPECT_EQ(out[0], 0);
}

TEST_F(ScanFiltersTest, ScanEditTurnsAndFilters)
{
    writeBytes(path("page.png"), encodePng(working(quadrants(40, 20)), 6));
    // Turns are quarter turns and wrap at four: 5 acts as 1 and swaps the sides, 4 leaves the page
    // upright.
    struct Case {
        int turns;
        ScanFilter filter;
        QSize size;
    } cases[] = {{5, ScanFilter::original, {20, 40}},
                 {4, ScanFilter::grayscale, {40, 20}},
                 {1, ScanFilter::blackWhite, {20, 40}},
                 {0, ScanFilter::document, {40, 20}}};
    for (const Case& c : cases) {
        scanEditJob({0, 0, c.filter, path("page.png"), path("out.jpg"), c.turns});
        const QImage out(path("out.jpg"));
        EXPECT_EQ(out.size(), c.size) << c.turns;
        if (c.filter == ScanFilter::grayscale) {
            const QRgb p = out.pixel(30, 5); // green becomes its luma
            EXPECT_NEAR(qRed(p), 150, 6);
            EXPECT_NEAR(qGreen(p), 150, 6);
        }
    }
    EXPECT_EQ(toString(ScanFilter::blackWhite), QStringLiteral("blackWhite"));
    EXPECT_EQ(scanFilterFromString(QStringLiteral("document")), ScanFilter::document);
}

TEST_F(ScanFiltersTest, NupPage)
{
    writeBytes(path("dot.png"), encodePng(working(grey(1, 1, 0)), 6));
    composeNupPageJob({{path("dot.png")}, path("one.jpg"), 1, 90});
    const QImage one(path("one.jpg"));
    // A4 at 200 dpi. With a margin of 83 the picture is 1654 - 2 * 83 = 1488 wide, and (2339 -
    // 1488) / 2 puts its top at 425.
    EXPECT_EQ(one.size(), QSize(1654, 2339));
    EXPECT_GT(qRed(one.pixel(827, 420)), 240); // above the picture
    EXPECT_LT(qRed(one.pixel(827, 430)), 15);  // the 1488 x 1488 picture starts at y 425
    EXPECT_LT(qRed(one.pixel(90, 1000)), 15);
    EXPECT_GT(qRed(one.pixel(78, 1000)), 240);

    const QStringList three{path("dot.png"), path("dot.png"), path("dot.png")};
    composeNupPageJob({three, path("four.jpg"), 4, 90});
    const QImage four(path("four.jpg"));
    // Two columns share 1654 - 3 * 83 = 1405, so a cell is 702 wide, and likewise 1045 high; 351
    // and 522 lead to its centre.
    EXPECT_LT(qRed(four.pixel(83 + 351, 83 + 522)), 15);                    // first cell
    EXPECT_GT(qRed(four.pixel(83 + 702 + 83 + 351, 83 + 1045 + 83 + 522)), 240); // the empty fourth

    EXPECT_THROW(composeNupPageJob({three, path("x.jpg"), 3, 90}), InvalidInputError);
    const QStringList five{path("dot.png"), path("dot.png"), path("dot.png"), path("dot.png"), path("dot.png")};
    EXPECT_THROW(composeNupPageJob({five, path("x.jpg"), 4, 90}), InvalidInputError);
    EXPECT_THROW(composeNupPageJob({{}, path("x.jpg"), 4, 90}), InvalidInputError);
    // All three refused calls name this output, so none of them may leave a file behind.
    EXPECT_FALSE(QFile::exists(path("x.jpg")));
}

TEST_F(ScanFiltersTest, WhiteRatio)
{
    EXPECT_EQ(whiteRatio(QByteArray("not an image")), 0.0);
    // 245 is the lowest grey that counts as white.
    EXPECT_EQ(whiteRatio(encodePng(working(grey(10, 10, 245)), 6)), 1.0);
    EXPECT_EQ(whiteRatio(encodePng(working(grey(10, 10, 244)), 6)), 0.0);
    QImage half = grey(10, 10, 255);
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 10; ++y) {
            half.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    EXPECT_DOUBLE_EQ(whiteRatio(encodePng(working(half), 6)), 0.5);
}

} // namespace
} // namespace orvel
