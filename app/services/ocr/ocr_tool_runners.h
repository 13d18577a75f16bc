#pragma once
// The runners of the recognition tools that read for the user: each takes its
// tool's request (ocr_tool_requests.h) and the job's JobContext (cancellation,
// progress, the passwords of its inputs, its outputs), runs the recognition
// service and gives the tool's result. They know no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/ocr/ocr_tool_requests.h"

#include <QString>

namespace orvel {

class AppLocalizations;
class OcrService;

// The text of the request's file, page by page (a PDF's pages reported).
JobTask<OcrResult> runExtractText(OcrService* ocr, ExtractTextRequest request, JobContext job);
// The new searchable PDF, one of the job's outputs; pages are reported.
JobTask<SearchableResult> runSearchablePdf(OcrService* ocr, SearchablePdfRequest request, JobContext job);
JobTask<HandwritingResult> runHandwriting(OcrService* ocr, HandwritingRequest request, JobContext job);

// The line a searchable PDF's result shows: the pages and lines it added, or
// that no text could be read.
QString searchablePdfSummary(const SearchableResult& result, const AppLocalizations& l10n);

} // namespace orvel
