/*
 * Gathers a logo file, corner, width, opacity and margin from the option controls and turns them
 * into one watermark job. buildOptions() creates the controls from the current members, and their
 * callbacks write back through edited(). validate() asks for a logo, and operation() copies the
 * members into the request the job carries. showLogo() brings the button and the preview in line
 * with _logo, so it has to run after each change of the file.
 */
#include "screens/pdf/logo_watermark_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/corner_picker.h"
#include "screens/pdf/slider_values.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/plain_label.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace orvel {

LogoWatermarkScreen::LogoWatermarkScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::imageWatermark, &AppLocalizations::pdfLogoAction, input, parent)
{
    setObjectName(QStringLiteral("LogoWatermarkScreen"));
}

QList<QWidget*> LogoWatermarkScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    _preview = new PlainLabel;
    _preview->setObjectName(QStringLiteral("logoPreview"));
    _preview->setFixedHeight(120);
    _preview->setAlignment(Qt::AlignCenter);
    _imageButton = new IconLabelButton(QString());
    _imageButton->setObjectName(QStringLiteral("logoImageButton"));
    connect(_imageButton, &QPushButton::clicked, this,
            [this] { unawaited(pickLogo(), QStringLiteral("LogoWatermarkScreen.pickLogo")); });
    // Runs only after both widgets exist, since it writes to the preview as well as the button; a
    // logo set earlier appears here.
    showLogo();

    _cornerPicker = new CornerPicker(_corner, [this](sheaf::PdfCorner c) { edited([&] { _corner = c; }); }, this);
    // The slider's label callback keeps its own share of the catalogue, so the texts stay alive
    // for as long as it can be called.
    const std::shared_ptr<const AppLocalizations> catalogue = catalogueOf(this);
    // The width is a fraction of the page width. The label rounds it to a whole percentage, so
    // 0.22 is shown as 22.
    _sizeSlider = new LabeledSlider(
        l10n.pdfWatermarkSize(), _width, 0.08, 0.6, sliderValues::continuous,
        [this](double v) { edited([&] { _width = v; }); },
        [catalogue](double v) -> std::optional<QString> { return catalogue->pdfLogoSizeValue(int(std::lround(v * 100))); });
    _opacitySlider = new LabeledSlider(l10n.pdfWatermarkOpacity(), _opacity, 0.05, 1, sliderValues::continuous,
                                       [this](double v) { edited([&] { _opacity = v; }); }, sliderValues::percent);
    _marginSlider = new LabeledSlider(l10n.pdfLogoMargin(), _margin, 0, 72, sliderValues::continuous,
                                      [this](double v) { edited([&] { _margin = v; }); }, sliderValues::points(this));
    return {new OptionGroup(l10n.pdfLogoTitle(), l10n.pdfLogoHint(), {_preview, _imageButton}),
            new OptionGroup(l10n.pdfLogoPlacement(), {}, {_cornerPicker, _sizeSlider, _opacitySlider, _marginSlider})};
}

void LogoWatermarkScreen::showLogo()
{
    // setLogo() may come before buildOptions(); the file is then kept in _logo without touching
    // widgets that are still null.
    if (!_imageButton) {
        return;
    }
    const AppLocalizations& l10n = texts();
    _imageButton->setText(kit::asWritten(_logo ? l10n.pdfLogoChangeImage() : l10n.pdfLogoChooseImage()));
    _imageButton->setIcon(flowIcon(KitIcon::image, kit::roles(this).body));
    _preview->setVisible(_logo.has_value());
    if (!_logo) {
        _preview->clear();
        return;
    }
    // Decoded small: the preview never needs more than its own height.
    const double ratio = devicePixelRatioF();
    // 96 logical pixels fit inside the label's fixed height of 120. At a device ratio of 2 the
    // picture is decoded 192 pixels high, so it stays sharp.
    const int height = int(std::lround(96 * ratio));
    QImage logo = readPicture(*_logo, PictureRequest::atMostHigh(height));
    if (!logo.isNull() && logo.height() < height) {
        logo = logo.scaledToHeight(height, Qt::SmoothTransformation); // a small logo is shown as large
    }
    QPixmap pixmap = QPixmap::fromImage(logo);
    // Marks the pixels as device pixels; without this a ratio of 2 would show the logo at twice
    // its intended size.
    pixmap.setDevicePixelRatio(ratio);
    _preview->setPixmap(pixmap);
}

void LogoWatermarkScreen::setLogo(QString file)
{
    edited([&] { _logo = file; });
    showLogo();
}

QCoro::Task<void> LogoWatermarkScreen::pickLogo()
{
    // The screen can be destroyed while the picker is open, so the result is used only if this
    // pointer is still set. An empty result leaves the current logo in place.
    QPointer<LogoWatermarkScreen> self(this);
    PickerService* picker = AppScope::of(this).picker();
    QCoro::Task<std::optional<QString>> picking = picker->image();
    const std::optional<QString> picked = co_await std::move(picking);
    if (picked && self) {
        self->setLogo(*picked);
    }
}

void LogoWatermarkScreen::changeEvent(QEvent* event)
{
    SinglePdfToolState::changeEvent(event);
    // The button's icon is drawn in the theme's ink.
    if (event->type() == QEvent::PaletteChange && _imageButton && isVisible()) {
        // flowIcon() was given a fixed colour when the icon was made, so a new palette needs a new
        // icon.
        _imageButton->setIcon(flowIcon(KitIcon::image, kit::roles(this).body));
    }
}

std::optional<QString> LogoWatermarkScreen::validate() const
{
    if (!_logo) {
        return texts().pdfLogoChooseFirst();
    }
    return std::nullopt;
}

SinglePdfToolState::Operation LogoWatermarkScreen::operation(QString file, InputPasswords passwords)
{
    LogoWatermarkRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.logo = _logo.value_or(QString());
    request.corner = _corner;
    request.margin = _margin;
    request.opacity = _opacity;
    request.width = _width;
    PdfService* service = pdf();
    // The job captures the service and a copy of the request, not the screen: later edits don't
    // reach a job already made, and running it touches no widget.
    return [service, request](JobContext context) { return runLogoWatermark(service, request, std::move(context)); };
}

} // namespace orvel
