/*
 * Judges a portrait by fixed thresholds and works out how far its crop may be zoomed and moved.
 * photoChecks turns the analysis into an ordered list of checks; finalChecks adds what depends on
 * the crop, the preset and the chosen background, then copies over the photo checks that still
 * matter. A check whose measurement is missing is mostly left out of the list instead of being
 * reported as passed. frame hands a preset's head limits to the engine, adjustLimits measures the
 * framing that comes back, and constrainAdjust clamps the user's zoom and nudges to those limits.
 */
#include "services/passport/passport_guide.h"

#include "core/enum_names.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// toString reads this table, so a new PassportCheckId needs its row here to have a name.
constexpr auto passportCheckIdNames = enumNames<PassportCheckId>({
    {PassportCheckId::size, "size"},
    {PassportCheckId::headSize, "headSize"},
    {PassportCheckId::background, "background"},
    {PassportCheckId::position, "position"},
    {PassportCheckId::eyeLine, "eyeLine"},
    {PassportCheckId::face, "face"},
    {PassportCheckId::onePerson, "onePerson"},
    {PassportCheckId::framing, "framing"},
    {PassportCheckId::tilt, "tilt"},
    {PassportCheckId::eyes, "eyes"},
    {PassportCheckId::light, "light"},
    {PassportCheckId::expression, "expression"},
    {PassportCheckId::sharp, "sharp"},
    {PassportCheckId::outline, "outline"},
});

constexpr auto passportIssueNames = enumNames<PassportIssue>({
    {PassportIssue::none, "none"},
    {PassportIssue::detectorUnavailable, "detectorUnavailable"},
    {PassportIssue::noFace, "noFace"},
    {PassportIssue::manyFaces, "manyFaces"},
    {PassportIssue::tooFar, "tooFar"},
    {PassportIssue::tooClose, "tooClose"},
    {PassportIssue::offCentre, "offCentre"},
    {PassportIssue::hairCut, "hairCut"},
    {PassportIssue::tooDark, "tooDark"},
    {PassportIssue::tooBright, "tooBright"},
    {PassportIssue::uneven, "uneven"},
    {PassportIssue::glare, "glare"},
    {PassportIssue::smiling, "smiling"},
    {PassportIssue::unmeasured, "unmeasured"},
    {PassportIssue::outsideRange, "outsideRange"},
    {PassportIssue::lowResolution, "lowResolution"},
    {PassportIssue::original, "original"},
    {PassportIssue::failed, "failed"},
    {PassportIssue::poorOutline, "poorOutline"},
    {PassportIssue::otherColour, "otherColour"},
});

// value and count stay empty; the headSize and onePerson checks fill them in afterwards.
PassportCheck guideCheck(PassportCheckId id, PassportIssue issue)
{
    PassportCheck check;
    check.id = id;
    check.issue = issue;
    return check;
}

// The first problem found is the one reported: size in the photo, then sideways position, then
// hair at the top edge.
PassportIssue framingIssueOf(const PortraitFace& face, const PortraitAnalysis& analysis)
{
    // A face 300 px high in a 1000 px photo has a share of 0.3 and passes. An image height of 0
    // gives a share of 0, which reads as tooFar.
    const double heightShare = analysis.height > 0 ? (face.bottom - face.top) / analysis.height : 0;
    if (heightShare < 0.1) {
        return PassportIssue::tooFar;
    }
    if (heightShare > 0.65) {
        return PassportIssue::tooClose;
    }
    // The face's middle as a distance from the photo's middle: a face from 600 to 800 in a width
    // of 1000 lies at 0.7, so the offset is 0.2 and it is offCentre. An unknown width counts as
    // centred.
    const double offset = analysis.width > 0 ? (face.left + face.right) / 2 / analysis.width - 0.5 : 0;
    if (std::abs(offset) > 0.15) {
        return PassportIssue::offCentre;
    }
    if (hairReachesTop(analysis)) {
        return PassportIssue::hairCut;
    }
    return PassportIssue::none;
}

