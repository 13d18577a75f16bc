// Image stamps: PNGs drawn onto pages at places chosen on a preview, turned
// against the page's rotation so that they stand upright as displayed. The
// stamps' part of PdfDecorations; the logo watermark draws through it too.
#include "services/pdf/pdf_decorations.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/image/image_ops.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvel {

namespace {

// Draws images onto PDF pages so that they stand upright whatever the page's rotation. stamp opens
// a scope for the temporary copies and runs stampIn inside it. stampIn checks the stamps and hands
// editFrom a mutation that runs placeAll, which places them one after another through placeImage.
// Where the page is turned, placeImage draws a counter-turned PNG and keeps it in a cache that
// stampIn owns. The turned files must last as long as the edit, since later stamps draw them
// again, and stampIn deletes them afterwards on success and on failure alike.
void turnInWorker(RotatePngMessage message) { rotatePngJob(message); }

} // namespace

// Deletes the files but leaves the entries in the map, so the cache must not be drawn from
// afterwards.
void deleteTurnedImages(const TurnedImages& cache)
{
    for (const QString& file : cache) {
        deleteQuietlyNow(file);
    }
}

JobTask<PageRect> PdfDecorations::visibleBoxOf(std::shared_ptr<sheaf::PdfEditor> editor, int page)
{
    const sheaf::PdfRect media = co_await editor->pageMediaBox(page);
    const std::optional<sheaf::PdfRect> crop = co_await editor->pageCropBox(page);
    std::optional<PageRect> cropRect;
    if (crop) {
        cropRect = toPageRect(*crop);
    }
    co_return visibleBox(toPageRect(media), cropRect);
}

// rect is in fractions of the page as displayed, and previewRectToPdf maps it through box and
// rotation into page coordinates. The cache must belong to this one image, because its only key is
// the turn.
JobTask<void> PdfDecorations::placeImage(std::shared_ptr<sheaf::PdfEditor> editor, int page, QString image,
                                         PageRect rect, int rotation, double opacity,
                                         std::shared_ptr<TurnedImages> cache, PageRect box)
{
    const PageRect target = previewRectToPdf(box, rect, rotation);
    // The turn that cancels the page's rotation: a page at 90 needs 270, a page at 180 needs 180,
    // and an unrotated page gives 0 and draws the image file itself.
    const int turn = normalizedRotation(360 - normalizedRotation(rotation));
    QString drawn = image;
    if (turn != 0) {
        if (const auto found = cache->constFind(turn); found != cache->cend()) {
            drawn = found.value();
        } else {
            // A name of this operation alone: jobs stamping side by side never
            // draw each other's turned images.
            QDir().mkpath(_context->storage()->tempFolder());
            const QString turned = QDir(_context->storage()->tempFolder())
                                       .filePath(QStringLiteral("turned-%1.png").arg(PdfOutputFrame::uniqueToken()));
            PdfOutputFrame::createExclusively(turned);
            // Entered before the worker runs, so that a turn that fails halfway still leaves its
            // file in the cache for stampIn to delete.
            cache->insert(turn, turned);
            const RotatePngMessage message{turn, image, turned};
            QCoro::Task<void> turning = runOnWorker(nullptr, &turnInWorker, message);
            co_await std::move(turning);
            drawn = turned;
        }
    }
    // The size is read only here, because a turned file gets its content from the worker awaited
    // above.
    const auto source = std::make_shared<sheaf::FileSource>(drawn, QFileInfo(drawn).size());
    co_await editor->addImageStamp(page, source, toPdfRect(target), opacity);
}

JobTask<QString> PdfDecorations::stamp(QString input, QList<PdfStamp> stamps, QString suffix, QString nameFrom,
                                       JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = stampIn(scope, input, stamps, suffix, nameFrom, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

JobTask<QString> PdfDecorations::stampIn(CopyScopePtr scope, QString input, QList<PdfStamp> stamps, QString suffix,
                                         QString nameFrom, JobContext job)
{
    if (stamps.isEmpty()) {
        throw AppException(currentL10n()->coreErrNothingToPlace(), false);
    }
    co_await PdfOperationContext::requireInput(input, false, job);
    const PdfInspection info = co_await _context->inspectIn(scope, input, job);
    // One bad stamp refuses the whole request, before an output is named or a page is touched.
    for (const PdfStamp& one : stamps) {
        if (one.page < 0 || one.page >= info.pageCount || !QFileInfo(one.image).isFile()) {
            throw AppException(currentL10n()->coreErrNothingToPlace(), false);
        }
    }
    // One cache per image path: each image is turned once per turn.
    auto caches = std::make_shared<QMap<QString, std::shared_ptr<TurnedImages>>>();
    // A file opened with its password is edited as it is, so that the signed
    // copy keeps the original's protection; others go through a readable copy.
    const std::optional<QString> password = job.passwordFor(input);
    QString copy = input;
    if (!password) {
        JobTask<QString> reading = _context->copies()->readable(scope, input, job);
        copy = co_await std::move(reading);
    }
    const QString namedAfter = nameFrom.isEmpty() ? input : nameFrom;
    const QString out = co_await _context->output(namedAfter, suffix, job);
    const QList<sheaf::PdfPageInfo> pages = info.pages;
    const PdfOutputFrame::Mutation mutation =
        [this, stamps, caches, pages](std::shared_ptr<sheaf::PdfEditor> editor) -> JobTask<void> {
        // The lambda is no coroutine itself: placeAll takes its arguments by value and so holds
        // them for as long as it runs.
        return placeAll(editor, stamps, caches, pages);
    };
    // The exception is held back so that one cleanup below serves both outcomes, then it is thrown
    // on unchanged.
    std::exception_ptr failure;
    try {
        co_await PdfOutputFrame::editFrom(copy, out, mutation, std::nullopt, false, password, job);
    } catch (...) {
        failure = std::current_exception();
    }
    for (const auto& cache : *caches) {
        deleteTurnedImages(*cache);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return out;
}

JobTask<void> PdfDecorations::placeAll(std::shared_ptr<sheaf::PdfEditor> editor, QList<PdfStamp> stamps,
                                       std::shared_ptr<QMap<QString, std::shared_ptr<TurnedImages>>> caches,
                                       QList<sheaf::PdfPageInfo> pages)
{
    for (const PdfStamp& one : stamps) {
        const int rotation = pages.value(one.page).rotation;
        const PageRect box = co_await visibleBoxOf(editor, one.page);
        const PageRect rect = clampToPage(one.box);
        // A first use of the image inserts a null pointer here, which is filled below. One image
        // on pages turned 0, 90 and 90 makes a single turned file, used twice.
        auto& cache = (*caches)[one.image];
        if (!cache) {
            cache = std::make_shared<TurnedImages>();
        }
        co_await placeImage(editor, one.page, one.image, rect, rotation, 1.0, cache, box);
    }
}

} // namespace orvel
