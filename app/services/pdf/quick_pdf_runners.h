#pragma once
// The runner of the quick PDF tools: takes a QuickPdfRequest and the job's
// JobContext, runs the tool's PdfService operation on the request's inputs
// with their passwords, records the run's summary on the job and gives the
// QuickPdfResult. It knows no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/pdf/quick_pdf_requests.h"

#include <QList>
#include <QPair>
#include <QString>

namespace orvel {

class AppLocalizations;
class PdfService;
class StorageService;
struct PdfInspection;

// InvalidInputError for a tool that is not a quick tool or a request
// with fewer inputs than its tool needs.
JobTask<QuickPdfResult> runQuickPdfTool(PdfService* pdf, StorageService* storage, QuickPdfRequest request,
                                        JobContext job);

// The details rows of an inspected document (pdfInfo), in the given catalogue.
QList<QPair<QString, QString>> pdfInfoDetails(const PdfInspection& info, const AppLocalizations& l10n);

} // namespace orvel
