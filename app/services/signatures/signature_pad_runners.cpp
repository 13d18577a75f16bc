/*
 * Turns each pad request into a trimmed image file. A drawing or typed text is first painted into
 * a temporary file, which trimmedImage then hands to the image service and deletes; a photo goes
 * straight to the service's import. Each stage deletes its own file when it fails, before passing
 * the exception on.
 */
#include "services/signatures/signature_pad_runners.h"

#include "core/app_exception.h"
#include "services/image/image_service.h"
#include "services/image/ink_painting.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace orvel {

namespace {

// Takes its arguments by value, so the worker thread paints from its own copies.
QString paintDrawnSignature(QList<InkStroke> strokes, QSizeF size, QString file)
{
    return exportStrokesPng(strokes, size, file);
}

// The trimmed image of a painted one, which goes whatever happens; a trimmed
// image the job no longer wants goes too.
JobTask<SignatureImage> trimmedImage(ImageService* images, QString painted, JobContext job)
{
    // The failure is held rather than handled in the catch, so the painted file is deleted in one
    // place on success and failure alike.
    std::exception_ptr failure;
    SignatureImage image;
    try {
        job.checkCancelled();
        JobTask<ImageService::FileWithAspect> trimming = images->trimSignature(painted, job);
        const ImageService::FileWithAspect trimmed = co_await std::move(trimming);
        image = SignatureImage{trimmed.file, trimmed.aspect};
        // The image is assigned before this check, so a cancellation here still leaves its path
        // for the cleanup below.
        job.checkCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    deleteQuietlyNow(painted);
    if (failure) {
        if (!image.file.isEmpty()) {
            deleteQuietlyNow(image.file);
        }
        std::rethrow_exception(failure);
    }
    co_return image;
}

} // namespace

QSizeF DrawnSignatureRequest::imageSize() const
{
    // A pad of 400 × 150 gives 1600 × 600. The lower bound of 1 keeps a pad of zero width from
    // dividing by zero.
    return {imageWidth, imageWidth * padSize.height() / std::max(1.0, padSize.width())};
}

JobTask<SignatureImage> runDrawnSignature(StorageService* storage, ImageService* images, DrawnSignatureRequest request,
                                          JobContext job)
{
    // Checked before a temporary file is named, so an empty request leaves nothing behind.
    if (request.strokes.isEmpty()) {
        throw AppException(AppErrorCode::signatureEmpty);
    }
    JobTask<QString> naming = storage->newTempFile(QStringLiteral("pad.png"));
    const QString pad = co_await std::move(naming);
    try {
        // Cancellation is not looked at while painting; trimmedImage checks it first thing
        // afterwards.
        QFuture<QString> painting = QtConcurrent::run(paintDrawnSignature, request.strokes, request.imageSize(), pad);
        co_await painting;
    } catch (...) {
        deleteQuietlyNow(pad);
        throw;
    }
    JobTask<SignatureImage> trimming = trimmedImage(images, pad, job);
    SignatureImage image = co_await std::move(trimming);
    co_return image;
}

JobTask<SignatureImage> runTypedSignature(StorageService* storage, ImageService* images, TypedSignatureRequest request,
                                          JobContext job)
{
    if (request.layout.isEmpty()) {
        throw AppException(AppErrorCode::signatureEmpty);
    }
    JobTask<QString> naming = storage->newTempFile(QStringLiteral("typed.png"));
    const QString typed = co_await std::move(naming);
    try {
        QCoro::Task<QString> rendering = renderTypedSignaturePng(request.layout, request.ink, typed);
        co_await std::move(rendering);
    } catch (...) {
        deleteQuietlyNow(typed);
        throw;
    }
    JobTask<SignatureImage> trimming = trimmedImage(images, typed, job);
    SignatureImage image = co_await std::move(trimming);
    co_return image;
}

JobTask<SignatureImage> runPhotoSignature(ImageService* images, PhotoSignatureRequest request, JobContext job)
{
    job.checkCancelled();
    JobTask<ImageService::FileWithAspect> importing = images->importSignature(request.photo, request.inkColour(), job);
    const ImageService::FileWithAspect lifted = co_await std::move(importing);
    // Checked by hand, since the lifted image must go before JobCancelled is thrown.
    if (job.isCancelled()) {
        deleteQuietlyNow(lifted.file);
        throw JobCancelled();
    }
    co_return SignatureImage{lifted.file, lifted.aspect};
}

} // namespace orvel