// The tests run in order and the first match wins, so one photo gets one light issue.
PassportIssue lightIssueOf(const PhotoQuality& quality)
{
    if (quality.brightLevel < 95) {
        return PassportIssue::tooDark;
    }
    // Must come before the glare test, whose lower share would catch these photos too. With a
    // highlight share of 0.12, a mean luma of 220 gives tooBright and one of 180 gives glare.
    if (quality.meanLuma > 215 && quality.highlightShare > 0.1) {
        return PassportIssue::tooBright;
    }
    if (quality.highlightShare > 0.04) {
        return PassportIssue::glare;
    }
    if (quality.sideImbalance > 0.3) {
        return PassportIssue::uneven;
    }
    return PassportIssue::none;
}

// An empty result means that the check was not made, which is different from a check that failed.
std::optional<PassportCheck> checkOf(const QList<PassportCheck>& checks, PassportCheckId id)
{
    for (const PassportCheck& check : checks) {
        if (check.id == id) {
            return check;
        }
    }
    return std::nullopt;
}

// A position of the framing as a share of its crop's height (y) or width (x).
double cropFractionY(const PassportFraming& framing, double y)
{
    // With a crop top of 200 and a height of 1000, y = 450 gives 0.25. A position outside the crop
    // gives a share below 0 or above 1, and an empty crop gives 0.
    return framing.height > 0 ? (y - framing.top) / framing.height : 0;
}

double cropFractionX(const PassportFraming& framing, double x)
{
    return framing.width > 0 ? (x - framing.left) / framing.width : 0;
}

} // namespace

QString toString(PassportCheckId id)
{
    return passportCheckIdNames.toString(id);
}

QString toString(PassportIssue issue)
{
    return passportIssueNames.toString(issue);
}

QList<PassportCheck> PassportGuide::photoChecks(
    const PortraitAnalysis& analysis, const std::optional<PhotoQuality>& quality)
{
    QList<PassportCheck> checks;
    const qsizetype n = analysis.faces.size();
    // A found face passes whatever the detector flag says; the flag only chooses the reason when
    // there is none.
    const PassportIssue faceIssue = n > 0
        ? PassportIssue::none
        : (analysis.detectorUnavailable ? PassportIssue::detectorUnavailable : PassportIssue::noFace);
    checks << guideCheck(PassportCheckId::face, faceIssue);
    // With no face this repeats the face check's issue, so both rows name the same cause. With two
    // or more, the face check passes and this one reports manyFaces.
    PassportCheck onePerson = guideCheck(
        PassportCheckId::onePerson, n == 1 ? PassportIssue::none : (n >= 2 ? PassportIssue::manyFaces : faceIssue));
    onePerson.count = int(n);
    checks << onePerson;
    // Framing, tilt, eyes and expression are judged for a lone face only; with several faces those
    // checks are left out.
    const std::optional<PortraitFace> face = n == 1 ? std::optional(analysis.faces.first()) : std::nullopt;
    if (face) {
        checks << guideCheck(PassportCheckId::framing, framingIssueOf(*face, analysis));
        // One known angle is enough for the check, and a missing one counts as 0. A tilt of 5 with
        // a turn of 12 fails on the turn; exactly 8 and 10 still pass.
        if (face->tiltDegrees || face->turnDegrees) {
            const bool tilted
                = std::abs(face->tiltDegrees.value_or(0)) > 8 || std::abs(face->turnDegrees.value_or(0)) > 10;
            checks << guideCheck(PassportCheckId::tilt, tilted ? PassportIssue::outsideRange : PassportIssue::none);
        }
        if (face->eyesOpen) {
            checks << guideCheck(
                PassportCheckId::eyes, *face->eyesOpen < 0.4 ? PassportIssue::outsideRange : PassportIssue::none);
        }
    }
    if (quality) {
        checks << guideCheck(PassportCheckId::light, lightIssueOf(*quality));
    }
    if (face && face->smiling) {
        checks << guideCheck(
            PassportCheckId::expression, *face->smiling > 0.7 ? PassportIssue::smiling : PassportIssue::none);
    }
    if (quality) {
        checks << guideCheck(
            PassportCheckId::sharp, quality->sharpness < 30 ? PassportIssue::outsideRange : PassportIssue::none);
    }
    if (const std::optional<MaskQuality> mask = analysis.maskQuality()) {
        checks << guideCheck(
            PassportCheckId::outline, mask->isPoor() ? PassportIssue::poorOutline : PassportIssue::none);
    }
    return checks;
}

