#pragma once
// The runners of the scan tools: each takes its tool's request
// (scan_tool_requests.h) and the job's JobContext (cancellation, progress,
// outputs), runs the recognition, export or scanner service and gives the
// tool's result. They know no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/scan/scan_tool_requests.h"

#include <QString>
#include <QStringList>

namespace orvel {

class OcrService;
class ScanExportService;
class ScannerService;

// The card read from the photo's lines, parsed once the recogniser is done.
JobTask<BusinessCardReading> runBusinessCard(OcrService* ocr, BusinessCardRequest request, JobContext job);
JobTask<ReceiptReading> runReceipt(OcrService* ocr, ReceiptRequest request, JobContext job);
// The new file, one of the job's outputs.
JobTask<CardSaved> runCardExport(ScanExportService* exports, CardExportRequest request, JobContext job);
JobTask<QString> runReceiptExport(ScanExportService* exports, ReceiptExportRequest request, JobContext job);
JobTask<QString> runScanText(ScanExportService* exports, ScanTextRequest request, JobContext job);
// The page pictures of the picked files, reported file by file; a failure or
// a cancellation leaves none behind.
JobTask<QStringList> runImportScans(ScannerService* scanner, ImportScansRequest request, JobContext job);

} // namespace orvel
