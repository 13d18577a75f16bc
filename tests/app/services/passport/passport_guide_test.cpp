// The passport guide on real detections of the test portraits (a frontal
// face, no face, two faces, very dark, blurred) and on hand-made records for
// the thresholds: the photo and final checks with their verdicts, and the
// zoom and nudge limits.
#include "services/passport/passport_guide.h"

#include "app/services/portrait/portrait_photos.h"
#include "services/portrait/portrait_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orvel {
namespace {

using testing::runTask;

// Portraits are saved as files, analysed by the real service and measured for quality, and the two
// records then go to the static functions of PassportGuide. The other tests skip the detector and
// build the records by hand, so that a value can sit just inside or just outside a limit. A
// verdict is looked up by its check's id, and a check missing from a list is a result in itself:
// the guide leaves out what it cannot judge. Framings and face marks share the pixels of the
// analysed photo, and the last argument of finalChecks scales them to the full-resolution photo.
QList<PassportCheckId> idsOf(const QList<PassportCheck>& checks)
{
    QList<PassportCheckId> ids;
    for (const PassportCheck& check : checks) {
        ids << check.id;
    }
    return ids;
}

// Gives a copy of the first check with this id, or nothing if the list has none. Tests that
// dereference the result directly need the check to be there.
std::optional<PassportCheck> find(const QList<PassportCheck>& checks, PassportCheckId id)
{
    for (const PassportCheck& check : checks) {
        if (check.id == id) {
            return check;
        }
    }
    return std::nullopt;
}

// A missing check is recorded as a test failure that names the id, and the test goes on with the
// value failed. The recorded failure matters because failed is also a real verdict, which the
// background check gives when there is no mask.
PassportIssue issueOf(const QList<PassportCheck>& checks, PassportCheckId id)
{
    const std::optional<PassportCheck> check = find(checks, id);
    EXPECT_TRUE(check) << toString(id).toStdString();
    return check ? check->issue : PassportIssue::failed;
}

// A baseline that passes the light and sharpness checks. The threshold tests start from it and
// change the fields they are about: a highlight share of 0.01 is below the 0.04 still accepted,
// and an imbalance of 0.05 is below 0.3.
PhotoQuality goodLight()
{
    PhotoQuality q;
    q.meanLuma = 140;
    q.brightLevel = 200;
    q.highlightShare = 0.01;
    q.sideImbalance = 0.05;
    q.sharpness = 120;
    return q;
}

// The name is read as UTF-8 because some presets have a multiplication sign in theirs. An unknown
// name fails the test but still gives the first built-in preset, so the caller has a usable value.
PassportPreset preset(const char* name)
{
    const std::optional<PassportPreset> found = PassportPreset::byName(QString::fromUtf8(name));
    EXPECT_TRUE(found) << name;
    return found.value_or(PassportPreset::builtIn().first());
}

class PassportGuideTest : public testing::TempDirTest {
protected:
    // What the guide needs to know about one photo, both parts taken from the same saved file.
    struct Photo {
        PortraitAnalysis analysis;
        std::optional<PhotoQuality> quality;
    };

    // Saves the image in the test's temporary folder and runs the analysis and the quality
    // measurement on that file. With no format given, Qt picks it from the suffix, so the name
    // must end in one it can write; 92 is the JPEG quality.
    Photo analysed(const QString& name, const QImage& image)
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, nullptr, 92));
        Photo photo;
        photo.analysis = runTask(service.analyze(file));
        // The quality is measured around the first face found, or without a face when there is
        // none. The mask comes from the same analysis, so the analysis has to finish first.
        const std::optional<PortraitFace> face
            = photo.analysis.faces.isEmpty() ? std::nullopt : std::optional(photo.analysis.faces.first());
        photo.quality = photoQualityJob(PhotoQualityMessage{face, file, photo.analysis.mask});
        return photo;
    }

    PortraitService service{nullptr};
};

