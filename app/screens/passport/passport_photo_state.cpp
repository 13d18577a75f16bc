/*
 * Holds the wizard's decisions as plain values and turns them into framing, checks and compose
 * requests. applyLoaded brings in the analysis the rest depends on: without one, framing and the
 * check lists are empty and setAdjust refuses. The crop is not stored, since framing() works it
 * out anew from analysis, preset and adjust, so a change to any of them shows in the next
 * params(). The setters leave the made files alone, so a caller that edits something has to call
 * clearResults itself.
 */
#include "screens/passport/passport_photo_state.h"

#include <cmath>

namespace orvel {

PassportPhotoState::PassportPhotoState(PassportPreset preset) : _preset(std::move(preset))
{
    _background = _preset.background;
}

std::optional<PassportFraming> PassportPhotoState::framing() const
{
    if (!_analysis) {
        return std::nullopt;
    }
    return framePassportPhoto(*_analysis, _preset.widthMm / _preset.heightMm, _preset.headTargetFraction(),
                              _preset.headMaxFraction(), _preset.headMinFraction(), _adjust.zoom, _adjust.nudgeX,
                              _adjust.nudgeY);
}

QList<PassportCheck> PassportPhotoState::photoChecks() const
{
    if (!_analysis) {
        return {};
    }
    return PassportGuide::photoChecks(*_analysis, _quality);
}

QList<PassportCheck> PassportPhotoState::finalChecks() const
{
    if (!_analysis) {
        return {};
    }
    // framing() is empty only without an analysis, which the check above has ruled out, so it can
    // be dereferenced.
    return PassportGuide::finalChecks(*_analysis, _background, *framing(), _preset, _quality, _fullScale);
}

AdjustLimits PassportPhotoState::limits() const
{
    if (!_analysis) {
        return AdjustLimits::fallback();
    }
    return PassportGuide::adjustLimits(*_analysis, _preset, _adjust.zoom);
}

bool PassportPhotoState::restorePreset(const std::optional<PassportPreset>& remembered)
{
    // The adjust needs no reset here: setAdjust refuses changes while there is no analysis, so it
    // still has its defaults.
    if (!remembered || _presetChosen || _analysis || *remembered == _preset) {
        return false;
    }
    _preset = *remembered;
    _background = remembered->background;
    return true;
}

void PassportPhotoState::choosePreset(const PassportPreset& preset)
{
    _presetChosen = true;
    _preset = preset;
    _background = preset.background;
    _adjust = PassportAdjust();
}

void PassportPhotoState::applyLoaded(PassportLoaded loaded)
{
    _work = loaded.work;
    _full = loaded.full;
    _fullScale = loaded.fullScale;
    _analysis = std::move(loaded.analysis);
    _quality = loaded.quality;
    _adjust = PassportAdjust();
    _summaryMode = _analysis->hasOneFace() && _analysis->mask.has_value();
    _step = _summaryMode ? PassportStep::save : PassportStep::capture;
    // A new photo can also lower the furthest step: without a summary it falls back to capture,
    // even if save was reached before.
    _reached = _step;
}

void PassportPhotoState::goTo(PassportStep step)
{
    if (isAfter(step, _reached)) {
        _reached = step;
    }
    _step = step;
    _summaryMode = false;
}

std::optional<PassportStep> PassportPhotoState::previousStep() const
{
    if (_step == PassportStep::capture) {
        return std::nullopt;
    }
    // Counts on the steps having consecutive values in wizard order; the check above stops it
    // before the first.
    return PassportStep(int(_step) - 1);
}

std::optional<PassportStep> PassportPhotoState::nextStep() const
{
    if (_step == PassportStep::save) {
        return std::nullopt;
    }
    return PassportStep(int(_step) + 1);
}

bool PassportPhotoState::setAdjust(const PassportAdjust& adjust)
{
    if (!_analysis) {
        return false;
    }
    _adjust = PassportGuide::constrainAdjust(adjust, *_analysis, _preset);
    return true;
}

void PassportPhotoState::resetTone()
{
    _brightness = 1;
    _contrast = 1;
    _saturation = 1;
    _edgeSoftness = 1;
    _haloTrim = 0;
}

void PassportPhotoState::scaleStart(QPointF focal)
{
    _gestureAdjust = _adjust;
    _gestureFocal = focal;
}

std::optional<PassportAdjust> PassportPhotoState::scaledAdjust(double scale, QPointF focal, QSizeF size) const
{
    if (size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    // Scale and travel count from the gesture's start, not from the last update, so clamping
    // between updates does not add up. A focal point going from x 100 to 150 in a view 400 wide
    // moves nudgeX by 0.125. The result is unconstrained until it goes through setAdjust.
    PassportAdjust next;
    next.zoom = _gestureAdjust.zoom * scale;
    next.nudgeX = _gestureAdjust.nudgeX + (focal.x() - _gestureFocal.x()) / size.width();
    next.nudgeY = _gestureAdjust.nudgeY + (focal.y() - _gestureFocal.y()) / size.height();
    return next;
}

bool PassportPhotoState::clearResults()
{
    const bool had = _photo.has_value();
    _photo.reset();
    _digital.reset();
    _sheets.clear();
    return had;
}

void PassportPhotoState::setMade(QString photo, std::optional<QString> digital)
{
    _photo = std::move(photo);
    _digital = std::move(digital);
    _sheets.clear();
}

bool PassportPhotoState::wantsPreview(bool haveCropImage) const
{
    if (!_analysis || !_work) {
        return false;
    }
    return !((_step == PassportStep::capture || _step == PassportStep::crop) && haveCropImage);
}

QSize PassportPhotoState::previewSize(int height) const
{
    // At height 440 a 35 x 45 mm preset gives 440 * 35 / 45 = 342.2, so a width of 342.
    return {int(std::lround(height * _preset.widthMm / _preset.heightMm)), height};
}

PassportComposeMessage PassportPhotoState::params(int outWidth, int outHeight, bool full, bool keepBackground) const
{
    PassportComposeMessage m;
    m.background = keepBackground ? std::nullopt : passportBackgroundRgb(_background);
    m.brightness = _brightness;
    m.contrast = _contrast;
    m.saturation = _saturation;
    m.edgeSoftness = _edgeSoftness;
    m.haloTrim = _haloTrim;
    const PassportFraming f = framing().value_or(PassportFraming());
    // The framing is measured on the working copy, so it has to be scaled before it fits the full
    // copy.
    m.framing = full ? f.scaled(_fullScale) : f;
    m.input = full ? _full.value_or(_work.value_or(QString())) : _work.value_or(QString());
    m.mask = _analysis ? _analysis->mask : std::nullopt;
    m.outWidth = outWidth;
    m.outHeight = outHeight;
    return m;
}

} // namespace orvel
