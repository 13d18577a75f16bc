#pragma once
// PassportPhotoState holds what the passport wizard edits and decides,
// without a widget: the country preset and whether the user chose it, the
// step and the furthest one reached, the loaded photo's copies and analysis,
// the crop adjust (always within the guide's limits), the background and the
// tone, and the files made from it. It answers what the checks say, which
// step "Back" leads to, whether a preview is wanted, and what the image
// engine is asked to compose. PassportPhotoScreen builds its steps from it
// and runs the loads, previews and exports. Main thread only.
#include "services/image/passport_photo.h"
#include "services/image/portrait_analysis.h"
#include "services/passport/passport_guide.h"
#include "services/passport/passport_photo_requests.h"
#include "services/passport/passport_preset.h"
#include "services/passport/passport_wizard.h"

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class PassportPhotoState {
public:
    explicit PassportPhotoState(PassportPreset preset);

    const PassportPreset& preset() const { return _preset; }
    bool presetChosen() const { return _presetChosen; }
    PassportBackground background() const { return _background; }
    PassportStep step() const { return _step; }
    PassportStep reached() const { return _reached; }
    bool summaryMode() const { return _summaryMode; }
    const std::optional<QString>& workingCopy() const { return _work; }
    const std::optional<QString>& fullCopy() const { return _full; }
    double fullScale() const { return _fullScale; }
    const std::optional<PortraitAnalysis>& analysis() const { return _analysis; }
    const std::optional<PhotoQuality>& quality() const { return _quality; }
    const PassportAdjust& adjust() const { return _adjust; }
    double brightness() const { return _brightness; }
    double contrast() const { return _contrast; }
    double saturation() const { return _saturation; }
    double edgeSoftness() const { return _edgeSoftness; }
    double haloTrim() const { return _haloTrim; }
    const std::optional<QString>& photo() const { return _photo; }
    const std::optional<QString>& digital() const { return _digital; }
    const QStringList& sheets() const { return _sheets; }

    std::optional<PassportFraming> framing() const;
    QList<PassportCheck> photoChecks() const;
    QList<PassportCheck> finalChecks() const;
    // The slider bounds of the crop step at the current zoom.
    AdjustLimits limits() const;

    // The remembered preset replaces the first one only while the user has
    // chosen none and no photo is loaded; true when it did.
    bool restorePreset(const std::optional<PassportPreset>& remembered);
    // A preset the user chose: kept, its background taken, the crop reset.
    void choosePreset(const PassportPreset& preset);
    // The user chose: a remembered preset no longer replaces the current one,
    // even when the choice itself could not be applied.
    void markPresetChosen() { _presetChosen = true; }
    // Takes a loaded photo: the crop resets, and a photo with one face and a
    // person mask goes straight to the save step's summary.
    void applyLoaded(PassportLoaded loaded);

    // Goes to a step (further steps count as reached) and leaves the summary.
    void goTo(PassportStep step);
    // The step "Back" leads to; none on the capture step, which leaves.
    std::optional<PassportStep> previousStep() const;
    // The step the bottom bar's "Next" leads to; none on the save step.
    std::optional<PassportStep> nextStep() const;
    // The bottom bar shows once a photo is loaded, until the save step has made the photo.
    bool showsBottomBar() const { return _work && !(_step == PassportStep::save && _photo); }

    // Constrains the adjust to the guide's limits; false without a photo.
    bool setAdjust(const PassportAdjust& adjust);
    void setBackground(PassportBackground background) { _background = background; }
    void setBrightness(double value) { _brightness = value; }
    void setContrast(double value) { _contrast = value; }
    void setSaturation(double value) { _saturation = value; }
    void setEdgeSoftness(double value) { _edgeSoftness = value; }
    void setHaloTrim(double value) { _haloTrim = value; }
    void resetTone();
    // A pinch or drag on the crop: the adjust at its start, then the zoom
    // times scale and the nudge moved by the focal point's travel as a
    // fraction of the view's size.
    void scaleStart(QPointF focal);
    std::optional<PassportAdjust> scaledAdjust(double scale, QPointF focal, QSizeF size) const;

    // Drops the made files; true when there was a photo to drop.
    bool clearResults();
    void setMade(QString photo, std::optional<QString> digital);
    void addSheet(const QString& file) { _sheets << file; }

    // Whether a rendered preview is wanted: with a photo, and on the capture
    // and crop steps only while the decoded crop picture is missing.
    bool wantsPreview(bool haveCropImage) const;
    // The preview's size at height pixels, in the preset's proportions.
    QSize previewSize(int height) const;
    // What the image engine composes: the working copy, or the full copy
    // with the framing scaled to it; keepBackground leaves the photo's own.
    PassportComposeMessage params(int outWidth, int outHeight, bool full = false, bool keepBackground = false) const;

private:
    PassportPreset _preset;
    bool _presetChosen = false;
    PassportBackground _background = PassportBackground::white;
    PassportStep _step = PassportStep::capture;
    bool _summaryMode = false;
    PassportStep _reached = PassportStep::capture;
    std::optional<QString> _work;
    std::optional<QString> _full;
    double _fullScale = 1;
    std::optional<PortraitAnalysis> _analysis;
    std::optional<PhotoQuality> _quality;
    PassportAdjust _adjust;
    double _brightness = 1;
    double _contrast = 1;
    double _saturation = 1;
    double _edgeSoftness = 1;
    double _haloTrim = 0;
    PassportAdjust _gestureAdjust;
    QPointF _gestureFocal;
    std::optional<QString> _photo;
    std::optional<QString> _digital;
    QStringList _sheets;
};

} // namespace orvel
