/*
 * Runs the one-PDF tools. Each runner ties the request's passwords to the job, awaits one
 * PdfService operation under that job and packs the output into a ToolResult, with a summary where
 * the tool has one. The summaries are functions called later with a catalogue, so they copy the
 * few values they need and never refer to the request or the coroutine's frame. Failures of the
 * service are not caught here and reach whoever awaits the runner.
 */
#include "services/pdf/single_pdf_runners.h"

#include "l10n/app_localizations.h"
#include "models/describe_size_change.h"
#include "services/pdf/pdf_service.h"

#include <cmath>
#include <utility>

namespace orvel {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so 36 points give 12.7 mm.
double millimetres(double points)
{
    return points / 72.0 * 25.4;
}

// The job with the passwords of request's input, for the service's readable copies.
JobContext withInputPasswords(const JobContext& context, const InputPasswords& passwords)
{
    return context.withPasswords(passwords);
}

// A tool without a summary leaves the phrase empty.
ToolResult oneFile(QString file, JobPhrase summary = {})
{
    ToolResult result;
    result.files.append(std::move(file));
    result.summary = std::move(summary);
    return result;
}

} // namespace

QString compressPdfSummary(const SizeChange& change, bool toTarget, const AppLocalizations& l10n)
{
    QString summary = describeSizeChange(change, l10n);
    // The second line appears only when a size was asked for and missed. It tells a run that
    // stopped at the quality floor from one that got the file as small as it could; a run at a
    // fixed quality never gets it.
    if (toTarget && !change.reached) {
        summary +=
            QLatin1Char('\n') + (change.stoppedAtFloor ? l10n.pdfCompressStoppedAtFloor() : l10n.pdfCompressAsSmall());
    }
    return summary;
}

QString cropPdfSummary(double margin, const AppLocalizations& l10n)
{
    // The margin is given twice, in whole points and in millimetres with one decimal: 10 points
    // read as 10 and 3.5. QString::number writes a decimal point whatever the language.
    return l10n.pdfCropSummary(int(std::lround(margin)), QString::number(millimetres(margin), 'f', 1));
}

QString repairPdfSummary(const RepairResult& result, const AppLocalizations& l10n)
{
    QString summary =
        result.rasterized ? l10n.pdfRepairRebuiltPictures(result.pages) : l10n.pdfRepairRebuilt(result.pages);
    // With 8 of 10 pages recovered, the sentence on skipped pages is added with 8 and 10; with all
    // 10 recovered it is left out.
    if (result.pages < result.total) {
        summary += QLatin1Char(' ') + l10n.pdfRepairSkipped(result.pages, result.total);
    }
    return summary;
}

JobTask<ToolResult> runCompressPdf(PdfService* pdf, CompressPdfRequest request, JobContext context)
{
    // From here on the service must be given this job and not context, or it would not find the
    // password of an encrypted input.
    const JobContext job = withInputPasswords(context, request.passwords);
    SizeChange change;
    // Two separate operations of the service: only the one towards a size takes the progress
    // callback and the leave to go below the floor.
    if (request.toTarget) {
        JobTask<SizeChange> compressing =
            pdf->compressToTarget(request.input, request.targetBytes, request.allowBelowFloor, job.progress(), job);
        change = co_await std::move(compressing);
    } else {
        JobTask<SizeChange> compressing = pdf->compress(request.input, request.quality, job);
        change = co_await std::move(compressing);
    }
    // Copied out so that the summary holds a single flag and not the whole request with its
    // passwords.
    const bool toTarget = request.toTarget;
    ToolResult result = oneFile(change.file, [change, toTarget](const AppLocalizations& l10n) {
        return compressPdfSummary(change, toTarget, l10n);
    });
    // Shown in the done sheet's heads-up, as a conversion's warnings are.
    for (const QString& code : change.warnings) {
        // The compression gives bare codes, so the warning's second value stays empty.
        result.warnings.append(sheaf::PdfConversionWarning{code, QString()});
    }
    // The figures also go along as data, for a caller that wants more than the summary's text.
    result.sizeChange = change;
    co_return result;
}

JobTask<ToolResult> runCropPdf(PdfService* pdf, CropPdfRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    JobTask<QString> cropping = pdf->cropMargins(request.input, request.margin, job);
    const QString file = co_await std::move(cropping);
    // The summary states the margin that was asked for; the service returns nothing but the file.
    const double margin = request.margin;
    co_return oneFile(file, [margin](const AppLocalizations& l10n) { return cropPdfSummary(margin, l10n); });
}

