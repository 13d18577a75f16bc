#pragma once
// ScannerService turns picked photos of pages and scanned PDFs into page
// pictures in the temporary folder, one per page, in the order of the files
// and, within a PDF, of its pages; whoever receives the list owns the files.
//
// The import runs inside the caller's job: it reports progress per page and
// stops between pages when the job is cancelled. It refuses more than 500
// pages before it makes any picture, and on cancellation or any failure it
// deletes every picture it made, so no partial list is ever returned and
// nothing is left behind.
#include "services/jobs/job_context.h"
#include "services/pdf/pdf_output_frame.h"

#include <QString>
#include <QStringList>

namespace orvel {

class PdfService;
class PickerService;
class StorageService;

class ScannerService {
public:
    static constexpr int maxImportPages = 500;
    static constexpr int pageRenderWidth = 2480;

    ScannerService(StorageService* storage, PickerService* picker, PdfService* pdf);
    StorageService* storage() const { return _storage; }
    PickerService* picker() const { return _picker; }
    PdfService* pdf() const { return _pdf; }

    // Asks the picker for scans, then imports them for job (stopping between
    // pages once it is cancelled); empty when the user picks nothing.
    JobTask<QStringList> importFiles(ProgressCallback onProgress, JobContext job);
    // The page pictures of files: photos copied byte for byte to
    // "scan-page.<ext>", PDF pages rendered 2,480 pixels wide to
    // "scan-page.png" (a page the engine draws nothing for is left out).
    JobTask<QStringList> importPicked(QStringList files, ProgressCallback onProgress, JobContext job);

private:
    JobTask<QStringList> importInto(QStringList files, ProgressCallback onProgress, QStringList* made, JobContext job);

    StorageService* _storage;
    PickerService* _picker;
    PdfService* _pdf;
};

} // namespace orvel
