#include "screens/pdf/repair_pdf_screen.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/info_card.h"
#include "services/pdf/pdf_service.h"

namespace orvel {

namespace {

JobTask<QStringList> repairFile(QString file, std::shared_ptr<SinglePdfToolState::Run> run)
{
    JobTask<RepairResult> repairing = run->services->pdf()->repair(file, run->onProgress);
    const RepairResult result = co_await std::move(repairing);
    run->summary = [result](const AppLocalizations& l10n) { return RepairPdfScreen::summaryFor(result, l10n); };
    co_return QStringList{result.file};
}

} // namespace

RepairPdfScreen::RepairPdfScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::repairPdf, &AppLocalizations::modelToolRepairPdfTitle, input, parent)
{
}

QString RepairPdfScreen::summaryFor(const RepairResult& result, const AppLocalizations& l10n)
{
    QString summary =
        result.rasterized ? l10n.pdfRepairRebuiltPictures(result.pages) : l10n.pdfRepairRebuilt(result.pages);
    if (result.pages < result.total) {
        summary += QLatin1Char(' ') + l10n.pdfRepairSkipped(result.pages, result.total);
    }
    return summary;
}

QList<QWidget*> RepairPdfScreen::buildOptions()
{
    return {new InfoCard(texts().pdfRepairInfo())};
}

SinglePdfToolState::Operation RepairPdfScreen::process(QString file)
{
    return [file](std::shared_ptr<Run> run) { return repairFile(file, run); };
}

} // namespace orvel
