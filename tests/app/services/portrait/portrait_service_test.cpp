// The portrait service on the real OpenCV detector: faces, eye lines and
// person masks of public-domain portraits and of the cases made from them,
// and the "not available" answers when the cascades are missing.
#include "portrait_photos.h"

#include "core/portrait_detector_data.h"
#include "services/portrait/portrait_detector.h"
#include "services/portrait/portrait_service.h"
#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>

namespace orvel {
namespace {

using testing::runTask;

// gtest builds a new fixture object for each test, so `service` carries no state from one test
// into the next. What the process itself has loaded does outlive a fixture, which is why the two
// tests about the vision library run in a process of their own.
class PortraitServiceTest : public testing::TempDirTest {
protected:
    // Passing no format makes QImage choose it from the extension in `name`, so the name decides
    // between a lossy JPEG and a lossless PNG. A failed save is recorded but does not stop the
    // test; the path is returned all the same.
    QString saved(const QString& name, const QImage& image)
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, nullptr, 92));
        return file;
    }

    // An empty optional means the detector could not be used, an empty list that it looked and
    // found nobody. The EXPECT keeps the two apart: without it, a case that expects 0 faces would
    // also pass on a machine where the detector does not load.
    QList<PortraitFace> facesOf(const QString& file)
    {
        const std::optional<QList<PortraitFace>> faces = runTask(service.detectFaces(file));
        EXPECT_TRUE(faces.has_value());
        return faces.value_or(QList<PortraitFace>{});
    }

    // Prints what was measured so that the tolerances of the tests can be judged from the log; it
    // asserts nothing. Optional values that the detector left out are shown as "-".
    static void report(const QString& name, const QList<PortraitFace>& faces)
    {
        std::cout << "[detector] " << name.toStdString() << ": " << faces.size() << " face(s)";
        for (const PortraitFace& f : faces) {
            std::cout << " [box " << f.left << "," << f.top << "-" << f.right << "," << f.bottom << " chin " << f.chinY
                      << " eye " << (f.eyeY ? QString::number(*f.eyeY, 'f', 1).toStdString() : "-") << " tilt "
                      << (f.tiltDegrees ? QString::number(*f.tiltDegrees, 'f', 1).toStdString() : "-") << " smile "
                      << (f.smiling ? QString::number(*f.smiling, 'f', 2).toStdString() : "-") << "]";
        }
        std::cout << std::endl;
    }

    // The answers of a service whose detector does not load, on a portrait.
    static void expectDetectorUnavailable(PortraitService& missing)
    {
        const QString photo = testing::portraitData(QStringLiteral("astronaut.jpg"));
        EXPECT_FALSE(runTask(missing.detectFaces(photo)).has_value());
        // Analysis differs from plain detection here: it still returns a value, with the size of
        // the picture filled in and a flag set. An empty face list alone could not tell "nobody in
        // the photo" from "nothing could look".
        const PortraitAnalysis analysis = runTask(missing.analyze(photo));
        EXPECT_TRUE(analysis.detectorUnavailable);
        EXPECT_EQ(analysis.width, 512);
        EXPECT_EQ(analysis.height, 512);
        EXPECT_TRUE(analysis.faces.isEmpty());
        EXPECT_FALSE(analysis.mask.has_value());
        EXPECT_FALSE(analysis.hasOneFace());
        // Without a mask there is nothing to measure, so the quality is absent too, not a set of
        // zeros.
        EXPECT_FALSE(analysis.maskQuality().has_value());
    }

    // Built without a folder argument, in contrast to the service in the cascade test that is
    // pointed at a folder of its own.
    PortraitService service{nullptr};
};

