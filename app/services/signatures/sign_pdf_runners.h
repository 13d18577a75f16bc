#pragma once
// The runner of Sign PDF's save: takes its request (sign_pdf_requests.h) and
// the job's JobContext, stamps the marks into a new PDF read with the
// request's password (a protected input's signed copy keeps the protection),
// files a copy under the shared documents as signed, and gives the signed
// copy, which the screen takes once the job has completed. It knows no
// window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/signatures/sign_pdf_requests.h"

namespace orvel {

class PdfService;
class SharedDocumentsService;

JobTask<SignPdfResult> runSignPdf(PdfService* pdf, SharedDocumentsService* shared, SignPdfRequest request,
                                  JobContext job);

} // namespace orvel
