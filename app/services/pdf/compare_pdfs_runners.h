#pragma once
// The runner of Compare PDFs: reads both PDFs' page texts at once (the job's
// progress counts the pages of both) and diffs them off the main thread. It
// knows no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/pdf/compare_pdfs_requests.h"

namespace orvel {

class PdfService;

// Fails as PdfService::pageTexts does, with the original's failure when both fail.
JobTask<ComparePdfsResult> runComparePdfs(PdfService* pdf, ComparePdfsRequest request, JobContext job);

} // namespace orvel
