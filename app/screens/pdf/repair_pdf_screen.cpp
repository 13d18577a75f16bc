/*
 * Sets up the repair as a tool for one PDF, with an info card where other tools have settings and
 * a job built from the input file and its passwords.
 */
#include "screens/pdf/repair_pdf_screen.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/info_card.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"

namespace orvel {

RepairPdfScreen::RepairPdfScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::repairPdf, &AppLocalizations::modelToolRepairPdfTitle, input, parent)
{
}

QString RepairPdfScreen::summaryFor(const RepairResult& result, const AppLocalizations& l10n)
{
    return repairPdfSummary(result, l10n);
}

QList<QWidget*> RepairPdfScreen::buildOptions()
{
    return {new InfoCard(texts().pdfRepairInfo())};
}

SinglePdfToolState::Operation RepairPdfScreen::operation(QString file, InputPasswords passwords)
{
    RepairPdfRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    PdfService* service = pdf();
    // The job holds its own copy of the request and the service pointer, not the screen, so it
    // reads no member of the screen later.
    return [service, request](JobContext context) { return runRepairPdf(service, request, std::move(context)); };
}

} // namespace orvel
