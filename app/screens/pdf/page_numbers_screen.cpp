/*
 * Collects the settings for page numbers (style, prefix, start number, first page, corner and
 * size) and turns them into a request for the PDF service. The choices are kept in members, so
 * that option widgets made again start from them. validate checks the typed numbers, capture turns
 * the texts into values, and operation packs them into a job; capture relies on validate having
 * passed.
 */
#include "screens/pdf/page_numbers_screen.h"

#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/corner_picker.h"
#include "screens/pdf/labeled_field.h"
#include "screens/pdf/slider_values.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/segment_track.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include <utility>

namespace orvel {

namespace {

// A field of digits only, with the number keyboard.
LabeledField* digitsField(const QString& label, const QString& text)
{
    auto* field = new LabeledField(label, text);
    AsciiDigitsFormatter::install(field->field());
    field->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

} // namespace

PageNumbersScreen::PageNumbersScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::pageNumbers, &AppLocalizations::pdfNumbersAction, input, parent)
{
    setObjectName(QStringLiteral("PageNumbersScreen"));
}

QList<QWidget*> PageNumbersScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    _styleChoice = new ChoiceSegments(int(_style),
                                      {{int(PageNumberStyle::plain), QStringLiteral("1")},
                                       {int(PageNumberStyle::pageOf), l10n.pdfNumbersSamplePageOf()},
                                       {int(PageNumberStyle::dashed), l10n.pdfNumbersSampleDashed()}},
                                      [this](QVariant value) {
                                          edited([&] { _style = PageNumberStyle(value.toInt()); });
                                          // The control is set from the stored style, so what it
                                          // shows is what the screen holds.
                                          _styleChoice->setSelected(int(_style));
                                      });
    auto* prefix = new LabeledField(l10n.pdfNumbersPrefix(), _prefixText);
    _prefix = prefix->field();
    auto* startAt = digitsField(l10n.pdfNumbersStartAt(), _startAtText);
    _startAt = startAt->field();
    auto* fromPage = digitsField(l10n.pdfNumbersFromPage(), _fromPageText);
    _fromPage = fromPage->field();
    // The screen keeps what the fields hold, so that fields made again show it.
    const std::pair<QLineEdit*, QString*> kept[] = {
        {_prefix, &_prefixText}, {_startAt, &_startAtText}, {_fromPage, &_fromPageText}};
    // Two signals for two purposes: textChanged also fires when code sets the text, so the kept
    // copy is always current, while textEdited fires only for the user's typing, so filling a
    // field by code does not count as an edit.
    for (const auto& [field, text] : kept) {
        connect(field, &QLineEdit::textChanged, this, [text](const QString& value) { *text = value; });
        connect(field, &QLineEdit::textEdited, this, [this] { edited(); });
    }
    // Return moves on to the next field, as the next-field action does.
    connect(_prefix, &QLineEdit::returnPressed, _startAt, [this] { _startAt->setFocus(); });
    connect(_startAt, &QLineEdit::returnPressed, _fromPage, [this] { _fromPage->setFocus(); });
    auto* numbers = new QWidget;
    auto* row = kit::row(numbers, {}, 12);
    row->addWidget(startAt, 1);
    row->addWidget(fromPage, 1);

    _cornerPicker = new CornerPicker(_corner, [this](sheaf::PdfCorner c) { edited([&] { _corner = c; }); }, this);
    _sizeSlider = new LabeledSlider(l10n.pdfWatermarkSize(), _fontSize, 8, 30, sliderValues::continuous,
                                    [this](double v) { edited([&] { _fontSize = v; }); }, sliderValues::points(this));
    return {new OptionGroup(l10n.pdfNumbersFormat(), {}, {_styleChoice, prefix, numbers}),
            new OptionGroup(l10n.pdfNumbersPosition(), {}, {_cornerPicker, _sizeSlider})};
}

// An empty return means there is no objection, which is also the answer before the fields exist.
std::optional<QString> PageNumbersScreen::validate() const
{
    if (!_startAt || !_fromPage) {
        return std::nullopt;
    }
    bool fromOk = false;
    const int from = _fromPage->text().toInt(&fromOk);
    // Pages are counted from 1 here, so 0 is refused. An empty field or a number too large for an
    // int fails the conversion and gives the same message.
    if (!fromOk || from < 1) {
        return texts().pdfNumbersFirstInvalid();
    }
    bool startOk = false;
    _startAt->text().toInt(&startOk);
    // Only the conversion is checked, so numbering may start at 0.
    if (!startOk) {
        return texts().pdfNumbersStartInvalid();
    }
    return std::nullopt;
}

void PageNumbersScreen::capture()
{
    _firstNumber = _startAt ? _startAt->text().toInt() : 1;
    // The user's page becomes an index from 0: page 3 gives 2. Without fields the defaults are
    // number 1 from the first page.
    _firstIndex = _fromPage ? _fromPage->text().toInt() - 1 : 0;
    _capturedPrefix = _prefix ? _prefix->text() : QString();
}

// Takes the texts as capture left them and reads the corner, size and style directly.
SinglePdfToolState::Operation PageNumbersScreen::operation(QString file, InputPasswords passwords)
{
    PageNumbersRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.corner = _corner;
    request.firstIndex = _firstIndex;
    request.firstNumber = _firstNumber;
    request.prefix = _capturedPrefix;
    request.fontSize = _fontSize;
    request.style = _style;
    PdfService* service = pdf();
    // The job holds its own copy of the request, so changes made on the screen later do not reach
    // it. The service is held by plain pointer and has to outlive the job.
    return [service, request](JobContext context) { return runPageNumbers(service, request, std::move(context)); };
}

} // namespace orvel