TEST_F(PassportGuideTest, AFrontalPortraitPassesThePhotoChecks)
{
    const Photo photo = analysed(QStringLiteral("astronaut.jpg"), testing::astronaut());
    // An assertion that ends the test here, since the checks read below exist only for a photo
    // with one face.
    ASSERT_EQ(photo.analysis.faces.size(), 1);
    const QList<PassportCheck> checks = PassportGuide::photoChecks(photo.analysis, photo.quality);
    const QList<PassportCheckId> ids = idsOf(checks);
    ASSERT_GE(ids.size(), 3);
    // Just the first three places are fixed here. The checks after them depend on what the
    // detector could measure, so they are looked up by id.
    EXPECT_EQ(ids.mid(0, 3),
        (QList<PassportCheckId>{PassportCheckId::face, PassportCheckId::onePerson, PassportCheckId::framing}));
    EXPECT_EQ(issueOf(checks, PassportCheckId::face), PassportIssue::none);
    EXPECT_EQ(find(checks, PassportCheckId::onePerson)->count, 1);
    EXPECT_EQ(issueOf(checks, PassportCheckId::onePerson), PassportIssue::none);
    EXPECT_EQ(issueOf(checks, PassportCheckId::framing), PassportIssue::none);
    EXPECT_EQ(issueOf(checks, PassportCheckId::tilt), PassportIssue::none);
    EXPECT_TRUE(find(checks, PassportCheckId::light));
    // The engine measures sharpness on a band scaled to 384 px, which this
    // 512 px portrait's small face does not reach sharply: only its presence counts.
    EXPECT_TRUE(find(checks, PassportCheckId::sharp));
    // The outline check is in the list exactly when the analysis produced a mask to judge.
    EXPECT_EQ(ids.contains(PassportCheckId::outline), photo.analysis.mask.has_value());

    // Framed for the United States passport at the automatic framing, the
    // head is within its 25-35 mm and the final list has its fixed order.
    const PassportPreset us = preset("United States passport");
    const PassportFraming framing = PassportGuide::frame(photo.analysis, us, 1);
    ASSERT_TRUE(framing.fromFace);
    // The scale of 1 says that the analysed photo is also the full-resolution one, so the crop has
    // no more pixels than the framing shows.
    const QList<PassportCheck> final
        = PassportGuide::finalChecks(photo.analysis, PassportBackground::white, framing, us, photo.quality, 1);
    ASSERT_GE(final.size(), 7);
    EXPECT_EQ(idsOf(final).mid(0, 4),
        (QList<PassportCheckId>{
            PassportCheckId::size, PassportCheckId::headSize, PassportCheckId::background, PassportCheckId::position}));
    const PassportCheck head = *find(final, PassportCheckId::headSize);
    ASSERT_TRUE(head.value);
    EXPECT_EQ(head.issue, PassportIssue::none) << *head.value;
    // The range is 25 to 35 mm with the guide's tolerance of half a millimetre on both sides.
    EXPECT_GE(*head.value, 24.5);
    EXPECT_LE(*head.value, 35.5);
    EXPECT_EQ(issueOf(final, PassportCheckId::position), PassportIssue::none);
    // These two photo checks do not return in the final list, where a weak mask shows up under
    // background and a badly placed face under position.
    EXPECT_FALSE(idsOf(final).contains(PassportCheckId::outline));
    EXPECT_FALSE(idsOf(final).contains(PassportCheckId::framing));
    // The 512 px test photo is too small for a 600 px print; a photo of four
    // times its size in full resolution is not.
    EXPECT_EQ(issueOf(final, PassportCheckId::size),
        framing.width < 420 ? PassportIssue::lowResolution : PassportIssue::none);
    // The same crop on a photo four times as large. The limit is 420 px, which is 70% of the 600
    // px print, so at this scale a crop 105 px wide in the analysed photo is already enough.
    EXPECT_EQ(
        issueOf(PassportGuide::finalChecks(photo.analysis, PassportBackground::white, framing, us, photo.quality, 4),
            PassportCheckId::size),
        PassportIssue::none);
    // Keeping the photo's own background gets a verdict of its own, since the guide cannot tell
    // whether it has the colour the preset asks for.
    EXPECT_EQ(
        issueOf(PassportGuide::finalChecks(photo.analysis, PassportBackground::original, framing, us, photo.quality, 4),
            PassportCheckId::background),
        PassportIssue::original);
}

