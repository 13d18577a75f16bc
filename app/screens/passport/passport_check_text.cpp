/*
 * Turns the result of one guide check into the sentence the wizard shows. The check's id picks a
 * group of sentences and its issue picks one within the group, so the same issue can read
 * differently under two ids. Nothing is stored here: the text depends on the arguments alone, and
 * the chosen colour and the preset matter to only some of the checks.
 */
#include "screens/passport/passport_check_text.h"

#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"

namespace orvel {

QString passportCheckText(const AppLocalizations& l10n, const PassportCheck& check, PassportBackground chosen,
                          const PassportPreset& preset)
{
    const PassportIssue issue = check.issue;
    const bool ok = issue == PassportIssue::none;
    // A missing value is formatted as 0, so this can run for every check. Only the head size
    // sentences use the result, and the unmeasured one leaves it out.
    const QString measured = passportMillimetres(check.value.value_or(0));
    switch (check.id) {
    case PassportCheckId::size:
        // The pixel figures are the preset's print size, not a measurement of the photo: a preset
        // of 600 by 600 reads "600 × 600".
        return ok ? l10n.imgPassportSizeOk(preset.sizeLabel(), QStringLiteral("%1 × %2")
                                                                   .arg(preset.printWidthPx())
                                                                   .arg(preset.printHeightPx()))
                  : l10n.imgPassportSizeSoft(preset.sizeLabel());
    case PassportCheckId::headSize:
        if (ok) {
            return l10n.imgPassportHeadWithin(measured, preset.headLabel());
        }
        return issue == PassportIssue::unmeasured ? l10n.imgPassportHeadUnknown(preset.headLabel())
                                                  : l10n.imgPassportHeadOutside(measured, preset.headLabel());
    case PassportCheckId::background:
        switch (issue) {
        case PassportIssue::otherColour:
            // The chosen colour comes first and the preset's own colour last. Both labels are
            // lower-cased by the rules of the catalogue's locale before they go into the sentence.
            return l10n.imgPassportBgMismatch(
                l10n::lowerCaseIn(l10n.localeCode(), passportBackgroundLabel(chosen, l10n)), preset.displayName(l10n),
                l10n::lowerCaseIn(l10n.localeCode(), passportBackgroundLabel(preset.background, l10n)));
        case PassportIssue::poorOutline: return l10n.imgPassportMaskPoor();
        case PassportIssue::failed: return l10n.imgPassportBgFailed();
        case PassportIssue::original: return l10n.imgPassportBgKept();
        // Covers none and every issue not listed above, so a new background issue reads as a
        // replaced background until it gets its own case.
        default:
            return l10n.imgPassportBgReplaced(
                l10n::lowerCaseIn(l10n.localeCode(), passportBackgroundLabel(chosen, l10n)));
        }
    case PassportCheckId::position: return ok ? l10n.imgPassportPosOk() : l10n.imgPassportPosOff();
    case PassportCheckId::eyeLine: return ok ? l10n.imgPassportEyeLineOk() : l10n.imgPassportEyeLineOff();
    case PassportCheckId::face:
        if (ok) {
            return l10n.imgPassportFaceFound();
        }
        return issue == PassportIssue::detectorUnavailable ? l10n.imgPassportNoDetection() : l10n.imgPassportNoFace();
    case PassportCheckId::onePerson:
        switch (issue) {
        case PassportIssue::none: return l10n.imgPassportOnePerson();
        case PassportIssue::detectorUnavailable: return l10n.imgPassportCheckEye();
        // Without a count the sentence says 2, the smallest number that is more than one.
        case PassportIssue::manyFaces: return l10n.imgPassportManyFaces(check.count.value_or(2));
        default: return l10n.imgPassportNeedsOne();
        }
    case PassportCheckId::framing:
        switch (issue) {
        case PassportIssue::tooFar: return l10n.imgPassportFarTip();
        case PassportIssue::tooClose: return l10n.imgPassportCloseTip();
        case PassportIssue::offCentre: return l10n.imgPassportOffCentreTip();
        case PassportIssue::hairCut: return l10n.imgPassportHairCutTip();
        default: return l10n.imgPassportFramingOk();
        }
    case PassportCheckId::tilt: return ok ? l10n.imgPassportTiltOk() : l10n.imgPassportTiltTip();
    case PassportCheckId::eyes: return ok ? l10n.imgPassportEyesOk() : l10n.imgPassportEyesTip();
    case PassportCheckId::light:
        switch (issue) {
        case PassportIssue::tooDark: return l10n.imgPassportLightDark();
        case PassportIssue::tooBright: return l10n.imgPassportLightBright();
        case PassportIssue::uneven: return l10n.imgPassportLightUneven();
        case PassportIssue::glare: return l10n.imgPassportLightGlare();
        default: return l10n.imgPassportLightOk();
        }
    case PassportCheckId::expression: return ok ? l10n.imgPassportExpressionOk() : l10n.imgPassportExpressionTip();
    case PassportCheckId::sharp: return ok ? l10n.imgPassportSharpOk() : l10n.imgPassportSharpTip();
    case PassportCheckId::outline: return ok ? l10n.imgPassportOutlineOk() : l10n.imgPassportMaskPoor();
    }
    // Reached only when the id matches no case. An id added to the enum needs a branch above, or
    // its row gets an empty sentence.
    return {};
}

} // namespace orvel
