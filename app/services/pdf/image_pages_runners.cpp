/*
 * Builds one PDF from a list of images. With more than one image to a page, groups are first
 * composed into temporary sheets, and those sheets take the images' place as input of the PDF
 * writer; otherwise the images go in directly. The sheets are deleted once writing has ended,
 * whether it succeeded or failed, and only then is a failure passed on. Images that the writer
 * skipped are collected through a callback and translated back to the user's own file names.
 */
#include "services/pdf/image_pages_runners.h"

#include "services/image/image_service.h"
#include "services/io/file_write.h"
#include "services/pdf/pdf_service.h"

#include <QFileInfo>

#include <exception>
#include <memory>
#include <utility>

namespace orvel {

JobTask<ImagePagesPdfResult> runImagePagesPdf(ImageService* images, PdfService* pdf, ImagePagesPdfRequest request,
                                              JobContext job)
{
    // Stands outside the try because nothing exists yet that would need deleting.
    job.checkCancelled();
    const QStringList files = request.images;
    const int perPage = request.perPage;
    QStringList composed;
    std::exception_ptr failure;
    ImagePagesPdfResult written;
    auto leftOut = std::make_shared<QList<std::pair<QString, QString>>>();
    QStringList pageImages = files;
    try {
        if (perPage > 1) {
            pageImages.clear();
            for (int i = 0; i < files.size(); i += perPage) {
                JobTask<QString> composing = images->composeNupPage(files.mid(i, perPage), perPage);
                const QString page = co_await std::move(composing);
                // Recorded before the cancellation check, so that a job cancelled right here still
                // has this sheet deleted below.
                composed << page;
                job.checkCancelled();
                pageImages << page;
            }
        }
        ImagesToPdfOptions options;
        options.name = request.name + QStringLiteral(".pdf");
        options.folder = request.folder;
        options.maxLongSide = ImagePagesPdfRequest::maxLongSide;
        // The callback shares ownership of the list, so it stays valid however long a copy of the
        // options is kept.
        options.onLeftOut = [leftOut](const QString& image, const QString& reason) {
            leftOut->append({image, reason});
        };
        JobTask<QString> writing = pdf->imagesToPdf(pageImages, options, job);
        written.file = co_await std::move(writing);
    } catch (...) {
        // Held back rather than rethrown here, so that success, error and cancellation all pass
        // through the same deletion.
        failure = std::current_exception();
    }
    for (const QString& file : composed) {
        deleteQuietlyNow(file);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // A composed page stands for its group: the pages are named by their sources then.
    for (const auto& [image, reason] : *leftOut) {
        const qsizetype at = pageImages.indexOf(image);
        if (perPage > 1 && at >= 0) {
            // Sheet k was made from the images starting at k * perPage: with 10 images, 4 to a
            // page, sheet 2 stands for images 8 and 9, as mid stops at the end of the list.
            for (const QString& file : files.mid(at * perPage, perPage)) {
                written.leftOut << QFileInfo(file).fileName();
            }
        } else {
            written.leftOut << QFileInfo(image).fileName();
        }
    }
    if (!leftOut->isEmpty()) {
        written.reason = leftOut->first().second;
    }
    co_return written;
}

} // namespace orvel