TEST_F(PortraitServiceTest, FindsTheFaceOfAFrontalPortraitWithItsEyeLine)
{
    const QList<PortraitFace> faces = facesOf(testing::portraitData(QStringLiteral("astronaut.jpg")));
    report(QStringLiteral("astronaut.jpg"), faces);
    // This has to be an ASSERT: first() on an empty list is invalid, so the test must stop here
    // when nobody was found.
    ASSERT_EQ(faces.size(), 1);
    const PortraitFace& face = faces.first();
    // Her face lies about between x 170 and 275 and y 60 and 185.
    const QRectF box(QPointF(face.left, face.top), QPointF(face.right, face.bottom));
    // The point (222, 120) is the middle of her face. The four limits after it keep a box that is
    // far too large, such as one around the whole 512 pixel picture, from passing just because it
    // contains that point.
    EXPECT_TRUE(box.contains(QPointF(222, 120))) << box.left() << "," << box.top();
    EXPECT_GT(box.left(), 140);
    EXPECT_LT(box.right(), 305);
    EXPECT_GT(box.top(), 30);
    EXPECT_LT(box.bottom(), 200);
    ASSERT_TRUE(face.eyeY.has_value());
    EXPECT_GT(*face.eyeY, face.top);
    EXPECT_LT(*face.eyeY, face.bottom);
    // Accepts an eye line from y 93 to 117. The check against the box alone would let it lie
    // anywhere between forehead and chin.
    EXPECT_NEAR(*face.eyeY, 105, 12);
    ASSERT_TRUE(face.tiltDegrees.has_value());
    EXPECT_LT(std::abs(*face.tiltDegrees), 8);
    // The chin may coincide with the lower edge of the box or lie below it; the one pixel leaves
    // room for rounding. The next check then holds it to y 168 to 198.
    EXPECT_GT(face.chinY, face.bottom - 1);
    EXPECT_NEAR(face.chinY, 183, 15);
    ASSERT_TRUE(face.smiling.has_value());
    EXPECT_GE(*face.smiling, 0.0);
    EXPECT_LE(*face.smiling, 1.0);
    // The turn of the head is left unset by this detector, so code that uses it has to cope with
    // its absence.
    EXPECT_FALSE(face.turnDegrees.has_value());
}

TEST_F(PortraitServiceTest, HowManyFacesEachPhotoHas)
{
    struct Case {
        QString name;
        QImage image;
        int faces;
    };
    // A null image stands for "make a plain picture" and is replaced in the loop. The cases cover
    // both ways to find nobody, no person in the scene and a portrait shrunk to 20 by 20 pixels,
    // and the opposite risk: a portrait darkened to a factor of 0.12 must still give its one face.
    const QList<Case> cases{
        {QStringLiteral("landscape.jpg"), QImage(testing::portraitData(QStringLiteral("rocket.jpg"))), 0},
        {QStringLiteral("group.jpg"), testing::twoPeople(), 2},
        {QStringLiteral("tiny.jpg"), testing::astronaut().scaled(20, 20), 0},
        {QStringLiteral("blank.png"), QImage(), 0},
        {QStringLiteral("wall.jpg"), testing::plainWallPortrait(), 1},
        {QStringLiteral("dark.jpg"), testing::darkened(testing::astronaut(), 0.12), 1},
    };
    for (const Case& c : cases) {
        QImage image = c.image;
        if (image.isNull()) {
            image = QImage(300, 200, QImage::Format_RGB32);
            image.fill(QColor(90, 120, 160));
        }
        const QList<PortraitFace> faces = facesOf(saved(c.name, image));
        report(c.name, faces);
        // EXPECT instead of ASSERT, so one wrong count does not hide the results of the remaining
        // photos.
        EXPECT_EQ(faces.size(), c.faces) << c.name.toStdString();
    }
}

TEST_F(PortraitServiceTest, APhotoTurnedThroughExifIsSeenUpright)
{
    // Stored lying on its side; orientation 6 turns it clockwise to stand.
    const QImage lying = testing::astronaut().transformed(QTransform().rotate(-90));
    const QString file = path(QStringLiteral("turned.jpg"));
    // The pixels are written lying and the turn is stated in the EXIF data alone, so the face can
    // be found upright only if the reader applies the orientation.
    testing::writeBytes(file, testing::jpegWithExif(lying, testing::exifPayload(6)));
    const QList<PortraitFace> faces = facesOf(file);
    report(QStringLiteral("turned.jpg (EXIF 6)"), faces);
    ASSERT_EQ(faces.size(), 1);
    // The same point as in the untouched portrait, which shows that boxes are given in upright
    // coordinates. In the stored pixels the middle of the face lies at (120, 289), since a quarter
    // turn to the left moves (x, y) to (y, 511 - x); a box around that place would not contain
    // (222, 120).
    EXPECT_TRUE(QRectF(QPointF(faces[0].left, faces[0].top), QPointF(faces[0].right, faces[0].bottom))
                    .contains(QPointF(222, 120)));
}

