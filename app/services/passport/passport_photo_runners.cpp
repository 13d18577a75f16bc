/*
 * Runs the passport photo jobs as coroutines over the image and portrait services. Loading makes
 * two scaled copies, then analyses the smaller one and measures its quality with the face and mask
 * just found, so those two steps must stay in that order. Failed analysis or measuring only leaves
 * the result poorer, while a failed scaling or a cancellation ends the load and deletes its
 * copies. Making a photo writes the print first and then the online copy, if one is wanted.
 */
#include "services/passport/passport_photo_runners.h"

#include "services/image/image_service.h"
#include "services/io/file_write.h"
#include "services/passport/passport_wizard.h"
#include "services/portrait/portrait_service.h"

#include <exception>
#include <utility>

namespace orvel {

JobTask<PassportLoaded> runLoadPassportPhoto(ImageService* images, PortraitService* portrait,
                                             LoadPassportPhotoRequest request, JobContext context)
{
    // The two scalings run at once; a failure of either deletes what the other made.
    JobTask<ImageService::FileWithSize> working =
        images->preparePortrait(request.file, LoadPassportPhotoRequest::workSide, context);
    JobTask<ImageService::FileWithSize> scaling = images->preparePortrait(
        request.file, LoadPassportPhotoRequest::fullSide, QStringLiteral("portrait-full.jpg"), context);
    std::optional<ImageService::FileWithSize> work;
    std::optional<ImageService::FileWithSize> full;
    std::exception_ptr error;
    // Each scaling is awaited in its own try, so the second is still waited for when the first
    // fails and its file is known to the clean-up below. The first error is the one kept.
    try {
        work = co_await std::move(working);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        full = co_await std::move(scaling);
    } catch (...) {
        if (!error) {
            error = std::current_exception();
        }
    }
    // A cancellation noticed after both scalings succeeded becomes an error too, so that it takes
    // the same clean-up path.
    if (!error && context.isCancelled()) {
        error = std::make_exception_ptr(JobCancelled());
    }
    if (error) {
        if (work) {
            deleteQuietlyNow(work->file);
        }
        if (full) {
            deleteQuietlyNow(full->file);
        }
        std::rethrow_exception(error);
    }
    // A photo of 1600 px on its longer side is under both limits, so the copies come out alike.
    // One file is dropped and work and full then name the same path.
    if (full->width == work->width && full->height == work->height) {
        deleteQuietlyNow(full->file);
        full = work;
    }
    PassportLoaded loaded;
    loaded.work = work->file;
    loaded.full = full->file;
    // A working copy 2000 px wide and a full copy of 4800 give 2.4. finalChecks uses this to count
    // the crop's real pixels.
    loaded.fullScale = work->width > 0 ? double(full->width) / work->width : 1.0;
    // From here on both copies exist, and whatever leaves this block as an exception deletes them
    // first.
    try {
        try {
            JobTask<PortraitAnalysis> analysing = portrait->analyze(work->file);
            loaded.analysis = co_await std::move(analysing);
        } catch (const JobCancelled&) {
            // Must be caught before the catch-all, which would otherwise take a cancellation for a
            // failed analysis and carry on.
            throw;
        } catch (...) {
            // The load goes on with the size alone, as without a detector.
            PortraitAnalysis substitute;
            substitute.width = work->width;
            substitute.height = work->height;
            // Makes photoChecks report detectorUnavailable instead of noFace.
            substitute.detectorUnavailable = true;
            loaded.analysis = substitute;
        }
        context.checkCancelled();
        try {
            const std::optional<PortraitFace> face = loaded.analysis.faces.isEmpty()
                ? std::nullopt
                : std::optional<PortraitFace>(loaded.analysis.faces.first());
            JobTask<std::optional<PhotoQuality>> measuring =
                images->photoQuality(work->file, face, loaded.analysis.mask);
            loaded.quality = co_await std::move(measuring);
        } catch (const JobCancelled&) {
            throw;
        } catch (...) {
            // Without a quality, photoChecks leaves out the light and sharp checks.
            loaded.quality.reset();
        }
        context.checkCancelled();
    } catch (...) {
        deletePassportCopies(loaded.work, loaded.full);
        throw;
    }
    co_return loaded;
}

JobTask<MadePassportPhoto> runMakePassportPhoto(ImageService* images, MakePassportPhotoRequest request,
                                                JobContext context)
{
    // The reference stays valid across the awaits because request is held by value in the
    // coroutine.
    const PassportPreset& preset = request.preset;
    const QString slug = passportSlug(preset.name);
    // The empty argument is the byte limit: the print has none.
    JobTask<QString> printing = images->passportPhoto(
        request.print, passportPhotoName(slug, preset.printWidthPx(), preset.printHeightPx()), std::nullopt, context);
    MadePassportPhoto made;
    made.photo = co_await std::move(printing);
    context.checkCancelled();
    // Both are needed: a composed online message and a preset that defines an upload size.
    if (request.online && preset.digital) {
        std::optional<qint64> maxBytes;
        // A limit of 240 KB becomes 245,760 bytes; without one the online copy's size is
        // unlimited.
        if (preset.digital->maxKb) {
            maxBytes = qint64(*preset.digital->maxKb) * 1024;
        }
        JobTask<QString> writing = images->passportPhoto(
            *request.online, passportDigitalName(slug, preset.digital->widthPx, preset.digital->heightPx), maxBytes,
            context);
        made.digital = co_await std::move(writing);
        context.checkCancelled();
    }
    co_return made;
}

JobTask<QString> runPassportSheet(ImageService* images, PassportSheetRequest request, JobContext context)
{
    JobTask<QString> making = images->printSheet(request.photo, request.sheet, context);
    const QString file = co_await std::move(making);
    context.checkCancelled();
    co_return file;
}

} // namespace orvel
