/*
 * Holds the target format and quality and turns them, with the picked files, into one conversion
 * job. Picks in the FormatPicker come back through setFormat and setQuality, which change the
 * fields inside edited; refreshOptions then hands the fields to the picker, so the screen stays
 * the one owner of both values.
 */
#include "screens/image/image_converter_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/image/format_picker.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "ui/kit/option_group.h"

namespace orvel {

ImageConverterScreen::ImageConverterScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::imageConverter, Picking::replace, input, parent)
{
}

ImageToolState::SlotTexts ImageConverterScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgChooseImages(), l10n.imgConvertHint(), KitIcon::image};
}

QString ImageConverterScreen::actionLabel(const AppLocalizations& l10n) const
{
    return l10n.imgConvert(int(files().size()));
}

void ImageConverterScreen::setFormat(const QString& format)
{
    edited([this, &format] { _format = format; });
}

void ImageConverterScreen::setQuality(int quality)
{
    edited([this, quality] { _quality = quality; });
}

QList<QWidget*> ImageConverterScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    _picker = new FormatPicker(
        _format, _quality, [this](QString format) { setFormat(format); }, [this](int quality) { setQuality(quality); },
        this);
    return {new OptionGroup(l10n.imgConvertTo(), QString(), {_picker})};
}

void ImageConverterScreen::refreshOptions()
{
    // The QPointer is null before buildOptions has run and again once the picker is destroyed.
    if (_picker) {
        _picker->setValues(_format, _quality);
    }
}

void ImageConverterScreen::run()
{
    ConvertImagesRequest request;
    request.inputs = files();
    request.format = _format;
    request.quality = _quality;
    ImageService* images = services().images();
    // The request is captured by value, so a later change of files, format or quality does not
    // reach a job that has already been set up.
    const Operation operation = [images, request](JobContext context) {
        return runConvertImages(images, request, std::move(context));
    };
    unawaited(runTool(operation, QStringLiteral("converted-images")), QStringLiteral("ImageConverterScreen.run"));
}

} // namespace orvel