TEST_F(PortraitServiceTest, TheMaskCoversThePersonOnAPlainWall)
{
    const PortraitAnalysis analysis = runTask(service.analyze(saved(QStringLiteral("wall.jpg"), testing::plainWallPortrait())));
    EXPECT_FALSE(analysis.detectorUnavailable);
    EXPECT_EQ(analysis.width, 512);
    EXPECT_EQ(analysis.height, 512);
    ASSERT_TRUE(analysis.hasOneFace());
    ASSERT_TRUE(analysis.mask.has_value());
    const std::optional<MaskQuality> quality = analysis.maskQuality();
    ASSERT_TRUE(quality.has_value());
    std::cout << "[mask] wall.jpg: coverage " << quality->coverage << " edgeShare " << quality->edgeShare
              << " faceInside " << quality->faceInside << std::endl;
    EXPECT_TRUE(quality->faceInside);
    EXPECT_FALSE(quality->isPoor());
    // The person drawn covers about half of the picture.
    EXPECT_GT(quality->coverage, 0.35);
    EXPECT_LT(quality->coverage, 0.65);
    // The wall's corners are background, the chest person.
    const PersonMask& mask = *analysis.mask;
    // Mask cells hold a confidence from 0 to 255, and these checks take 128 and above as person.
    // The corners are addressed in mask cells, a little inside the border, because the mask need
    // not have the size of the picture.
    EXPECT_LT(mask.at(2, 2), 128);
    EXPECT_LT(mask.at(mask.maskWidth - 3, 2), 128);
    // Converts the chest point (190, 400) of the 512 pixel picture to mask cells. Multiplying
    // first matters in whole numbers: a mask 256 cells wide gives 256 * 190 / 512 = 95, while 190
    // / 512 on its own would be 0.
    EXPECT_GE(mask.at(mask.maskWidth * 190 / 512, mask.maskHeight * 400 / 512), 128);
}

TEST_F(PortraitServiceTest, ALandscapeHasNoPersonInItsMask)
{
    const PortraitAnalysis analysis = runTask(service.analyze(testing::portraitData(QStringLiteral("rocket.jpg"))));
    EXPECT_TRUE(analysis.faces.isEmpty());
    // A photo without a person still has a mask, one with no cell counted as person. A missing
    // mask is the sign of a missing detector, as expectDetectorUnavailable() checks.
    ASSERT_TRUE(analysis.mask.has_value());
    EXPECT_EQ(analysis.maskQuality()->coverage, 0.0);
}

TEST_F(PortraitServiceTest, WithoutTheCascadesNothingIsDetected)
{
    // The folder is named but not created, and availability is already false before any photo is
    // looked at.
    PortraitService missing(nullptr, path(QStringLiteral("no-cascades")));
    EXPECT_FALSE(missing.detectorAvailable());
    // The counter-check: the default folder does have the cascades, so the missing answers come
    // from the folder given here and not from an incomplete installation.
    EXPECT_TRUE(hasPortraitDetectorData(defaultPortraitDataFolder()));
    expectDetectorUnavailable(missing);
    // A cascade file that is there but empty counts as missing too.
    QDir().mkpath(path(QStringLiteral("broken/lbpcascades")));
    QDir().mkpath(path(QStringLiteral("broken/haarcascades")));
    for (const QString& name : portraitCascadeFiles()) {
        // Zero bytes under each expected name: the check for the data must therefore look further
        // than whether the files exist.
        testing::writeBytes(path(QStringLiteral("broken/") + name), QByteArray());
    }
    EXPECT_FALSE(hasPortraitDetectorData(path(QStringLiteral("broken"))));
}

