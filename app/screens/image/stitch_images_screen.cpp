/*
 * Collects two or more images, a direction and a gap, and hands them to the stitch job. The
 * setters keep _vertical and _gap, refreshOptions passes the direction back to the control, and
 * run copies everything into a request, so later changes do not reach a running job.
 */
#include "screens/image/stitch_images_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/segment_track.h"

namespace orvel {

namespace {

constexpr double maxGap = 60;
// A continuous slider: tenths of a pixel.
constexpr int gapSteps = 600;

} // namespace

StitchImagesScreen::StitchImagesScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::stitchImages, Picking::append, input, parent)
{
}

int StitchImagesScreen::gapPixels(double gap)
{
    return int(roundHalfAway(gap));
}

ImageToolState::SlotTexts StitchImagesScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgChooseImages(), l10n.imgStitchHint(), KitIcon::image};
}

QString StitchImagesScreen::actionLabel(const AppLocalizations& l10n) const
{
    return l10n.imgStitch();
}

void StitchImagesScreen::setVertical(bool vertical)
{
    edited([this, vertical] { _vertical = vertical; });
}

void StitchImagesScreen::setGap(double gap)
{
    // Keeps the fraction; rounding waits until gapPixels, so the slider can move by 60 / 600 = 0.1
    // pixel.
    edited([this, gap] { _gap = std::clamp(gap, 0.0, maxGap); });
}

QList<QWidget*> StitchImagesScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    // The entry values are the booleans that setVertical gets back through the QVariant.
    const SegmentTrack::Entries entries{{true, l10n.imgStitchVertical()}, {false, l10n.imgStitchHorizontal()}};
    _layout = new ChoiceSegments(_vertical, entries, [this](QVariant value) { setVertical(value.toBool()); });
    _layout->setObjectName(QStringLiteral("stitchLayout"));
    _slider = new LabeledSlider(
        l10n.imgStitchGap(), _gap, 0, maxGap, gapSteps, [this](double value) { setGap(value); },
        [](double value) -> std::optional<QString> { return QString::number(gapPixels(value)) + QStringLiteral(" px"); });
    _slider->setObjectName(QStringLiteral("stitchGap"));
    return {new OptionGroup(l10n.imgStitchLayout(), QString(), {_layout, _slider})};
}

void StitchImagesScreen::refreshOptions()
{
    // Null until buildOptions has created the control.
    if (_layout) {
        _layout->setSelected(_vertical);
    }
}

void StitchImagesScreen::run()
{
    StitchImagesRequest request;
    request.inputs = files();
    request.gap = gapPixels(_gap);
    request.vertical = _vertical;
    ImageService* images = services().images();
    const Operation operation = [images, request](JobContext context) {
        return runStitchImages(images, request, std::move(context));
    };
    unawaited(runTool(operation), QStringLiteral("StitchImagesScreen.run"));
}

} // namespace orvel