// The head size the final check reports is the one the photo holds: the
// crown and chin read off each real portrait by eye (tests/data/portrait/
// SOURCES.md) give, through the crop the guide framed, the head a ruler
// would measure on the print. A head taken from the face's box alone (a
// chin far below the real one, a crown on a flag star above the cap)
// reports the preset's target while the print holds 2 to 5 mm less.
TEST_F(PassportGuideTest, TheReportedHeadHeightIsTheOneOnThePrint)
{
    // Rows of the crown and the chin in pixels of the test image, counted from the top: the heads
    // are 162 px and 304 px tall. They hold only while the analysis works at the size of the
    // image, because they are compared with a framing in its pixels.
    const struct {
        const char* file;
        double crownY;
        double chinY;
    } portraits[] = {{"astronaut.jpg", 15, 177}, {"grace_hopper.jpg", 23, 327}};
    for (const auto& portrait : portraits) {
        SCOPED_TRACE(portrait.file);
        const QString file = testing::portraitData(QString::fromLatin1(portrait.file));
        const Photo photo = analysed(QString::fromLatin1(portrait.file), QImage(file));
        ASSERT_EQ(photo.analysis.faces.size(), 1);
        // Three presets with different head ranges, 32 to 36, 25 to 35 and 28 to 33 mm, so that
        // the crop differs between them on the same face.
        for (const char* name : {"Germany passport", "United States passport", "China passport"}) {
            SCOPED_TRACE(name);
            const PassportPreset p = preset(name);
            const PassportFraming framing = PassportGuide::frame(photo.analysis, p, 1);
            // A framing not made from the face has no head to compare, so the test ends here
            // instead of measuring a default crop.
            ASSERT_TRUE(framing.fromFace);
            const std::optional<PassportCheck> head =
                find(PassportGuide::finalChecks(photo.analysis, p.background, framing, p, photo.quality, 4),
                     PassportCheckId::headSize);
            ASSERT_TRUE(head && head->value);
            // The crop's height in pixels becomes the print's height in millimetres. With a crop
            // of 274.32 px on a 50.8 mm print, the 162 px head would measure 162 * 50.8 / 274.32 =
            // 30 mm.
            const double measured = (portrait.chinY - portrait.crownY) * p.heightMm / framing.height;
            std::cout << "[head] " << portrait.file << " " << name << ": reported " << *head->value << " mm, measured "
                      << measured << " mm" << std::endl;
            // Within the guide's own half millimetre, plus a pixel or two of reading by eye.
            EXPECT_NEAR(*head->value, measured, 0.8);
            // The expected verdict comes from the measured head and not from the reported one, so
            // a guide that misjudges the head cannot confirm itself. For Germany, 31.6 mm still
            // counts as in range because the limit is 32 - 0.5.
            const bool inRange = measured >= p.headMin() - 0.5 && measured <= p.headMax() + 0.5;
            EXPECT_EQ(head->issue, inRange ? PassportIssue::none : PassportIssue::outsideRange) << measured;
        }
    }
}

