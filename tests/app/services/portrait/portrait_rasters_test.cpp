// The rasters behind the portrait tools: the cut-out and its matte, region
// hiding, the passport framing on a real detection, the composed passport
// photo with its background replaced, the export size cap and the print
// sheets, on files written by the tests and read back.
#include "portrait_photos.h"

#include "services/image/cutout.h"
#include "services/image/image_ops.h"
#include "services/image/passport_photo.h"
#include "services/portrait/portrait_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;

PersonMask uniformMask(int w, int h, int value)
{
    return PersonMask{w, h, QByteArray(qsizetype(w) * h, char(value))};
}

// Mean absolute channel difference of two images over rect.
double meanDifference(const QImage& a, const QImage& b, const QRect& rect)
{
    double sum = 0;
    qint64 n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    }
    return n ? sum / double(n) : 0;
}

class PortraitRastersTest : public testing::TempDirTest {
protected:
    QString saved(const QString& name, const QImage& image, const char* format = nullptr)
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, format, 95));
        return file;
    }
};

TEST_F(PortraitRastersTest, SampleMaskReadsBetweenCellsAndClampsAtTheEdges)
{
    const PersonMask mask{2, 1, QByteArray("\x00\xff", 2)};
    EXPECT_DOUBLE_EQ(sampleMask(mask, 0.5, 0), 127.5);
    EXPECT_DOUBLE_EQ(sampleMask(mask, -3, 0), 0);
    EXPECT_DOUBLE_EQ(sampleMask(mask, 7, 4), 255);
    // A confidence of exactly one half with no halo trim gives 128.
    const double s = std::clamp((127.5 / 255 - 0.3) / 0.4, 0.0, 1.0);
    EXPECT_EQ(roundHalfAway(s * s * (3 - 2 * s) * 255), 128);
}

TEST_F(PortraitRastersTest, FeatheringLeavesTheMatteAloneWithoutSoftness)
{
    QImage matte(20, 20, QImage::Format_Grayscale8);
    matte.fill(0);
    for (int y = 0; y < 20; ++y) {
        std::fill_n(matte.scanLine(y), 10, uchar(255));
    }
    EXPECT_EQ(featherMatte(matte, 2, 0), matte);
    const QImage soft = featherMatte(matte, 2, 1);
    EXPECT_GT(soft.scanLine(10)[9], 0);
    EXPECT_LT(soft.scanLine(10)[9], 255);
    EXPECT_EQ(soft.scanLine(10)[0], 255);
}

TEST_F(PortraitRastersTest, TheCutoutIsTransparentWhereTheMaskSaysBackground)
{
    const QString photo = saved(QStringLiteral("p.png"), testing::astronaut(), "PNG");
    // Person on the left half of the mask only.
    PersonMask mask = uniformMask(40, 40, 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 20; ++x) {
            mask.confidence[y * 40 + x] = char(255);
        }
    }
    CutoutMessage message{std::nullopt, 0.0, 0.0, photo, mask, 300};
    QImage cut = QImage::fromData(cutoutJob(message));
    ASSERT_EQ(cut.size(), QSize(300, 300));
    EXPECT_TRUE(cut.hasAlphaChannel());
    EXPECT_EQ(qAlpha(cut.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(cut.pixel(295, 295)), 0);
    message.background = 0x0000FF;
    const QByteArray jpeg = cutoutJob(message);
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    cut = QImage::fromData(jpeg);
    EXPECT_TRUE(testing::near(cut.pixel(295, 295), qRgb(0, 0, 255), 12));
}

