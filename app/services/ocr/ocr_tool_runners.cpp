/*
 * Turns each tool's request into one OcrService call and awaits it. Text extraction and searchable
 * PDFs run under a context that also carries the request's passwords, while handwriting passes its
 * job on as it came. Nothing is caught here, so a failure in the service reaches whoever awaits
 * the runner.
 */
#include "services/ocr/ocr_tool_runners.h"

#include "core/document_type.h"
#include "l10n/app_localizations.h"
#include "services/ocr/ocr_service.h"

#include <utility>

namespace orvel {

bool ExtractTextRequest::reportsPages() const
{
    return fileKindOf(input) == FileKind::pdf;
}

JobTask<OcrResult> runExtractText(OcrService* ocr, ExtractTextRequest request, JobContext job)
{
    const JobContext context = job.withPasswords(request.passwords);
    // An image gets an empty callback, so recognize has nothing to report its single step to.
    const ProgressCallback progress = request.reportsPages() ? context.progress() : ProgressCallback();
    // The task is named before it is awaited, as in RecognizerPool: GCC 12 destroys a temporary of
    // the co_await twice.
    JobTask<OcrResult> reading = ocr->recognize(request.input, request.detection, progress, context);
    OcrResult result = co_await std::move(reading);
    co_return result;
}

JobTask<SearchableResult> runSearchablePdf(OcrService* ocr, SearchablePdfRequest request, JobContext job)
{
    const JobContext context = job.withPasswords(request.passwords);
    JobTask<SearchableResult> making =
        ocr->makeSearchable(request.inputs, request.detection, context.progress(), context);
    SearchableResult result = co_await std::move(making);
    co_return result;
}

JobTask<HandwritingResult> runHandwriting(OcrService* ocr, HandwritingRequest request, JobContext job)
{
    JobTask<OcrResult> reading = ocr->recognize(request.photo, request.detection, {}, job);
    const OcrResult read = co_await std::move(reading);
    // A photo that gives only blanks ends as an empty text with found false, not as an error.
    co_return HandwritingResult{read.text(), !ExtractTextRequest::foundNoText(read)};
}

QString searchablePdfSummary(const SearchableResult& result, const AppLocalizations& l10n)
{
    // Characters decide, not lines: 3 pages with 0 characters give the no-text message, whatever
    // the line count.
    return SearchablePdfRequest::foundNoText(result) ? l10n.pdfSearchableNoText()
                                                     : l10n.pdfSearchableDone(result.pages, result.lines);
}

} // namespace orvel