TEST_F(PassportGuideTest, PhotosThatFailTheGuide)
{
    const Photo landscape
        = analysed(QStringLiteral("rocket.jpg"), QImage(testing::portraitData(QStringLiteral("rocket.jpg"))));
    // With no face, the face check and the one-person check both stay in the list and say so,
    // while the framing check is left out because there is nothing to place.
    const QList<PassportCheck> none = PassportGuide::photoChecks(landscape.analysis, landscape.quality);
    EXPECT_EQ(issueOf(none, PassportCheckId::face), PassportIssue::noFace);
    EXPECT_EQ(issueOf(none, PassportCheckId::onePerson), PassportIssue::noFace);
    EXPECT_EQ(find(none, PassportCheckId::onePerson)->count, 0);
    EXPECT_FALSE(idsOf(none).contains(PassportCheckId::framing));
    const PassportPreset uk = preset("United Kingdom passport");
    // The final checks take the framing that frame gives for a photo without a face, so the caller
    // needs no special case for it.
    const QList<PassportCheck> noneFinal = PassportGuide::finalChecks(landscape.analysis, PassportBackground::lightGrey,
        PassportGuide::frame(landscape.analysis, uk, 1), uk, landscape.quality, 1);
    // The head size keeps its place in the list without a value, unlike position and eye line,
    // which are dropped.
    EXPECT_EQ(issueOf(noneFinal, PassportCheckId::headSize), PassportIssue::unmeasured);
    EXPECT_FALSE(find(noneFinal, PassportCheckId::headSize)->value);
    EXPECT_FALSE(idsOf(noneFinal).contains(PassportCheckId::position));
    EXPECT_FALSE(idsOf(noneFinal).contains(PassportCheckId::eyeLine));
    EXPECT_EQ(issueOf(noneFinal, PassportCheckId::face), PassportIssue::noFace);

    // A face was found, so the face check passes, and it is the one-person check that rejects the
    // photo and carries the count.
    const Photo two = analysed(QStringLiteral("two.jpg"), testing::twoPeople());
    const QList<PassportCheck> many = PassportGuide::photoChecks(two.analysis, two.quality);
    EXPECT_EQ(issueOf(many, PassportCheckId::face), PassportIssue::none);
    EXPECT_EQ(issueOf(many, PassportCheckId::onePerson), PassportIssue::manyFaces);
    EXPECT_EQ(find(many, PassportCheckId::onePerson)->count, 2);
    // Checks that describe a single face are left out when there are two.
    for (const PassportCheckId id :
        {PassportCheckId::framing, PassportCheckId::tilt, PassportCheckId::eyes, PassportCheckId::expression}) {
        EXPECT_FALSE(idsOf(many).contains(id)) << toString(id).toStdString();
    }

    // Darkened to 0.12, with only the light verdict tested, so it does not matter here whether the
    // detector still finds the face.
    const Photo dark = analysed(QStringLiteral("dark.jpg"), testing::darkened(testing::astronaut(), 0.12));
    EXPECT_EQ(issueOf(PassportGuide::photoChecks(dark.analysis, dark.quality), PassportCheckId::light),
        PassportIssue::tooDark);

    // Blurred well past what a sharp portrait measures.
    const QImage blurred = testing::astronaut()
                               .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(512, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Going down to 48 px and back to 512 px merges about 10.7 pixels into one in both directions.
    // The size stays the same, so the lost detail is what the check reacts to.
    const Photo soft = analysed(QStringLiteral("soft.jpg"), blurred);
    EXPECT_EQ(issueOf(PassportGuide::photoChecks(soft.analysis, soft.quality), PassportCheckId::sharp),
        PassportIssue::outsideRange);
}

TEST_F(PassportGuideTest, WithoutADetectorOnlyWhatNeedsNoFaceIsJudged)
{
    // The record has a size but no faces and no mask, like the result of an analysis that could
    // not look for them.
    PortraitAnalysis analysis;
    analysis.width = 1200;
    analysis.height = 1600;
    analysis.detectorUnavailable = true;
    const QList<PassportCheck> photo = PassportGuide::photoChecks(analysis, goodLight());
    // The whole list is compared, so a check that slips in without a face to support it fails the
    // test.
    EXPECT_EQ(idsOf(photo),
        (QList<PassportCheckId>{
            PassportCheckId::face, PassportCheckId::onePerson, PassportCheckId::light, PassportCheckId::sharp}));
    // The flag separates a photo nobody could examine from one that was examined and has no face,
    // which reports noFace.
    EXPECT_EQ(photo[0].issue, PassportIssue::detectorUnavailable);
    EXPECT_EQ(photo[1].issue, PassportIssue::detectorUnavailable);
    EXPECT_EQ(photo[1].count, 0);
    // Without a quality record the light and sharpness checks go too, which leaves the two about
    // faces.
    EXPECT_EQ(idsOf(PassportGuide::photoChecks(analysis, std::nullopt)).size(), 2);

    const PassportPreset p = preset("35 × 45 mm");
    // A framing is still produced without a face, and fromFace tells the later steps not to read
    // head marks from it.
    const PassportFraming framing = PassportGuide::frame(analysis, p, 1);
    EXPECT_FALSE(framing.fromFace);
    const QList<PassportCheck> final
        = PassportGuide::finalChecks(analysis, PassportBackground::white, framing, p, goodLight(), 2);
    EXPECT_EQ(idsOf(final),
        (QList<PassportCheckId>{PassportCheckId::size, PassportCheckId::headSize, PassportCheckId::background,
            PassportCheckId::face, PassportCheckId::onePerson, PassportCheckId::light, PassportCheckId::sharp}));
    // The places follow the list compared just above: 1 is the head size and 2 the background.
    EXPECT_EQ(final[1].issue, PassportIssue::unmeasured);
    // White has to be painted behind the person, which needs a mask, and there is none here.
    // Keeping the original needs no mask, so the next case reports original instead of failed.
    EXPECT_EQ(final[2].issue, PassportIssue::failed);
    EXPECT_EQ(PassportGuide::finalChecks(analysis, PassportBackground::original, framing, p, goodLight(), 2)[2].issue,
        PassportIssue::original);
    // Without a face the limits do not depend on the zoom, even for 0.2 and 5.0, which lie outside
    // the fallback range themselves.
    for (const double zoom : {0.2, 1.0, 5.0}) {
        EXPECT_EQ(PassportGuide::adjustLimits(analysis, p, zoom), AdjustLimits::fallback());
    }
    const AdjustLimits fallback = AdjustLimits::fallback();
    EXPECT_EQ(std::vector<double>({fallback.minZoom, fallback.maxZoom, fallback.minNudgeX, fallback.maxNudgeX,
                  fallback.minNudgeY, fallback.maxNudgeY}),
        std::vector<double>({0.7, 1.4, -0.2, 0.2, -0.2, 0.2}));
    // Every value is cut to its own nearest limit: 3 becomes 1.4, -1 becomes -0.2 and 0.5 becomes
    // 0.2.
    const PassportAdjust wild = PassportGuide::constrainAdjust({3, -1, 0.5}, analysis, p);
    EXPECT_EQ(wild, (PassportAdjust{1.4, -0.2, 0.2}));
}

TEST_F(PassportGuideTest, TheFinalVerdictsAtTheirThresholds)
{
    // One measured face on a person mask that is all person.
    PortraitAnalysis analysis;
    analysis.width = 1000;
    analysis.height = 1000;
    // A face 200 px wide and 260 px tall. It gives the lists one person, while the head and eye
    // marks tested below come from the hand-made framing.
    PortraitFace face;
    face.left = 400;
    face.right = 600;
    face.top = 300;
    face.bottom = 560;
    face.chinY = 560;
    analysis.faces = {face};
    // The byte array holds width times height values, here 10 * 10.
    analysis.mask = PersonMask{10, 10, QByteArray(100, char(255))};
    const PassportPreset fr = preset("France passport"); // 35 x 45 mm, head 32-36 mm, light grey
    // A crop of 350 x 450 px for a 35 x 45 mm print in which only the head changes. For 34 mm the
    // head is 340 px, from the crown at 40 to the chin at 380. The face centre at 175 is the
    // middle of the width, and the eyes at 180 are 40% of the way down.
    auto framingWithHead = [](double headMm) {
        PassportFraming f;
        f.left = 0;
        f.top = 0;
        f.width = 350;
        f.height = 450;
        f.fromFace = true;
        f.headHeight = headMm * 10; // 10 px per mm
        f.crownY = 40;
        f.chinY = 40 + headMm * 10;
        f.eyeY = 180;
        f.faceCentreX = 175;
        return f;
    };
    // The range of 32 to 36 mm widens to 31.5 to 36.5 with the tolerance, and the cases lie 0.1 mm
    // to either side of both ends.
    const struct {
        double headMm;
        PassportIssue issue;
    } heads[] = {{31.6, PassportIssue::none}, {31.4, PassportIssue::outsideRange}, {36.4, PassportIssue::none},
        {36.6, PassportIssue::outsideRange}};
    for (const auto& c : heads) {
        // The empty quality keeps the light and sharpness checks out, and the scale of 10 makes
        // the crop 3500 px wide, far more than the print needs.
        const QList<PassportCheck> checks
            = PassportGuide::finalChecks(analysis, PassportBackground::white, framingWithHead(c.headMm), fr, {}, 10);
        const PassportCheck head = *find(checks, PassportCheckId::headSize);
        EXPECT_EQ(head.issue, c.issue) << c.headMm;
        // The value is the head in millimetres before any rounding for display.
        EXPECT_NEAR(head.value.value_or(0), c.headMm, 1e-9);
    }

    // 413 px wide at 300 dpi needs 289.1 full-resolution pixels of crop.
    PassportFraming narrow = framingWithHead(34);
    // The scale turns the 350 px crop into 289.2 full-resolution pixels, just above the limit of
    // 0.7 * 413 = 289.1.
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(analysis, PassportBackground::white, narrow, fr, {}, 289.2 / 350),
                  PassportCheckId::size),
        PassportIssue::none);
    // Here the crop comes to 289.0 pixels, just below the limit.
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(analysis, PassportBackground::white, narrow, fr, {}, 289.0 / 350),
                  PassportCheckId::size),
        PassportIssue::lowResolution);

    // The preset asks for light grey. White is accepted in its place, cream is reported as another
    // colour, and the original is reported as such.
    const struct {
        PassportBackground chosen;
        PassportIssue issue;
    } backgrounds[] = {{PassportBackground::lightGrey, PassportIssue::none},
        {PassportBackground::white, PassportIssue::none}, {PassportBackground::cream, PassportIssue::otherColour},
        {PassportBackground::original, PassportIssue::original}};
    for (const auto& c : backgrounds) {
        EXPECT_EQ(
            issueOf(PassportGuide::finalChecks(analysis, c.chosen, narrow, fr, {}, 1), PassportCheckId::background),
            c.issue)
            << toString(c.chosen).toStdString();
    }
    // The mask has the same size but marks no pixel as person. The chosen white would be accepted,
    // so the verdict comes from the mask.
    PortraitAnalysis thin = analysis;
    thin.mask = PersonMask{10, 10, QByteArray(100, char(0))};
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(thin, PassportBackground::white, narrow, fr, {}, 1),
                  PassportCheckId::background),
        PassportIssue::poorOutline);

    // Position and eye line from the framing's own marks.
    PassportFraming offCentre = framingWithHead(34);
    // The face centre moves from 175 to 206.5, which is 9% of the crop's width away from the
    // middle.
    offCentre.faceCentreX = 175 + 0.09 * 350;
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(analysis, PassportBackground::white, offCentre, fr, {}, 1),
                  PassportCheckId::position),
        PassportIssue::offCentre);
    PassportFraming crownOut = framingWithHead(34);
    // The crown is one pixel below the top edge of the crop. The position check covers this as
    // well as the sideways place, and gives the same issue for both.
    crownOut.crownY = 1;
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(analysis, PassportBackground::white, crownOut, fr, {}, 1),
                  PassportCheckId::position),
        PassportIssue::offCentre);
    PassportFraming lowEyes = framingWithHead(34);
    // Rows count from the top, so 243 is lower than the 180 of the passing framing: 54% of the
    // height instead of 40%.
    lowEyes.eyeY = 0.54 * 450;
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(analysis, PassportBackground::white, lowEyes, fr, {}, 1),
                  PassportCheckId::eyeLine),
        PassportIssue::outsideRange);
    EXPECT_EQ(issueOf(PassportGuide::finalChecks(analysis, PassportBackground::white, narrow, fr, {}, 1),
                  PassportCheckId::eyeLine),
        PassportIssue::none);
}

