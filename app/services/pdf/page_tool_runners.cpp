/*
 * Carries the redact and annotate requests to the PDF service and gathers its answers into one
 * result per job. The runs share no state here beyond the service pointer, which must stay valid
 * until a run ends. Opening and searching check for cancellation again after their awaits, so a
 * job cancelled meanwhile gives no result. A failure leaves through the coroutine, except that of
 * drawing the first page.
 */
#include "services/pdf/page_tool_runners.h"

#include "l10n/app_localizations.h"
#include "services/markup/markup_sidecar.h"
#include "services/pdf/pdf_service.h"

#include <exception>
#include <utility>

namespace orvel {

QString redactPdfSummary(const RedactionResult& result, const AppLocalizations& l10n)
{
    return l10n.pdfRedactSummary(result.boxes, result.pages);
}

JobTask<RedactOpenResult> runRedactOpen(PdfService* pdf, RedactOpenRequest request, JobContext job)
{
    JobTask<PdfInspection> inspecting = pdf->inspect(request.input);
    RedactOpenResult result;
    result.inspection = co_await std::move(inspecting);
    result.file = request.input;
    job.checkCancelled();
    // A first page that does not draw leaves the file open: the screen offers
    // to draw it again.
    try {
        JobTask<std::optional<QByteArray>> rendering = pdf->renderPage(request.input, 0, request.renderWidth);
        result.firstPage = co_await std::move(rendering);
        // No picture without an exception counts as failed as well.
        result.firstPageFailed = !result.firstPage;
    } catch (...) {
        // A cancellation must end the job, not pass for a page that failed to draw.
        if (isCancellation(std::current_exception())) {
            throw;
        }
        result.firstPageFailed = true;
    }
    job.checkCancelled();
    co_return result;
}

JobTask<RedactFindResult> runRedactFind(PdfService* pdf, RedactFindRequest request, JobContext job)
{
    RedactFindResult result;
    result.query = request.query();
    JobTask<QList<TextHit>> finding = pdf->findText(request.input, result.query);
    result.hits = co_await std::move(finding);
    job.checkCancelled();
    co_return result;
}

JobTask<RedactionResult> runRedactPdf(PdfService* pdf, RedactPdfRequest request, JobContext job)
{
    JobTask<RedactionResult> redacting = pdf->redact(request.input, request.boxes, job.progress());
    const RedactionResult result = co_await std::move(redacting);
    // The result is captured by value, as the summary may be asked for after this coroutine has
    // ended; the text is made then, in the language passed in.
    job.setSummary([result](const AppLocalizations& l10n) { return redactPdfSummary(result, l10n); });
    co_return result;
}

JobTask<AnnotateOpenResult> runAnnotateOpen(PdfService* pdf, AnnotateOpenRequest request, JobContext job)
{
    JobTask<std::optional<MarkupSidecarData>> loading = MarkupSidecar::load(request.input);
    JobTask<PdfInspection> inspecting = pdf->inspect(request.input);
    const std::optional<MarkupSidecarData> sidecar = co_await std::move(loading);
    AnnotateOpenResult result;
    // Awaited even when a sidecar was found, so an input that fails inspection fails the run
    // before its source is tried.
    result.inspection = co_await std::move(inspecting);
    result.file = request.input;
    result.base = request.input;
    if (sidecar) {
        job.checkCancelled();
        // The shown pages are now the source's, so the inspection has to be replaced with the
        // source's too.
        result.base = sidecar->source;
        JobTask<PdfInspection> again = pdf->inspect(result.base);
        result.inspection = co_await std::move(again);
        result.session = sidecar->session;
    } else {
        result.session = std::make_shared<MarkupSession>();
    }
    job.checkCancelled();
    co_return result;
}

} // namespace orvel
