#pragma once
// The runners of the one-PDF tools: each takes its tool's request
// (single_pdf_requests.h) and the job's JobContext, runs the PDF service's
// operation and gives the ToolResult: the new files, the summary and the
// warnings. They know no window: a run's options are all in its request, so
// a run submitted from a screen that has closed since runs as it was asked.
// Also the summaries they give, for the screens' tests. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/jobs/tool_result.h"
#include "services/pdf/single_pdf_requests.h"

#include <QString>

namespace orvel {

class AppLocalizations;
class PdfService;
struct RepairResult;
struct SizeChange;

JobTask<ToolResult> runCompressPdf(PdfService* pdf, CompressPdfRequest request, JobContext context);
JobTask<ToolResult> runCropPdf(PdfService* pdf, CropPdfRequest request, JobContext context);
JobTask<ToolResult> runLogoWatermark(PdfService* pdf, LogoWatermarkRequest request, JobContext context);
JobTask<ToolResult> runPageNumbers(PdfService* pdf, PageNumbersRequest request, JobContext context);
JobTask<ToolResult> runPasswordPdf(PdfService* pdf, PasswordPdfRequest request, JobContext context);
JobTask<ToolResult> runRepairPdf(PdfService* pdf, RepairPdfRequest request, JobContext context);
JobTask<ToolResult> runResizePdf(PdfService* pdf, ResizePdfRequest request, JobContext context);
JobTask<ToolResult> runSplitPdf(PdfService* pdf, SplitPdfRequest request, JobContext context);
JobTask<ToolResult> runTextWatermark(PdfService* pdf, TextWatermarkRequest request, JobContext context);

// The size line, and for a missed target why on a second line.
QString compressPdfSummary(const SizeChange& change, bool toTarget, const AppLocalizations& l10n);
QString cropPdfSummary(double margin, const AppLocalizations& l10n);
QString repairPdfSummary(const RepairResult& result, const AppLocalizations& l10n);

} // namespace orvel
