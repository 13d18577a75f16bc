#pragma once
// The runners of the page-view PDF tools' jobs: each takes its request
// (page_tool_requests.h) and the job's JobContext, runs the PDF service's
// operations and gives its result, which the screen takes once the job has
// completed. They know no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/pdf/page_tool_requests.h"

#include <QString>

namespace orvel {

class AppLocalizations;
class PdfService;

JobTask<RedactOpenResult> runRedactOpen(PdfService* pdf, RedactOpenRequest request, JobContext job);
JobTask<RedactFindResult> runRedactFind(PdfService* pdf, RedactFindRequest request, JobContext job);
// Reports the pages drawn as the job's progress.
JobTask<RedactionResult> runRedactPdf(PdfService* pdf, RedactPdfRequest request, JobContext job);
JobTask<AnnotateOpenResult> runAnnotateOpen(PdfService* pdf, AnnotateOpenRequest request, JobContext job);

// The line shown with the redacted copy.
QString redactPdfSummary(const RedactionResult& result, const AppLocalizations& l10n);

} // namespace orvel
