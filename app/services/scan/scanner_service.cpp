/*
 * Imports photos and PDFs as page pictures in two passes: the first counts pages and enforces the
 * limit, the second copies or renders. importFiles adds the picker in front of importPicked, which
 * wraps importInto with the cleanup. The two share the list of made paths, and each path is
 * entered there before its file is written, so a failure at any step still finds it. File copies
 * and writes run on a worker, while the coroutine keeps the order and the progress.
 */
#include "services/scan/scanner_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "core/run_on_worker.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <memory>

namespace orvel {

namespace {

// The lower-case extension of path with its dot; empty without one.
QString scanExtension(const QString& path)
{
    // The file name is cut out first so that a dot in a folder name is not taken for an extension:
    // "/a.b/photo" gives an empty string, "/a.b/Page.PDF" gives ".pdf".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

void copyScan(const QString& source, const QString& target)
{
    // QFile::copy refuses to overwrite, so target must be a path where no file exists yet.
    if (!QFile::copy(source, target)) {
        throw FileSystemError(FileSystemErrorKind::general, source, QStringLiteral("Cannot copy the scan"));
    }
}

void writeScanPage(const QString& target, const QByteArray& png)
{
    QString error;
    if (!writeNewFileDurably(target, png, &error)) {
        throw FileSystemError(FileSystemErrorKind::general, target, error);
    }
}

void reportScanPages(const ProgressCallback& onProgress, int done, int total)
{
    // An empty callback is allowed and simply means no progress is reported.
    if (onProgress) {
        JobProgress progress;
        progress.done = done;
        progress.total = total;
        progress.step = JobStep::page;
        onProgress(progress);
    }
}

} // namespace

ScannerService::ScannerService(StorageService* storage, PickerService* picker, PdfService* pdf)
    : _storage(storage), _picker(picker), _pdf(pdf)
{
}

JobTask<QStringList> ScannerService::importFiles(ProgressCallback onProgress, JobContext job)
{
    const QStringList picked = co_await _picker->scannedFiles();
    if (picked.isEmpty()) {
        co_return QStringList();
    }
    auto result = co_await importPicked(picked, onProgress, job);
    co_return result;
}

JobTask<QStringList> ScannerService::importPicked(QStringList files, ProgressCallback onProgress, JobContext job)
{
    // The list lives in this frame, outside importInto, so the paths are still known after
    // importInto has ended by throwing.
    auto made = std::make_shared<QStringList>();
    std::exception_ptr failure;
    try {
        auto result = co_await importInto(files, onProgress, made.get(), job);
        co_return result;
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is kept, the pictures
        // are deleted after the handler, and the exception is then thrown on to the caller.
        failure = std::current_exception();
    }
    for (const QString& page : *made) {
        co_await deleteQuietly(page);
    }
    std::rethrow_exception(failure);
}

JobTask<QStringList> ScannerService::importInto(QStringList files, ProgressCallback onProgress, QStringList* made,
                                                JobContext job)
{
    // Count first, so that an import too long for review makes nothing.
    QList<int> pages;
    int total = 0;
    for (const QString& file : files) {
        job.checkCancelled();
        // Anything but a PDF counts as one page, without being opened.
        int count = 1;
        if (scanExtension(file) == QLatin1String(".pdf")) {
            const PdfInspection info = co_await _pdf->inspect(file, job);
            count = info.pageCount;
        }
        pages.append(count);
        total += count;
        // Checked after each file, so counting stops at the first one over the limit: PDFs of 300
        // and 200 pages pass with 500, and one more photo makes 501 and is refused.
        if (total > maxImportPages) {
            throw AppException(currentL10n()->pdfScanImportTooLong(maxImportPages));
        }
    }
    reportScanPages(onProgress, 0, total);
    int done = 0;
    for (qsizetype f = 0; f < files.size(); ++f) {
        const QString& file = files.at(f);
        const QString extension = scanExtension(file);
        job.checkCancelled();
        if (extension != QLatin1String(".pdf")) {
            // The lower-cased extension is kept: "IMG.JPG" becomes "scan-page.jpg", and a file
            // without one becomes plain "scan-page".
            const QString fileName = QStringLiteral("scan-page") + extension;
            const QString target = co_await _storage->newTempFile(fileName);
            // Recorded before the copy starts, so that a copy failing halfway is deleted too.
            made->append(target);
            QCoro::Task<void> copying = runOnWorker(nullptr, &copyScan, file, target);
            co_await std::move(copying);
            reportScanPages(onProgress, ++done, total);
            continue;
        }
        const std::shared_ptr<PdfReader> reader =
            co_await _pdf->openReader(file, std::nullopt, ReaderPageFacts::atOpen, std::nullopt, job);
        std::exception_ptr failure;
        try {
            // The bound is the count from the first pass, which keeps done in step with the total
            // already reported.
            for (int i = 0; i < pages.at(f); ++i) {
                job.checkCancelled();
                // Each page is drawn once: the engine keeps none of the
                // scan's pictures decoded (a long scan would fill its cache).
                const std::optional<QByteArray> png = co_await reader->renderPageOnce(i, pageRenderWidth);
                if (png) {
                    const QString target = co_await _storage->newTempFile(QStringLiteral("scan-page.png"));
                    made->append(target);
                    QCoro::Task<void> writing = runOnWorker(nullptr, &writeScanPage, target, *png);
                    co_await std::move(writing);
                }
                // A page that gave no picture still advances the progress, so done reaches total
                // even when the returned list is shorter.
                reportScanPages(onProgress, ++done, total);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The reader is disposed of on success, failure and cancellation alike, before any
        // exception goes on; being awaited, this too has to stand outside the handler.
        co_await reader->dispose();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    co_return *made;
}

} // namespace orvel