// The order of the appends is the order of the result. The photo's outline check is not copied,
// because the background check already reports a poor mask.
QList<PassportCheck> PassportGuide::finalChecks(const PortraitAnalysis& analysis, PassportBackground background,
    const PassportFraming& framing, const PassportPreset& preset, const std::optional<PhotoQuality>& quality,
    double fullScale)
{
    std::optional<double> headMm;
    // Head and crop height share a unit, so their ratio times the print height gives millimetres:
    // a head of 700 in a crop of 900 on a 45 mm photo is 35 mm.
    if (framing.fromFace && framing.headHeight && framing.height > 0) {
        headMm = *framing.headHeight * preset.heightMm / framing.height;
    }
    // Half a millimetre of tolerance at both ends: a preset of 32 to 36 mm accepts 31.5 to 36.5.
    const bool inRange = headMm && *headMm >= preset.headMin() - 0.5 && *headMm <= preset.headMax() + 0.5;
    // An unknown face centre, and below an unknown crown or chin, counts as good, so position
    // fails only on something measured.
    const bool centred = !framing.faceCentreX || std::abs(cropFractionX(framing, *framing.faceCentreX) - 0.5) <= 0.08;
    const bool inside = !framing.crownY || !framing.chinY
        || (cropFractionY(framing, *framing.crownY) >= 0.005 && cropFractionY(framing, *framing.chinY) <= 0.995);
    const QList<PassportCheck> photo = photoChecks(analysis, quality);

    QList<PassportCheck> checks;
    // fullScale turns the crop's width into full-resolution pixels. For a print 400 px wide the
    // least is 280: a crop of 150 at a scale of 2 gives 300 and passes.
    checks << guideCheck(PassportCheckId::size,
        framing.width * fullScale < 0.7 * preset.printWidthPx() ? PassportIssue::lowResolution : PassportIssue::none);
    PassportCheck head = guideCheck(PassportCheckId::headSize,
        !headMm ? PassportIssue::unmeasured : (inRange ? PassportIssue::none : PassportIssue::outsideRange));
    head.value = headMm;
    checks << head;
    // Stays failed when a new background was asked for but the analysis has no mask quality. The
    // original background is settled first, since it needs no mask.
    PassportIssue backgroundIssue = PassportIssue::failed;
    if (background == PassportBackground::original) {
        backgroundIssue = PassportIssue::original;
    } else if (const std::optional<MaskQuality> mask = analysis.maskQuality()) {
        backgroundIssue = mask->isPoor()
            ? PassportIssue::poorOutline
            : (preset.acceptsBackground(background) ? PassportIssue::none : PassportIssue::otherColour);
    }
    checks << guideCheck(PassportCheckId::background, backgroundIssue);
    if (framing.fromFace) {
        checks << guideCheck(
            PassportCheckId::position, centred && inside ? PassportIssue::none : PassportIssue::offCentre);
        if (framing.eyeY) {
            const double eye = cropFractionY(framing, *framing.eyeY);
            // A little wider than the 30 % to 50 % that adjustLimits aims for, so an eye line held
            // in that band passes here.
            checks << guideCheck(PassportCheckId::eyeLine,
                eye >= 0.27 && eye <= 0.53 ? PassportIssue::none : PassportIssue::outsideRange);
        }
    }
    for (const PassportCheckId id : {PassportCheckId::face, PassportCheckId::onePerson}) {
        checks << checkOf(photo, id).value_or(guideCheck(id, PassportIssue::none));
    }
    // Only cut hair is carried over. The other framing issues describe the face's size and place
    // in the uncropped photo, which the crop checks above judge anew.
    if (const std::optional<PassportCheck> framingCheck = checkOf(photo, PassportCheckId::framing);
        framingCheck && framingCheck->issue == PassportIssue::hairCut) {
        checks << *framingCheck;
    }
    for (const PassportCheckId id : {PassportCheckId::tilt, PassportCheckId::eyes, PassportCheckId::expression,
             PassportCheckId::light, PassportCheckId::sharp}) {
        if (const std::optional<PassportCheck> check = checkOf(photo, id)) {
            checks << *check;
        }
    }
    return checks;
}

