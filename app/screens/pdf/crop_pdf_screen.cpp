#include "screens/pdf/crop_pdf_screen.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/notice.h"
#include "ui/kit/option_group.h"

#include <cmath>

namespace orvel {

namespace {

// From here on the trim can reach text near the edges.
constexpr double largeMargin = 36;
constexpr double minMargin = 2;
constexpr double maxMargin = 90;
// Tenth-of-a-point steps: as good as a continuous slider at this range.
constexpr int marginSteps = int((maxMargin - minMargin) * 10);

double millimetres(double points)
{
    return points / 72.0 * 25.4;
}

} // namespace

CropPdfScreen::CropPdfScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::cropPdf, &AppLocalizations::modelToolCropPdfTitle, input, parent)
{
}

QString CropPdfScreen::summaryFor(double margin, const AppLocalizations& l10n)
{
    return cropPdfSummary(margin, l10n);
}

QString CropPdfScreen::valueFor(double margin, const AppLocalizations& l10n)
{
    // To the tenth, as the summary says it: a whole millimetre is up to a point off what is trimmed.
    return l10n.pdfValueMmTenths(QString::number(millimetres(margin), 'f', 1));
}

bool CropPdfScreen::warnsOfLargeMargin() const
{
    return _warning && !_warning->isHidden();
}

QList<QWidget*> CropPdfScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    _warning = new Notice(l10n.pdfCropLargeWarning(), true);
    _warning->setVisible(_margin >= largeMargin);
    _slider = new LabeledSlider(
        l10n.pdfLogoMargin(), _margin, minMargin, maxMargin, marginSteps,
        [this](double value) {
            edited([this, value] { _margin = value; });
            _warning->setVisible(_margin >= largeMargin);
        },
        [this](double value) -> std::optional<QString> { return valueFor(value, texts()); });
    return {new OptionGroup(l10n.pdfCropTitle(), l10n.pdfCropHint(), {_slider, _warning})};
}

SinglePdfToolState::Operation CropPdfScreen::operation(QString file, InputPasswords passwords)
{
    CropPdfRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.margin = _margin;
    PdfService* service = pdf();
    return [service, request](JobContext context) { return runCropPdf(service, request, std::move(context)); };
}

} // namespace orvel
