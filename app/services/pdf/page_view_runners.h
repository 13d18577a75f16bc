#pragma once
// The runners of the page-view PDF tools that write a new PDF (rotate,
// organize, fill form): each takes its request (page_view_requests.h) and the
// job's JobContext, refuses a request its rules refuse before anything is
// read, runs the PDF service's operation with the request's passwords and
// gives the new file, which the screen takes once the job has completed. They
// know no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/pdf/page_view_requests.h"

namespace orvel {

class PdfService;

JobTask<PagesToolResult> runRotatePdf(PdfService* pdf, RotatePdfRequest request, JobContext job);
JobTask<PagesToolResult> runOrganizePdf(PdfService* pdf, OrganizePdfRequest request, JobContext job);
JobTask<PagesToolResult> runFillForm(PdfService* pdf, FillFormRequest request, JobContext job);

} // namespace orvel