TEST_F(PortraitRastersTest, HidingRegionsChangesOnlyTheBoxesAndDropsTheMetadata)
{
    const QImage source = testing::astronaut();
    const QString photo = path(QStringLiteral("gps.jpg"));
    testing::writeBytes(photo, testing::jpegWithExif(source, testing::exifPayload(1, true)));
    ASSERT_TRUE(readImageInfo(photo).hasGps);
    const QImage decoded(photo);
    const HideBox face{0.3, 0.2, 0.35, 0.15}; // x 179-281, y 76-229
    for (HideStyle style : {HideStyle::blur, HideStyle::pixelate, HideStyle::solid}) {
        const QString output = path(QStringLiteral("hidden-%1.png").arg(int(style)));
        hideRegionsJob(HideRegionsMessage{{face}, QStringLiteral("png"), photo, output, 7, style});
        const QImage hidden(output);
        ASSERT_EQ(hidden.size(), source.size());
        const QRect inside(190, 90, 80, 120);
        EXPECT_GT(meanDifference(hidden, decoded, inside), 8) << int(style);
        EXPECT_EQ(meanDifference(hidden, decoded, QRect(0, 300, 170, 200)), 0) << int(style);
        EXPECT_FALSE(readImageInfo(output).hasExif);
        if (style == HideStyle::solid) {
            // One pixel past the blurred area on the right and bottom.
            EXPECT_EQ(hidden.pixel(179 + 103, 120), qRgb(0, 0, 0));
            EXPECT_EQ(hidden.pixel(220, 76 + 154), qRgb(0, 0, 0));
        }
        if (style == HideStyle::pixelate) {
            // Blocks of round(min(103, 154) / 6) = 17 pixels hold one colour.
            EXPECT_EQ(hidden.pixel(179, 76), hidden.pixel(179 + 16, 76 + 16));
        }
    }
    // A box that starts at column 99 of 100 is one pixel wide and skipped.
    const QString small = saved(QStringLiteral("small.png"), testing::astronaut().scaled(100, 100), "PNG");
    const QString out = path(QStringLiteral("skipped.png"));
    hideRegionsJob(HideRegionsMessage{{HideBox{0.5, 0.5, 0.99, 0.1}}, QStringLiteral("png"), small, out, 7,
                                      HideStyle::solid});
    EXPECT_EQ(QImage(out).convertToFormat(QImage::Format_RGB32), QImage(small).convertToFormat(QImage::Format_RGB32));
}

TEST_F(PortraitRastersTest, FramingWithoutAFaceIsCentred)
{
    PortraitAnalysis wide;
    wide.width = 3000;
    wide.height = 2000;
    const PassportFraming a = framePassportPhoto(wide, 35.0 / 45, 0.75, 0.8, 0.7, 1.0);
    EXPECT_FALSE(a.fromFace);
    EXPECT_NEAR(a.width, 1555.6, 0.1);
    EXPECT_NEAR(a.left, 722.2, 0.1);
    EXPECT_EQ(a.top, 0);
    PortraitAnalysis tall;
    tall.width = 2000;
    tall.height = 3000;
    const PassportFraming b = framePassportPhoto(tall, 35.0 / 45, 0.75, 0.8, 0.7, 1.0);
    EXPECT_NEAR(b.width, 2000, 1e-9);
    EXPECT_NEAR(b.height, 2571.43, 0.01);
    EXPECT_NEAR(b.top, 150, 0.01);
    // zoom 4 acts as 3; a nudge of 0.1 moves the window left by a tenth of its width.
    EXPECT_NEAR(framePassportPhoto(wide, 35.0 / 45, 0.75, 0.8, 0.7, 4).width, a.width / 3, 1e-9);
    EXPECT_NEAR(framePassportPhoto(wide, 35.0 / 45, 0.75, 0.8, 0.7, 0.2).width, a.width / 0.5, 1e-9);
    EXPECT_NEAR(framePassportPhoto(wide, 35.0 / 45, 0.75, 0.8, 0.7, 1, 0.1).left, a.left - 0.1 * a.width, 1e-9);
    // A head of 8 pixels or less counts as no face.
    PortraitAnalysis tinyHead = wide;
    PortraitFace small;
    small.left = 100;
    small.top = 100;
    small.right = 104;
    small.bottom = 104;
    small.chinY = 105;
    tinyHead.faces = {small};
    EXPECT_FALSE(framePassportPhoto(tinyHead, 35.0 / 45, 0.75, 0.8, 0.7, 1).fromFace);
}