TEST_F(PassportGuideTest, PhotoCheckThresholds)
{
    PortraitAnalysis analysis;
    analysis.width = 1000;
    analysis.height = 1000;
    // The face the cases start from: 26% of the photo's height, with its centre at half the width.
    // It passes the framing check, so a verdict in a changed copy comes from the change.
    PortraitFace base;
    base.left = 400;
    base.right = 600;
    base.top = 300;
    base.bottom = 560;
    base.chinY = 560;
    // Puts the face into a copy of the analysis, so the cases do not affect one another. Without a
    // quality record the result has no light or sharpness check.
    auto checksWith = [&](const PortraitFace& face, std::optional<PhotoQuality> quality = std::nullopt) {
        PortraitAnalysis a = analysis;
        a.faces = {face};
        return PassportGuide::photoChecks(a, quality);
    };
    // The box is 99 px tall in a photo of 1000, just under a tenth.
    PortraitFace far = base;
    far.bottom = far.top + 99;
    // The box is 651 px tall, just over 65% of the photo's height.
    PortraitFace close = base;
    close.top = 0;
    close.bottom = 651;
    // The size stays the same and the centre moves from 500 to 800, so the place alone decides.
    PortraitFace aside = base;
    aside.left = 700;
    aside.right = 900;
    EXPECT_EQ(issueOf(checksWith(base), PassportCheckId::framing), PassportIssue::none);
    EXPECT_EQ(issueOf(checksWith(far), PassportCheckId::framing), PassportIssue::tooFar);
    EXPECT_EQ(issueOf(checksWith(close), PassportCheckId::framing), PassportIssue::tooClose);
    EXPECT_EQ(issueOf(checksWith(aside), PassportCheckId::framing), PassportIssue::offCentre);

    // The values 8, 0.4 and 0.7 still pass, while 8.5, 0.39 and 0.71 do not, and a tilt counts the
    // same to either side. The last row has a turn and no tilt: the tilt check covers both, and
    // one of them is enough to create it and to fail it.
    const struct {
        std::optional<double> tilt, turn, eyes, smile;
        PassportIssue tiltIssue, eyesIssue, smileIssue; // failed: no such check
    } faces[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, PassportIssue::failed, PassportIssue::failed,
            PassportIssue::failed},
        {8, std::nullopt, 0.4, 0.7, PassportIssue::none, PassportIssue::none, PassportIssue::none},
        {-8.5, 0, 0.39, 0.71, PassportIssue::outsideRange, PassportIssue::outsideRange, PassportIssue::smiling},
        {std::nullopt, 10.5, std::nullopt, std::nullopt, PassportIssue::outsideRange, PassportIssue::failed,
            PassportIssue::failed},
    };
    for (const auto& c : faces) {
        PortraitFace face = base;
        face.tiltDegrees = c.tilt;
        face.turnDegrees = c.turn;
        face.eyesOpen = c.eyes;
        face.smiling = c.smile;
        const QList<PassportCheck> checks = checksWith(face);
        // A lookup that accepts a missing check without failing the test, which issueOf would do,
        // because some rows expect no check at all.
        const auto issue = [&](PassportCheckId id) {
            const std::optional<PassportCheck> check = find(checks, id);
            return check ? check->issue : PassportIssue::failed;
        };
        EXPECT_EQ(issue(PassportCheckId::tilt), c.tiltIssue);
        EXPECT_EQ(issue(PassportCheckId::eyes), c.eyesIssue);
        EXPECT_EQ(issue(PassportCheckId::expression), c.smileIssue);
    }

    // Darkness is judged by the bright level, since 94 fails while the mean is still 140. A
    // highlight share of 0.11 is tooBright with a mean of 216 but glare with 200. The last row
    // holds the values 95, 0.04 and 0.3, which still pass.
    const struct {
        double mean, level, bright, imbalance;
        PassportIssue issue;
    } lights[] = {
        {140, 94, 0, 0, PassportIssue::tooDark},
        {216, 250, 0.11, 0, PassportIssue::tooBright},
        {200, 250, 0.11, 0, PassportIssue::glare},
        {140, 200, 0.041, 0, PassportIssue::glare},
        {140, 200, 0.01, 0.31, PassportIssue::uneven},
        {140, 95, 0.04, 0.3, PassportIssue::none},
    };
    for (const auto& c : lights) {
        // The row replaces the four light values and leaves the sharpness of the baseline.
        PhotoQuality q = goodLight();
        q.meanLuma = c.mean;
        q.brightLevel = c.level;
        q.highlightShare = c.bright;
        q.sideImbalance = c.imbalance;
        EXPECT_EQ(issueOf(checksWith(base, q), PassportCheckId::light), c.issue) << c.mean << " " << c.level;
    }
    PhotoQuality blurry = goodLight();
    // Just under the sharpness limit, with the light left good.
    blurry.sharpness = 29.9;
    EXPECT_EQ(issueOf(checksWith(base, blurry), PassportCheckId::sharp), PassportIssue::outsideRange);
}