JobTask<ToolResult> runLogoWatermark(PdfService* pdf, LogoWatermarkRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    JobTask<QString> stamping = pdf->imageWatermark(request.input, request.logo, request.corner, request.margin,
                                                    request.opacity, request.width, job);
    const QString file = co_await std::move(stamping);
    // No summary for this tool: the result carries the file alone.
    co_return oneFile(file);
}

JobTask<ToolResult> runPageNumbers(PdfService* pdf, PageNumbersRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    // The first page and the first number are independent: index 2 with number 1 leaves two pages
    // out and puts 1 on the third.
    JobTask<QString> numbering = pdf->pageNumbers(request.input, request.corner, request.firstIndex, request.prefix,
                                                  request.firstNumber, request.fontSize, request.style, job);
    const QString file = co_await std::move(numbering);
    co_return oneFile(file);
}

JobTask<ToolResult> runPasswordPdf(PdfService* pdf, PasswordPdfRequest request, JobContext context)
{
    // Two kinds of password meet here: the map opens the input for reading, while request.password
    // is the one to set or to take off.
    const JobContext job = withInputPasswords(context, request.passwords);
    QString file;
    if (request.protect) {
        JobTask<QString> protecting = pdf->protect(request.input, request.password, job);
        file = co_await std::move(protecting);
    } else {
        JobTask<QString> unlocking = pdf->unlock(request.input, request.password, job);
        file = co_await std::move(unlocking);
    }
    // Both branches give just a path, so the summary needs this flag to know which of the two was
    // done.
    const bool protect = request.protect;
    co_return oneFile(file, [protect](const AppLocalizations& l10n) {
        return protect ? l10n.pdfPasswordProtectedSummary() : l10n.pdfPasswordUnlockedSummary();
    });
}

JobTask<ToolResult> runRepairPdf(PdfService* pdf, RepairPdfRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    JobTask<RepairResult> repairing = pdf->repair(request.input, job.progress(), job);
    const RepairResult repaired = co_await std::move(repairing);
    // The summary keeps the whole repair result, as its wording depends on the page counts and on
    // whether pages became pictures.
    co_return oneFile(repaired.file,
                      [repaired](const AppLocalizations& l10n) { return repairPdfSummary(repaired, l10n); });
}

JobTask<ToolResult> runResizePdf(PdfService* pdf, ResizePdfRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    JobTask<ResizeResult> resizing = pdf->resizePages(request.input, request.size.width(), request.size.height(),
                                                      request.keepOrientation, job.progress(), job);
    const ResizeResult resized = co_await std::move(resizing);
    // The size's name was put into words at submission and stays so, while the sentence around it
    // follows the catalogue given later.
    const QString label = request.sizeName;
    co_return oneFile(resized.file, [resized, label](const AppLocalizations& l10n) {
        // The longer sentence is used only if some pages were kept: 8 resized and 2 kept name both
        // counts, 10 resized and 0 kept name just the 10.
        return resized.kept > 0 ? l10n.pdfResizeSummaryKept(resized.resized, label, resized.kept)
                                : l10n.pdfResizeSummary(resized.resized, label);
    });
}

JobTask<ToolResult> runSplitPdf(PdfService* pdf, SplitPdfRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    JobTask<QStringList> splitting = pdf->split(request.input, job.progress(), request.pagesPerPart, job);
    const QStringList parts = co_await std::move(splitting);
    // The summary needs only the number of parts, so it does not hold on to the list of paths.
    const int count = int(parts.size());
    ToolResult result;
    result.files = parts;
    result.summary = [count](const AppLocalizations& l10n) { return l10n.pdfSplitSummary(count); };
    co_return result;
}

JobTask<ToolResult> runTextWatermark(PdfService* pdf, TextWatermarkRequest request, JobContext context)
{
    const JobContext job = withInputPasswords(context, request.passwords);
    JobTask<QString> stamping = pdf->textWatermark(request.input, request.text, request.corner, request.tiled,
                                                   request.fontSize, request.opacity, request.rotation, job);
    const QString file = co_await std::move(stamping);
    // As with the logo, the file is the whole result and the summary stays empty.
    co_return oneFile(file);
}

} // namespace orvel