TEST_F(PortraitRastersTest, APassportFramingOfARealPortraitKeepsTheHeadWithinThePreset)
{
    PortraitService service(nullptr);
    const PortraitAnalysis analysis =
        runTask(service.analyze(saved(QStringLiteral("wall.jpg"), testing::plainWallPortrait())));
    ASSERT_TRUE(analysis.hasOneFace());
    // 35 x 45 mm with a head of 32 to 36 mm.
    const double headMin = 32.0 / 45;
    const double headMax = 36.0 / 45;
    const double headTarget = 34.0 / 45;
    const PassportFraming framing = framePassportPhoto(analysis, 35.0 / 45, headTarget, headMax, headMin, 1.0);
    ASSERT_TRUE(framing.fromFace);
    ASSERT_TRUE(framing.headHeight.has_value());
    const double share = *framing.headHeight / framing.height;
    EXPECT_GE(share, headMin - 1e-9);
    EXPECT_LE(share, headMax + 1e-9);
    EXPECT_NEAR(framing.width / framing.height, 35.0 / 45, 1e-9);
    // The crown sits 9 % of the height below the top; the hair was found in the mask.
    EXPECT_NEAR(*framing.crownY - framing.top, 0.09 * framing.height, 1e-6);
    const std::optional<HeadExtent> extent = headExtent(analysis, analysis.faces.first());
    ASSERT_TRUE(extent.has_value());
    EXPECT_LT(extent->crownY, analysis.faces.first().top);
    EXPECT_NEAR(extent->crownY, 14, 12);
    EXPECT_FALSE(hairReachesTop(analysis));
    const PassportFraming twice = framing.scaled(2);
    EXPECT_DOUBLE_EQ(twice.width, framing.width * 2);
    EXPECT_DOUBLE_EQ(*twice.crownY, *framing.crownY * 2);

    // Composed at 413 x 531 on a blue background: the wall turns blue, the face stays.
    PassportComposeMessage compose;
    compose.background = 0x3366CC;
    compose.framing = framing;
    compose.input = path(QStringLiteral("wall.jpg"));
    compose.mask = analysis.mask;
    compose.outWidth = 413;
    compose.outHeight = 531;
    const QImage passport = composePassport(compose);
    ASSERT_EQ(passport.size(), QSize(413, 531));
    EXPECT_TRUE(testing::near(passport.pixel(4, 4), qRgb(0x33, 0x66, 0xCC), 6));
    const double faceX = (analysis.faces[0].left + analysis.faces[0].right) / 2;
    const double faceY = (analysis.faces[0].top + analysis.faces[0].bottom) / 2;
    const QPoint at(int((faceX - framing.left) * 413 / framing.width), int((faceY - framing.top) * 413 / framing.width));
    compose.background.reset();
    const QImage plain = composePassport(compose);
    EXPECT_TRUE(testing::near(passport.pixel(at), plain.pixel(at), 4));
    EXPECT_FALSE(testing::near(plain.pixel(4, 4), qRgb(0x33, 0x66, 0xCC), 30));

    // Exported under a size cap the quality steps down until it fits.
    compose.background = 0xFFFFFF;
    const QString output = path(QStringLiteral("passport.jpg"));
    const qint64 full = passportExportJob(PassportExportMessage{compose, std::nullopt, output, 96});
    const qint64 capped = passportExportJob(PassportExportMessage{compose, full / 3, output, 96});
    EXPECT_LE(capped, full / 3);
    EXPECT_EQ(QFileInfo(output).size(), capped);
    EXPECT_EQ(QImage(output).size(), QSize(413, 531));
    EXPECT_EQ(passportExportJob(PassportExportMessage{compose, full + 1, output, 96}), full);
}

