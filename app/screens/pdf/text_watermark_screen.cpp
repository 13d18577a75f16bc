/*
 * Builds the options of the text watermark tool and turns them into one request for the PDF
 * service. The controls write their values into fields of the screen, and edited() is told of each
 * change made through them. When a run begins the base class drives the rest: validate() tests the
 * text, capture() copies it, and operation() packs the copy with the other fields into a job. The
 * field values outlive the controls, so options built again start from the last values.
 */
#include "screens/pdf/text_watermark_screen.h"

#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/corner_picker.h"
#include "screens/pdf/labeled_field.h"
#include "screens/pdf/slider_values.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/segment_track.h"

#include <QLineEdit>

namespace orvel {

TextWatermarkScreen::TextWatermarkScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::textWatermark, &AppLocalizations::pdfWatermarkAdd, input, parent),
      _watermarkText(QStringLiteral("CONFIDENTIAL"))
{
    setObjectName(QStringLiteral("TextWatermarkScreen"));
}

QList<QWidget*> TextWatermarkScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    auto* text = new LabeledField(l10n.pdfWatermarkTextLabel(), _watermarkText);
    _text = text->field();
    // Kept by the screen, so that a field made again shows it.
    connect(_text, &QLineEdit::textChanged, this, [this](const QString& value) { _watermarkText = value; });
    // Separate from textChanged above: Qt sends textEdited for the user's typing but not for
    // setText(), so text set by code is stored without counting as an edit.
    connect(_text, &QLineEdit::textEdited, this, [this] { edited(); });

    _styleChoice = new ChoiceSegments(_tiled, {{false, l10n.pdfWatermarkSingle()}, {true, l10n.pdfWatermarkRepeat()}},
                                      [this](QVariant value) {
                                          // The value is stored before the two controls are
                                          // brought in line with it. A repeated text has no corner
                                          // to choose, so the picker is hidden; _corner keeps its
                                          // value and shows again when the single style is chosen.
                                          edited([&] { _tiled = value.toBool(); });
                                          _styleChoice->setSelected(_tiled);
                                          _cornerPicker->setVisible(!_tiled);
                                      });
    _opacitySlider = new LabeledSlider(l10n.pdfWatermarkOpacity(), _opacity, 0.05, 1, sliderValues::continuous,
                                       [this](double v) { edited([&] { _opacity = v; }); }, sliderValues::percent);
    _sizeSlider = new LabeledSlider(l10n.pdfWatermarkSize(), _fontSize, 12, 96, sliderValues::continuous,
                                    [this](double v) { edited([&] { _fontSize = v; }); }, sliderValues::points(this));
    _angleSlider = new LabeledSlider(l10n.pdfWatermarkAngle(), _rotation, -90, 90, 36,
                                     [this](double v) { edited([&] { _rotation = v; }); }, sliderValues::degrees);
    _cornerPicker = new CornerPicker(_corner, [this](sheaf::PdfCorner c) { edited([&] { _corner = c; }); }, this);
    _cornerPicker->setVisible(!_tiled);
    return {new OptionGroup(l10n.pdfWatermarkText(), {}, {text}),
            new OptionGroup(l10n.pdfWatermarkStyle(), {},
                            {_styleChoice, _opacitySlider, _sizeSlider, _angleSlider, _cornerPicker})};
}

// Returns the message to show, or nothing when the run may go on. Spaces alone count as no text,
// and so does a field that has not been built yet.
std::optional<QString> TextWatermarkScreen::validate() const
{
    if (!_text || _text->text().trimmed().isEmpty()) {
        return texts().pdfWatermarkEnterText();
    }
    return std::nullopt;
}

void TextWatermarkScreen::capture()
{
    // As typed: the service trims it.
    _capturedText = _text ? _text->text() : QString();
}

SinglePdfToolState::Operation TextWatermarkScreen::operation(QString file, InputPasswords passwords)
{
    // The request is filled here and copied into the returned function, so moving a slider after
    // this call does not alter a job already made. The job holds the service by plain pointer and
    // nothing of the screen.
    TextWatermarkRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.text = _capturedText;
    request.corner = _corner;
    request.tiled = _tiled;
    request.fontSize = _fontSize;
    request.opacity = _opacity;
    request.rotation = _rotation;
    PdfService* service = pdf();
    return [service, request](JobContext context) { return runTextWatermark(service, request, std::move(context)); };
}

} // namespace orvel
