/*
 * Cuts a PDF by a typed page count. The field writes its text to _pagesPerPart through edited;
 * validate and capture both read that text through pagesValue, and operation copies the captured
 * number into the request, so later typing does not reach a submitted job.
 */
#include "screens/pdf/split_pdf_screen.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/labeled_field.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/option_group.h"

#include <QLineEdit>

namespace orvel {

SplitPdfScreen::SplitPdfScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::splitPdf, &AppLocalizations::modelToolSplitPdfTitle, input, parent)
{
}

int SplitPdfScreen::pagesValue(const QString& text)
{
    // Empty text, text that is no number and a number too large for int all give 0, which validate
    // refuses just as it refuses a typed 0.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

QList<QWidget*> SplitPdfScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    auto* pages = new LabeledField(l10n.pdfSplitPagesLabel(), _pagesPerPart, l10n.pdfSplitPerFile());
    _field = pages->field();
    AsciiDigitsFormatter::install(_field);
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text equal to the kept value is no edit and must not drop a shown result.
        if (text != _pagesPerPart) {
            edited([this, text] { _pagesPerPart = text; });
        }
    });
    return {new OptionGroup(l10n.pdfSplitPagesPerPart(), l10n.pdfSplitPagesPerPartHint(),
                            {pages})};
}

std::optional<QString> SplitPdfScreen::validate() const
{
    if (pagesValue(_pagesPerPart) <= 0) {
        return texts().pdfSplitInvalid();
    }
    return std::nullopt;
}

void SplitPdfScreen::capture()
{
    _capturedPages = pagesValue(_pagesPerPart);
}

SinglePdfToolState::Operation SplitPdfScreen::operation(QString file, InputPasswords passwords)
{
    SplitPdfRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.pagesPerPart = _capturedPages;
    // Fetched now so that the lambda captures the service and the request, but not the screen.
    PdfService* service = pdf();
    return [service, request](JobContext context) { return runSplitPdf(service, request, std::move(context)); };
}

} // namespace orvel