PassportFraming PassportGuide::frame(const PortraitAnalysis& analysis, const PassportPreset& preset, double zoom)
{
    // The head shares go in as target, maximum, minimum. All are doubles, so a swap would still
    // compile. A 35 × 45 mm preset with a head of 32 to 36 mm passes about 0.756, 0.8 and 0.711.
    return framePassportPhoto(analysis, preset.widthMm / preset.heightMm, preset.headTargetFraction(),
        preset.headMaxFraction(), preset.headMinFraction(), zoom);
}

AdjustLimits PassportGuide::adjustLimits(const PortraitAnalysis& analysis, const PassportPreset& preset, double zoom)
{
    // Zoom limits are relative to the automatic framing, so they are measured at zoom 1 whatever
    // zoom was passed in.
    const PassportFraming atOne = frame(analysis, preset, 1);
    if (!atOne.fromFace || !atOne.headHeight || atOne.height <= 0) {
        return AdjustLimits::fallback();
    }
    const double share = *atOne.headHeight / atOne.height;
    AdjustLimits limits;
    // Assumes that the head's share grows in step with the zoom. A head framed at 34 mm with
    // limits of 32 and 36 mm gives about 0.94 to 1.06.
    limits.minZoom = std::max(preset.headMinFraction() / share, 0.5);
    // The outer max keeps maxZoom from falling below minZoom, which std::clamp requires. A share
    // of 0.3 with limits of 0.711 and 0.8 gives a minimum of 2.37, so the cap of 2 is lifted to
    // 2.37.
    limits.maxZoom = std::max(std::min(preset.headMaxFraction() / share, 2.0), limits.minZoom);

    // The shares of crown, chin and eyes change with the zoom, so the nudge limits are taken from
    // the framing at the clamped zoom.
    const PassportFraming framing = frame(analysis, preset, std::clamp(zoom, limits.minZoom, limits.maxZoom));
    const double crown = cropFractionY(framing, framing.crownY.value_or(framing.top));
    const double chin = cropFractionY(framing, framing.chinY.value_or(framing.top + framing.height));
    const double centre = framing.faceCentreX ? cropFractionX(framing, *framing.faceCentreX) : 0.5;
    // Keep the crown at least 1 % below the top and the chin 1 % above the
    // bottom, and, where it fits, the eye line between 30 % and 50 %.
    double low = 0.01 - crown;
    double high = 0.99 - chin;
    // A positive nudge moves the head down. With the crown at 0.10 and the chin at 0.85 the range
    // is -0.09 to 0.14; an eye line at 0.45 narrows it to -0.09 to 0.05. If the eye band does not
    // overlap the range, crown and chin alone decide.
    if (framing.eyeY) {
        const double eye = cropFractionY(framing, *framing.eyeY);
        const double eyeLow = std::max(0.3 - eye, low);
        const double eyeHigh = std::min(0.5 - eye, high);
        if (eyeLow <= eyeHigh) {
            low = eyeLow;
            high = eyeHigh;
        }
    }
    // Happens when crown to chin takes more than 98 % of the crop. Both limits then meet in the
    // middle, which fixes the vertical nudge and keeps the range valid for std::clamp.
    if (high < low) {
        low = high = (low + high) / 2;
    }
    // Lets the face's centre move between 44 % and 56 % of the width, inside the 42 % to 58 % that
    // finalChecks accepts.
    limits.minNudgeX = 0.44 - centre;
    limits.maxNudgeX = 0.56 - centre;
    limits.minNudgeY = low;
    limits.maxNudgeY = high;
    return limits;
}

PassportAdjust PassportGuide::constrainAdjust(
    const PassportAdjust& adjust, const PortraitAnalysis& analysis, const PassportPreset& preset)
{
    // The zoom limits do not depend on the zoom passed in, so an extreme value is harmless here: 3
    // with a maximum of 1.06 becomes 1.06.
    const AdjustLimits first = adjustLimits(analysis, preset, adjust.zoom);
    const double zoom = std::clamp(adjust.zoom, first.minZoom, first.maxZoom);
    const AdjustLimits limits = adjustLimits(analysis, preset, zoom);
    return {zoom, std::clamp(adjust.nudgeX, limits.minNudgeX, limits.maxNudgeX),
        std::clamp(adjust.nudgeY, limits.minNudgeY, limits.maxNudgeY)};
}

} // namespace orvel