TEST_F(PortraitRastersTest, AFramingOutsideThePhotoRepeatsItsEdgesOrIsWhite)
{
    const QString photo = saved(QStringLiteral("q.png"), testing::quadrants(100, 100), "PNG");
    PassportComposeMessage compose;
    compose.input = photo;
    compose.outWidth = 50;
    compose.outHeight = 50;
    auto window = [](double left, double top) {
        PassportFraming f;
        f.left = left;
        f.top = top;
        f.width = 100;
        f.height = 100;
        return f;
    };
    compose.framing = window(500, 500);
    const QImage white = composePassport(compose);
    EXPECT_EQ(white.pixel(25, 25), qRgb(255, 255, 255));
    compose.framing = window(-50, 0);
    const QImage shifted = composePassport(compose);
    // The left quarter lies past the photo: the red edge repeats.
    EXPECT_TRUE(testing::near(shifted.pixel(2, 5), qRgb(255, 0, 0), 8));
}

TEST_F(PortraitRastersTest, PrintSheetsHoldAsManyCopiesAsFitWithCutGuides)
{
    const PrintSheetLayout four = printSheetLayout(PrintSheet::photo4x6, 300, 600, 600);
    EXPECT_EQ(std::tuple(four.sheetWidth, four.sheetHeight, four.gap), std::tuple(1800, 1200, 59));
    EXPECT_EQ(std::tuple(four.columns, four.rows, four.x0, four.y0), std::tuple(2, 1, 270, 300));
    const PrintSheetLayout a4 = printSheetLayout(PrintSheet::a4, 300, 413, 531);
    EXPECT_EQ(std::tuple(a4.sheetWidth, a4.sheetHeight), std::tuple(2480, 3508));
    EXPECT_EQ(std::tuple(a4.columns, a4.rows, a4.x0, a4.y0), std::tuple(5, 5, 89, 308));
    EXPECT_EQ(QString::fromUtf8(printSheetPaper(PrintSheet::letter).fileId), QStringLiteral("Letter"));
    EXPECT_EQ(QString::fromUtf8(printSheetPaper(PrintSheet::a4).fileId), QStringLiteral("A4"));
    EXPECT_EQ(std::tuple(printSheetLayout(PrintSheet::photo5x7, 300, 1, 1).sheetWidth,
                         printSheetLayout(PrintSheet::letter, 300, 1, 1).sheetHeight),
              std::tuple(2100, 3300));

    // A red 413 x 531 photo on A4: count the red copies along a row and a column of the written sheet.
    QImage red(413, 531, QImage::Format_RGB32);
    red.fill(qRgb(220, 20, 20));
    const QString photo = saved(QStringLiteral("photo.png"), red, "PNG");
    const QString sheet = path(QStringLiteral("sheet.jpg"));
    printSheetJob(PrintSheetMessage{300, photo, sheet, PrintSheet::a4});
    const QImage out(sheet);
    ASSERT_EQ(out.size(), QSize(2480, 3508));
    auto countRuns = [&](bool across) {
        int runs = 0;
        bool inRed = false;
        const int length = across ? out.width() : out.height();
        for (int i = 0; i < length; ++i) {
            const QRgb p = across ? out.pixel(i, 308 + 265) : out.pixel(89 + 206, i);
            const bool isRed = qRed(p) > 150 && qGreen(p) < 90;
            runs += (isRed && !inRed) ? 1 : 0;
            inRed = isRed;
        }
        return runs;
    };
    EXPECT_EQ(countRuns(true) * countRuns(false), 25);
    // The grey guide rings the first copy one pixel outside it; the sheet around is white.
    // (The JPEG's halved chroma tints it with the red beside it; its green tells it from white and red.)
    EXPECT_GT(qGreen(out.pixel(88, 308 + 100)), 120);
    EXPECT_LT(qGreen(out.pixel(88, 308 + 100)), 235);
    EXPECT_TRUE(testing::near(out.pixel(60, 308 + 100), qRgb(255, 255, 255), 6));
}

} // namespace
} // namespace orvel
