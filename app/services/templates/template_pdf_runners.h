#pragma once
// The runner of the templates tool's PDF: takes its request
// (template_pdf_requests.h) and the job's JobContext and gives the PDF made,
// for the screen to take once the job has completed. It knows no window.
// Main thread only (the pages are drawn with the application's fonts).
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/templates/template_pdf_requests.h"
#include "services/templates/template_service.h"

namespace orvel {

class TemplateStore;

// Lays the form out and writes the PDF under the request's name into "PDFs",
// an output of job; then counts a use of the saved template it came from
// (keeping an invoice's number). A job cancelled before the PDF is kept
// counts nothing.
JobTask<TemplatePdfResult> runTemplatePdf(TemplateService* service, TemplateStore* store, TemplatePdfRequest request,
                                          JobContext job);

} // namespace orvel