// OpenCV comes with the vision library, loaded by the first detection; when
// it does not load, the detector is unavailable as without its cascades.
TEST_F(PortraitServiceTest, TheVisionLibraryLoadsWithTheFirstDetection)
{
    // The outer run starts this same test again in a new process, expects it to pass there and
    // returns; the new process skips this branch and does the checks below. A library stays loaded
    // in a process, so an earlier test that detected faces would spoil the check that none is
    // loaded yet.
    if (!testing::inFreshProcess()) {
        testing::expectPassesInFreshProcess();
        return;
    }
    // Asking for availability must not load the library itself, so this comes before the check for
    // an empty list, and both come before the first detection.
    EXPECT_TRUE(service.detectorAvailable());
    EXPECT_EQ(testing::visionLibrariesLoaded(), "");
    EXPECT_EQ(facesOf(testing::portraitData(QStringLiteral("astronaut.jpg"))).size(), 1);
    const std::string loaded = testing::visionLibrariesLoaded();
    EXPECT_NE(loaded.find("/vision.so"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("libopencv_objdetect"), std::string::npos) << loaded;
}

TEST_F(PortraitServiceTest, WithoutTheVisionLibraryTheDetectorIsUnavailable)
{
    if (!testing::inFreshProcess()) {
        // The variable is handed to the new process, so it is in place before anything there can
        // look for the library. The path names a file that is not created.
        testing::expectPassesInFreshProcess(
            {{QStringLiteral("ORVEL_VISION_LIBRARY"), path(QStringLiteral("gone/vision.so"))}});
        return;
    }
    // This is the ordinary service with its cascades in place, so the missing library alone must
    // lead to the same answers as missing cascades.
    expectDetectorUnavailable(service);
}

TEST_F(PortraitServiceTest, MaskQualityAndPhotoQualityAsMeasured)
{
    // On a 40 by 40 picture a 10 by 10 mask has cells of 4 by 4 pixels, so this box from 10 to 30
    // spans cells 2.5 to 7.5 of the mask.
    PortraitFace face;
    face.left = 10;
    face.top = 10;
    face.right = 30;
    face.bottom = 30;
    face.chinY = 32;
    const PersonMask empty{10, 10, QByteArray(100, '\0')};
    const MaskQuality none = empty.assess(face, 40, 40);
    // With no person cells the edge share is 0 and not the result of a division by zero.
    EXPECT_EQ(std::tuple(none.coverage, none.edgeShare, none.faceInside), std::tuple(0.0, 0.0, false));
    // Without a face there is nothing that could lie outside the mask, so the face counts as
    // inside.
    EXPECT_TRUE(empty.assess(std::nullopt, 40, 40).faceInside);
    EXPECT_TRUE(none.isPoor());
    // A quarter person, a tenth of the cells on the edge.
    PersonMask half{10, 10, QByteArray(100, '\0')};
    for (int i = 0; i < 25; ++i) {
        half.confidence[i] = char(255);
    }
    // Cells at 100 are too weak to count as person but do count as edge. Coverage is 25 of 100
    // cells; the edge share is measured against the 25 person cells and not against the whole
    // mask, hence 10 / 25 = 0.4.
    for (int i = 25; i < 35; ++i) {
        half.confidence[i] = char(100);
    }
    const MaskQuality q = half.assess(std::nullopt, 40, 40);
    EXPECT_DOUBLE_EQ(q.coverage, 0.25);
    EXPECT_DOUBLE_EQ(q.edgeShare, 10.0 / 25);

    QImage grey(1000, 1000, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    const PhotoQuality flat = measurePhotoQuality(grey, std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(flat.meanLuma, 128);
    EXPECT_DOUBLE_EQ(flat.brightLevel, 128);
    EXPECT_DOUBLE_EQ(flat.highlightShare, 0);
    EXPECT_DOUBLE_EQ(flat.sideImbalance, 0);
    EXPECT_NEAR(flat.sharpness, 0, 1e-9);
    // Left half dark, right half bright: uneven light; a sharp real face beats a blurred one.
    QImage split = grey;
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // `split` is measured. Painting also detaches the shared pixels, which leaves `grey` as it
    // was.
    QPainter(&split).fillRect(0, 0, 500, 1000, QColor(40, 40, 40));
    EXPECT_GT(measurePhotoQuality(split, std::nullopt, std::nullopt).sideImbalance, 0.3);
    const QImage photo = testing::astronaut();
    const QList<PortraitFace> faces = facesOf(testing::portraitData(QStringLiteral("astronaut.jpg")));
    ASSERT_EQ(faces.size(), 1);
    const PhotoQuality sharp = measurePhotoQuality(photo, faces.first(), std::nullopt);
    // Going down to 64 pixels and back up loses the fine detail but restores the size of 512, so
    // the same face box fits both pictures and sharpness is compared over the same area.
    const PhotoQuality soft = measurePhotoQuality(photo.scaled(64, 64).scaled(512, 512, Qt::IgnoreAspectRatio,
                                                                             Qt::SmoothTransformation),
                                                  faces.first(), std::nullopt);
    EXPECT_GT(sharp.sharpness, soft.sharpness);
    EXPECT_GT(sharp.meanLuma, 60);
    std::cout << "[quality] astronaut.jpg: meanLuma " << sharp.meanLuma << " brightLevel " << sharp.brightLevel
              << " highlightShare " << sharp.highlightShare << " sideImbalance " << sharp.sideImbalance
              << " sharpness " << sharp.sharpness << std::endl;
    // The job reads the file; a missing one fails.
    EXPECT_ANY_THROW(photoQualityJob(PhotoQualityMessage{std::nullopt, path(QStringLiteral("none.jpg")), std::nullopt}));
}

TEST_F(PortraitServiceTest, AnUnreadableFileFails)
{
    // An unreadable file is an error that comes out of runTask() as an exception, unlike a missing
    // detector, which is reported in the returned value.
    EXPECT_ANY_THROW(runTask(service.analyze(path(QStringLiteral("gone.jpg")))));
    EXPECT_ANY_THROW(runTask(service.detectFaces(path(QStringLiteral("gone.jpg")))));
}

} // namespace
} // namespace orvel
