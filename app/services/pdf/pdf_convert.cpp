// Conversions between images and PDFs: images laid out one per A4 page, and
// the images embedded in a PDF saved as files (the office conversions of the
// same group are in pdf_office.cpp).
#include "services/pdf/pdf_convert.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/image/image_ops.h"
#include "services/jobs/worker_cancel_scope.h"
#include "services/library/storage_service.h"

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace orvel {

namespace {

// Builds an A4 PDF from a list of image files, and saves the images embedded in a PDF as files of
// their own. On the way to a PDF, each image is capped on a worker into a temporary file, taken up
// in input order through a short queue, laid out by plain arithmetic and drawn in one write at the
// end. On the way out, the saved files go into a shared list that outlasts the read, so a failure
// can still delete them. Failures are held in an exception_ptr and rethrown after the clean-up,
// because C++ allows no co_await inside a catch handler.
constexpr double a4Short = 595;
constexpr double a4Long = 842;
constexpr double a4Ratio = a4Long / a4Short;
// Sent as the long-side limit when the options give none, so the worker's message needs no
// separate uncapped case.
constexpr int noCap = 1073741824;

// Runs on a worker. The result decides which file becomes the page: true means the temporary file
// was written, false means the original image is used as it is.
bool capInWorker(CapImageFileMessage message, WorkerCancelFlag cancelled)
{
    // Must stay a named variable: an unnamed temporary would end before the capping starts.
    const WorkerCancelScope scope(std::move(cancelled));
    return capImageFileJob(message);
}
ImageSize sizeInWorker(QString file) { return readImageSize(file); }

// Photos capped at once: each takes a worker, and a 12-megapixel one about
// 100 MB while it is decoded and scaled, so a few at a time use the cores
// and keep memory bounded.
constexpr int capsInFlight = 3;

// An image whose capping is already under way. The task is awaited once, either by takeOldestCap
// or by the drain at the end of imagesToPdf, and temp must not be deleted before that.
struct PendingCap {
    QString image;
    QString temp;
    QCoro::Task<bool> capping;
};

// Takes up the oldest capped image: its page and layout, or, with onLeftOut,
// the reason it is left out.
JobTask<void> takeOldestCap(std::deque<PendingCap>* inFlight, QStringList* pages, QList<ImagePageLayout>* layouts,
                            std::function<void(const QString&, const QString&)> onLeftOut, JobContext job)
{
    // Leaves the queue before the first await, so that if this task throws, the drain in
    // imagesToPdf does not await it a second time.
    PendingCap pending = std::move(inFlight->front());
    inFlight->pop_front();
    // Carries the reason out of the handler, so that onLeftOut runs outside the try and an
    // exception of its own is not taken for an unreadable image.
    std::optional<QString> leftOut;
    try {
        const bool wrote = co_await std::move(pending.capping);
        const QString page = wrote ? pending.temp : pending.image;
        QCoro::Task<ImageSize> sizing = runOnWorker(nullptr, &sizeInWorker, page);
        const ImageSize size = co_await std::move(sizing);
        if (size.width < 1 || size.height < 1) {
            throw AppException(currentL10n()->coreErrImageUnreadable(), false);
        }
        // Both lists grow together and only once the size has passed, so one index names the same
        // image in both; buildImagePages relies on that.
        pages->append(page);
        layouts->append(PdfConvert::imagePageLayout(size.width, size.height));
    } catch (const AppException& e) {
        // Checked before the failure is blamed on the image: a cancelled job ends here instead of
        // reporting its image as left out.
        job.checkCancelled();
        if (!onLeftOut) {
            throw;
        }
        leftOut = e.message();
    }
    if (leftOut) {
        onLeftOut(pending.image, *leftOut);
    }
}

// Draws the files in list order, finishing each page before the next is added. The lists are taken
// by value, so the coroutine's frame owns them across its awaits.
QCoro::Task<void> buildImagePages(std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink, QStringList files,
                                  QList<ImagePageLayout> layouts)
{
    auto builder = co_await pdf->build();
    std::exception_ptr failure;
    try {
        for (int i = 0; i < files.size(); ++i) {
            const ImagePageLayout& layout = layouts.at(i);
            auto page = co_await builder->addPage(layout.pageWidth, layout.pageHeight);
            const auto source = std::make_shared<sheaf::FileSource>(files.at(i), QFileInfo(files.at(i)).size());
            const sheaf::PdfRect rect{layout.image.x, layout.image.y, layout.image.width, layout.image.height};
            co_await page->image(source, rect);
            co_await page->done();
        }
        // Inside the try, so that a failed save still reaches the dispose below.
        co_await builder->save(sink);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await builder->dispose();
    } catch (...) {
        // clean-up only: the save's own failure (if any) is what goes on
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Ignores case: "JPEG" gives jpg and "PNG" gives png, while a format not listed here gives bin, so
// the image is still saved.
QString imageExtension(const QString& format)
{
    const QString f = format.toLower();
    if (f == QLatin1String("jpeg") || f == QLatin1String("jpg")) {
        return QStringLiteral("jpg");
    }
    if (f == QLatin1String("png") || f == QLatin1String("jpx") || f == QLatin1String("tiff")) {
        return f;
    }
    return QStringLiteral("bin");
}

// Each image written as it arrives, so one is held in memory at a time.
JobTask<int> saveImages(std::shared_ptr<sheaf::PdfDoc> doc, StorageService* storage, QString input,
                        std::shared_ptr<QStringList> written, ProgressCallback onProgress, JobContext job)
{
    auto images = doc->extractImages();
    auto it = co_await images.begin();
    while (it != images.end()) {
        // Numbered from the files listed so far, so the first image is image1.
        const int n = int(written->size()) + 1;
        const sheaf::PdfImage& image = *it;
        const QString name = derivedName(input, QStringLiteral("image%1").arg(n), imageExtension(image.format));
        JobTask<QString> naming = storage->newFile(name, QStringLiteral("Images"), NewFileOptions{true, true, job});
        const QString file = co_await std::move(naming);
        // Listed before the write, so that extractImagesIn also deletes a file whose write fails.
        written->append(file);
        co_await writeBytesAtomic(file, image.data);
        job.checkCancelled();
        if (onProgress) {
            onProgress(JobProgress{n, std::nullopt, std::nullopt, JobStep::image});
        }
        // The increment is itself awaited, and the iterator may be compared with the end only
        // after that. The reference image belongs to the old position and must not be used from
        // here on.
        auto next = ++it;
        co_await std::move(next);
    }
    co_return int(written->size());
}

} // namespace

// Turns the page to suit the image; a square one counts as portrait. Otherwise the image is scaled
// to fit and centred: 4000 x 3000 on 842 x 595 is scaled by 595 / 3000 to about 793 x 595, with
// some 24 points free on either side.
ImagePageLayout PdfConvert::imagePageLayout(int width, int height)
{
    if (width < 1 || height < 1) {
        return ImagePageLayout{a4Short, a4Long, PageRect{0, 0, a4Short, a4Long}};
    }
    const bool landscape = width > height;
    const double pw = landscape ? a4Long : a4Short;
    const double ph = landscape ? a4Short : a4Long;
    const double ratio = landscape ? double(width) / height : double(height) / width;
    // The long-to-short ratio is compared, so one test serves both orientations. 3000 x 4200 gives
    // 1.4, about 1 % off A4, and fills the page; 4 : 3 is almost 6 % off and is fitted below.
    if (std::abs(ratio / a4Ratio - 1) <= 0.03) {
        // Within 3 % of A4: the image covers the page, slightly stretched.
        return ImagePageLayout{pw, ph, PageRect{0, 0, pw, ph}};
    }
    const double s = std::min(pw / width, ph / height);
    const double dw = width * s;
    // Keeps a very flat image from vanishing: 20000 x 1 would come out about 0.04 points high and
    // is raised to 0.5.
    const double dh = std::max(height * s, 0.5);
    return ImagePageLayout{pw, ph, PageRect{(pw - dw) / 2, (ph - dh) / 2, dw, dh}};
}

JobTask<QString> PdfConvert::imagesToPdf(QStringList images, ImagesToPdfOptions options, JobContext job)
{
    if (images.isEmpty()) {
        throw AppException(currentL10n()->coreErrChooseOneImage(), false);
    }
    QString target;
    if (options.at) {
        target = *options.at;
    } else {
        JobTask<QString> naming =
            _context->storage()->newFile(options.name, options.folder, NewFileOptions{true, true, job});
        target = co_await std::move(naming);
    }
    QStringList capped;
    std::exception_ptr failure;
    // Images being capped on workers, oldest first; they are taken up in order.
    std::deque<PendingCap> inFlight;
    try {
        QStringList pages;
        QList<ImagePageLayout> layouts;
        for (const QString& image : images) {
            job.checkCancelled();
            // A name of this job alone: capped scans of jobs side by side never mix.
            const QString temp =
                co_await exclusiveTemp(_context->storage(), QStringLiteral("scan-capped"), QStringLiteral("jpg"));
            // Noted before its worker starts, so the clean-up covers it however the run ends.
            capped.append(temp);
            const CapImageFileMessage message{image, options.maxLongSide.value_or(noCap), temp};
            inFlight.push_back(
                PendingCap{image, temp, runOnWorker(nullptr, &capInWorker, message, job.workerCancelFlag())});
            // The third image pushed makes the loop wait for the first, so a fourth starts only
            // when at most two others are still queued.
            if (int(inFlight.size()) >= capsInFlight) {
                JobTask<void> taking = takeOldestCap(&inFlight, &pages, &layouts, options.onLeftOut, job);
                co_await taking;
            }
        }
        while (!inFlight.empty()) {
            JobTask<void> taking = takeOldestCap(&inFlight, &pages, &layouts, options.onLeftOut, job);
            co_await taking;
        }
        // Reached when onLeftOut has taken every image; without that callback the first bad one
        // has already thrown.
        if (pages.isEmpty()) {
            throw AppException(currentL10n()->coreErrImageUnreadable(), false);
        }
        const PdfOutputFrame::WriteBody body = [pages, layouts](std::shared_ptr<sheaf::Pdf> pdf,
                                                                sheaf::DataSinkPtr sink) {
            return sheaf::PdfTask<void>::group([&](sheaf::CancelHookPtr) {
                return buildImagePages(std::move(pdf), std::move(sink), pages, layouts);
            });
        };
        // The pages read the temporary files during this write, so they can be deleted only after
        // it.
        JobTask<QString> writing = PdfOutputFrame::writeFrom(target, body, std::nullopt, false, {}, job);
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure the workers still capping finish before their files go.
    while (!inFlight.empty()) {
        PendingCap pending = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            co_await std::move(pending.capping);
        } catch (...) {
            // the first failure is the one that goes on
        }
    }
    // Runs after success as well. Only temporary names are in this list, so the caller's own
    // images are not touched.
    for (const QString& temp : capped) {
        deleteQuietlyNow(temp);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return target;
}

JobTask<QStringList> PdfConvert::extractEmbeddedImages(QString input, ProgressCallback onProgress, JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = extractImagesIn(scope, input, onProgress, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

JobTask<QStringList> PdfConvert::extractImagesIn(CopyScopePtr scope, QString input, ProgressCallback onProgress,
                                                 JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    // Shared with saveImages, which appends as it goes: if the read throws, its count is lost but
    // the list of files to delete is not.
    auto written = std::make_shared<QStringList>();
    std::exception_ptr failure;
    try {
        const QString copy = co_await _context->copies()->readable(scope, input, job);
        StorageService* storage = _context->storage();
        const DocumentRead<int> read = [storage, input, written, onProgress, job](std::shared_ptr<sheaf::Pdf>,
                                                                                  std::shared_ptr<sheaf::PdfDoc> doc) {
            return saveImages(std::move(doc), storage, input, written, onProgress, job);
        };
        const int count = co_await readDocument(copy, read, true, job);
        // A PDF without images counts as a failure, so callers never get an empty list.
        if (count == 0) {
            throw AppException(currentL10n()->coreErrNoEmbeddedImages(), false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // All or nothing: if the third image fails, the first two are deleted as well.
    if (failure) {
        for (const QString& file : *written) {
            deleteQuietlyNow(file);
        }
        std::rethrow_exception(failure);
    }
    co_return *written;
}

} // namespace orvel
