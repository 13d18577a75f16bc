#pragma once
// The runners of the text-to-PDF tool: each takes its request
// (text_to_pdf_requests.h) and the job's JobContext and gives a plain result.
// They know no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/pdf_writers/text_to_pdf_requests.h"

namespace orvel {

// Fails with the too-much-text AppException for a file over the text limit,
// and with the file-gone one when it cannot be read.
JobTask<TextFileResult> runReadTextFile(TextFileRequest request, JobContext job);
// Fails as TextPdfService::create does.
JobTask<TextPdfResult> runTextToPdf(TextPdfService* service, TextToPdfRequest request, JobContext job);

} // namespace orvel