TEST_F(PassportGuideTest, TheUsersCropStaysWithinTheLimits)
{
    const Photo photo = analysed(QStringLiteral("astronaut.jpg"), testing::astronaut());
    ASSERT_EQ(photo.analysis.faces.size(), 1);
    for (const char* name : {"United States passport", "United Kingdom passport", "Canada passport"}) {
        SCOPED_TRACE(name);
        const PassportPreset p = preset(name);
        // The limits at the automatic zoom. Those for the nudge depend on the zoom, so they are
        // asked for again below when the zoom has changed.
        const AdjustLimits limits = PassportGuide::adjustLimits(photo.analysis, p, 1);
        // Limits equal to the fallback would mean that the face was not used.
        EXPECT_NE(limits, AdjustLimits::fallback());
        EXPECT_GE(limits.minZoom, 0.5);
        EXPECT_LE(limits.maxZoom, 2.0);
        // The automatic zoom of 1 must stay allowed, or the first framing would itself break the
        // limits. The small margin absorbs rounding.
        EXPECT_LE(limits.minZoom, 1.0 + 1e-9);
        EXPECT_GE(limits.maxZoom, 1.0 - 1e-9);
        EXPECT_LE(limits.minNudgeY, limits.maxNudgeY);
        // The sideways room is 12% in total, from the smallest to the largest nudge.
        EXPECT_NEAR(limits.maxNudgeX - limits.minNudgeX, 0.12, 1e-9);

        // A nudge or zoom past the limit stops at it.
        const PassportAdjust far = PassportGuide::constrainAdjust({9, 5, -5}, photo.analysis, p);
        // The nudge is compared with the limits at the zoom that was kept, not at the 9 that was
        // asked for: the zoom is cut first, and the nudge then has to suit the crop it gives.
        const AdjustLimits atFar = PassportGuide::adjustLimits(photo.analysis, p, far.zoom);
        EXPECT_DOUBLE_EQ(far.zoom, limits.maxZoom);
        EXPECT_DOUBLE_EQ(far.nudgeX, atFar.maxNudgeX);
        EXPECT_DOUBLE_EQ(far.nudgeY, atFar.minNudgeY);
        const PassportAdjust near = PassportGuide::constrainAdjust({0.1, 0, 0}, photo.analysis, p);
        EXPECT_DOUBLE_EQ(near.zoom, limits.minZoom);

        // Every zoom within the limits keeps the head in the preset's range
        // (the guide's 0.5 mm tolerance included).
        for (const double zoom : {limits.minZoom, 1.0, limits.maxZoom}) {
            // A nudge of 0 is passed through the limits too, since the vertical range at this zoom
            // need not include it.
            const PassportAdjust kept = PassportGuide::constrainAdjust({zoom, 0, 0}, photo.analysis, p);
            // The photo is framed directly from the kept values. The head fractions go in as
            // target, maximum, minimum, and swapping the last two would still compile.
            const PassportFraming framing = framePassportPhoto(photo.analysis, p.widthMm / p.heightMm,
                p.headTargetFraction(), p.headMaxFraction(), p.headMinFraction(), kept.zoom, kept.nudgeX, kept.nudgeY);
            const QList<PassportCheck> checks
                = PassportGuide::finalChecks(photo.analysis, p.background, framing, p, photo.quality, 4);
            EXPECT_EQ(issueOf(checks, PassportCheckId::headSize), PassportIssue::none) << zoom;
        }
    }
}

} // namespace
} // namespace orvel
