#pragma once
// The runners of the editors' runs: each takes its request (edit_requests.h)
// and the job's JobContext and gives its result; none knows a window. A
// library file a run makes is an output of its job, and a run that fails or
// is cancelled leaves no file of its own behind. Main thread only.
#include "services/editors/edit_requests.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"

#include <QString>

namespace orvel {

class IncomingViewService;
class OfficePreviewService;
class PdfService;
class ShareService;
class StorageService;
class TextPdfService;

// The services a save uses.
struct EditSaveServices {
    StorageService* storage = nullptr;
    OfficePreviewService* preview = nullptr;
    IncomingViewService* incoming = nullptr;
    PdfService* pdf = nullptr;
    TextPdfService* textPdf = nullptr;
};

// The file lies inside the library root.
bool isInLibrary(const StorageService& storage, const QString& file);

// The PDF of the request's file as a new library file, with its page count
// and size. A file that is gone fails with coreErrSelectedFileGone, one of
// another type with coreErrChooseOffice (AppException).
JobTask<ExportEditResult> runExportEdit(PdfService* pdf, TextPdfService* textPdf, ExportEditRequest request,
                                        JobContext job);

// Writes the edits as the request says: over the opened file (refused
// outside the library), into Orvel's copy and back into the original it came
// from, or as a new library file in the file's own format or as a PDF. The
// writer's refusals (the file changed on disk, a cut file) and failures
// propagate; a cached preview of a file written over is dropped.
JobTask<SaveEditResult> runSaveEdit(EditSaveServices services, SaveEditRequest request, JobContext job);

// Copies a saved file to the place the user picks in the share service's
// save dialog. A failure there is the result's, not the run's: the saved file
// stays whatever happens to its copy.
JobTask<CopySavedResult> runCopySaved(ShareService* share, CopySavedRequest request, JobContext job);

} // namespace orvel
