#pragma once
// The passport guide: the checks that judge a portrait and a finished
// passport photo, and how far the user may zoom and move the crop so that
// the head stays within a preset's limits. Pure computation on the image
// engine's analysis, quality and framing records (passport_photo.h); no
// state, safe on any thread.
#include "services/image/passport_photo.h"
#include "services/image/portrait_analysis.h"
#include "services/passport/passport_preset.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

enum class PassportCheckId {
    size,
    headSize,
    background,
    position,
    eyeLine,
    face,
    onePerson,
    framing,
    tilt,
    eyes,
    light,
    expression,
    sharp,
    outline,
};
QString toString(PassportCheckId id);

// none means the check passed.
enum class PassportIssue {
    none,
    detectorUnavailable,
    noFace,
    manyFaces,
    tooFar,
    tooClose,
    offCentre,
    hairCut,
    tooDark,
    tooBright,
    uneven,
    glare,
    smiling,
    unmeasured,
    outsideRange,
    lowResolution,
    original,
    failed,
    poorOutline,
    otherColour,
};
QString toString(PassportIssue issue);

struct PassportCheck {
    PassportCheckId id = PassportCheckId::face;
    PassportIssue issue = PassportIssue::none;
    // The measured head height in mm, on the headSize check.
    std::optional<double> value;
    // The number of faces found, on the onePerson check.
    std::optional<int> count;

    bool ok() const { return issue == PassportIssue::none; }
    bool operator==(const PassportCheck&) const = default;
};

// The user's framing: zoom relative to the automatic framing (1 = as framed)
// and a move of the photo inside the frame, as shares of its width and height.
struct PassportAdjust {
    double zoom = 1;
    double nudgeX = 0;
    double nudgeY = 0;

    PassportAdjust copyWith(std::optional<double> zoom = std::nullopt, std::optional<double> nudgeX = std::nullopt,
        std::optional<double> nudgeY = std::nullopt) const
    {
        return {zoom.value_or(this->zoom), nudgeX.value_or(this->nudgeX), nudgeY.value_or(this->nudgeY)};
    }
    bool operator==(const PassportAdjust&) const = default;
};

struct AdjustLimits {
    double minZoom = 0.7;
    double maxZoom = 1.4;
    double minNudgeX = -0.2;
    double maxNudgeX = 0.2;
    double minNudgeY = -0.2;
    double maxNudgeY = 0.2;

    // The limits when no head could be measured.
    static AdjustLimits fallback() { return {}; }
    bool operator==(const AdjustLimits&) const = default;
};

class PassportGuide {
public:
    // What can be judged from the photo alone, in the guide's order.
    static QList<PassportCheck> photoChecks(
        const PortraitAnalysis& analysis, const std::optional<PhotoQuality>& quality);

    // The verdict on the finished photo. fullScale: from the analysed image's
    // pixels to the full-resolution photo's.
    static QList<PassportCheck> finalChecks(const PortraitAnalysis& analysis, PassportBackground background,
        const PassportFraming& framing, const PassportPreset& preset, const std::optional<PhotoQuality>& quality,
        double fullScale);

    // The engine's framing for the preset at zoom, with no nudge.
    static PassportFraming frame(const PortraitAnalysis& analysis, const PassportPreset& preset, double zoom);

    static AdjustLimits adjustLimits(const PortraitAnalysis& analysis, const PassportPreset& preset, double zoom);

    // adjust clamped into the limits: the zoom first, then the nudges within
    // the limits at the clamped zoom.
    static PassportAdjust constrainAdjust(
        const PassportAdjust& adjust, const PortraitAnalysis& analysis, const PassportPreset& preset);
};

} // namespace orvel
