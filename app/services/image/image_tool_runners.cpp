/*
 * Turns the request of each image tool into calls on ImageService and shapes the answers for the
 * job system. A typical runner awaits the service, checks for cancellation once more and fills a
 * ToolResult with the files. Summaries are stored as functions of the localizations, so their text
 * is made when it is shown. The preview and scan page runners return bytes or temporary pictures
 * instead, and the scan runners delete their pictures themselves when cancelled. Errors from the
 * service pass through to whoever awaits the runner.
 */
#include "services/image/image_tool_runners.h"

#include "l10n/app_localizations.h"
#include "models/describe_size_change.h"
#include "services/image/image_service.h"
#include "services/io/file_write.h"

#include <exception>
#include <utility>

namespace orvel {

QString compressImageSummary(const SizeChange& change, qint64 targetBytes, const AppLocalizations& l10n)
{
    // Whole kilobytes, rounded down: a target of 150000 bytes is shown as 146.
    const int kb = int(targetBytes / 1024);
    QString note = describeSizeChange(change, l10n);
    // A reached target gets the plain description. A missed one gets a second line, which tells
    // stopping at the quality floor apart from missing the target otherwise.
    if (!change.reached) {
        note += QLatin1Char('\n')
            + (change.stoppedAtFloor ? l10n.imgCompressStoppedAtFloor(kb) : l10n.imgCompressMissed(kb));
    }
    return note;
}

JobTask<ToolResult> runCompressImage(ImageService* images, CompressImageRequest request, JobContext context)
{
    JobTask<SizeChange> compressing =
        images->compressToTarget(request.input, request.targetBytes, request.allowBelowFloor, context);
    const SizeChange change = co_await std::move(compressing);
    // A cancellation that arrives after the worker has finished is caught here, so the file is not
    // reported as a success.
    context.checkCancelled();
    const qint64 target = request.targetBytes;
    ToolResult result;
    result.files.append(change.file);
    // Captures copies, because the function is called after this coroutine and its locals are
    // gone.
    result.summary = [change, target](const AppLocalizations& l10n) {
        return compressImageSummary(change, target, l10n);
    };
    result.sizeChange = change;
    co_return result;
}

JobTask<ToolResult> runConvertImages(ImageService* images, ConvertImagesRequest request, JobContext context)
{
    // One at a time, in the selection's order; the first failure ends the job.
    ToolResult result;
    // The reference stays valid across the co_await because request is a by-value parameter and so
    // lives in the coroutine frame.
    for (const QString& file : request.inputs) {
        JobTask<QString> converting = images->convert(file, request.format, request.quality, context);
        const QString output = co_await std::move(converting);
        result.files.append(output);
        context.checkCancelled();
    }
    co_return result;
}

JobTask<ToolResult> runStitchImages(ImageService* images, StitchImagesRequest request, JobContext context)
{
    JobTask<QString> stitching = images->stitch(request.inputs, request.gap, request.vertical, context);
    const QString output = co_await std::move(stitching);
    context.checkCancelled();
    ToolResult result;
    result.files.append(output);
    co_return result;
}

JobTask<ToolResult> runBatchImages(ImageService* images, BatchImagesRequest request, JobContext context)
{
    JobTask<QStringList> processing = images->batch(request.inputs, request.format, request.maxWidth, request.quality,
                                                    request.stripMetadata, context);
    const QStringList outputs = co_await std::move(processing);
    context.checkCancelled();
    ToolResult result;
    result.files = outputs;
    const int count = int(outputs.size());
    // Captures the number alone, so the summary does not depend on the list of paths.
    result.summary = [count](const AppLocalizations& l10n) { return l10n.imgBatchDone(count); };
    co_return result;
}

JobTask<ToolResult> runEditImage(ImageService* images, EditImageRequest request, JobContext context)
{
    JobTask<QString> editing = images->edit(
        request.input, request.width, request.height, request.keepAspect, request.quarterTurns, request.flipHorizontal,
        request.brightness, request.contrast, request.saturation, request.format, request.quality, context);
    const QString output = co_await std::move(editing);
    context.checkCancelled();
    ToolResult result;
    result.files.append(output);
    co_return result;
}

JobTask<ToolResult> runBlurPhoto(ImageService* images, BlurPhotoRequest request, JobContext context)
{
    JobTask<QString> hiding =
        images->hideRegions(request.input, request.boxes, request.strength, request.style, context);
    const QString output = co_await std::move(hiding);
    context.checkCancelled();
    ToolResult result;
    result.files.append(output);
    result.summary = [](const AppLocalizations& l10n) { return l10n.imgBlurSaved(); };
    co_return result;
}

JobTask<ToolResult> runRemoveBackground(ImageService* images, RemoveBackgroundRequest request, JobContext context)
{
    // The pixels come from working, the reduced copy, while the saved file is named after input.
    JobTask<QByteArray> cutting = images->cutout(request.working, request.mask, request.background, request.softness,
                                                 request.halo, 2800, context);
    const QByteArray bytes = co_await std::move(cutting);
    // Taken from the same optional that cutout received, so the file extension and the summary
    // agree with the encoding of the bytes.
    const bool transparent = !request.background;
    JobTask<QString> saving = images->saveCutout(request.input, bytes, transparent, context);
    const QString output = co_await std::move(saving);
    context.checkCancelled();
    ToolResult result;
    result.files.append(output);
    result.summary = [transparent](const AppLocalizations& l10n) {
        return transparent ? l10n.imgRemoveSavedTransparent() : l10n.imgRemoveSavedBackground();
    };
    co_return result;
}

JobTask<QByteArray> runCutoutPreview(ImageService* images, CutoutPreviewRequest request, JobContext context)
{
    // No job is passed on, so the worker runs without this context's cancellation flag. A
    // cancelled preview is computed to its end and dropped by the check below.
    JobTask<QByteArray> cutting = images->cutout(request.working, request.mask, request.background, request.softness,
                                                 request.halo, CutoutPreviewRequest::side);
    const QByteArray bytes = co_await std::move(cutting);
    context.checkCancelled();
    co_return bytes;
}

ScanPageLook FilterScanPagesRequest::filtered(ScanPageLook look) const
{
    // With a filter given, only the filter changes: brightness 0.2 and one turn stay. With none,
    // the filter becomes original and brightness and contrast return to 0, while the turn still
    // stays. The look is a copy, so the caller's page is not altered.
    look.filter = filter.value_or(ScanFilter::original);
    if (!filter) {
        look.brightness = 0;
        look.contrast = 0;
    }
    return look;
}

JobTask<QString> runRenderScanPage(ImageService* images, RenderScanPageRequest request, JobContext context)
{
    const ScanPageLook look = request.look;
    JobTask<QString> rendering =
        images->editScanPage(look.source, look.filter, look.quarterTurns, look.brightness, look.contrast);
    const QString rendered = co_await std::move(rendering);
    // The service was called without the job, so the temporary picture has to be removed here. The
    // deletion comes first because checkCancelled leaves by exception.
    if (context.isCancelled()) {
        deleteQuietlyNow(rendered);
        context.checkCancelled();
    }
    co_return rendered;
}

// Gives back either a picture for each page or none: an error or cancellation midway deletes the
// pictures already made. The request's own looks are not modified; the new ones travel in the
// result.
JobTask<QList<FilteredScanPage>> runFilterScanPages(ImageService* images, FilterScanPagesRequest request,
                                                    JobContext context)
{
    QList<FilteredScanPage> done;
    std::exception_ptr failure;
    const qint64 total = request.pages.size();
    try {
        for (const auto& [key, look] : request.pages) {
            context.checkCancelled();
            // Reports the pages finished so far, before the next one starts: three pages give 0, 1
            // and 2 of 3, and the call after the loop adds 3 of 3.
            context.report(JobProgress{done.size(), total, std::nullopt, JobStep::page});
            const ScanPageLook filtered = request.filtered(look);
            JobTask<QString> rendering = images->editScanPage(filtered.source, filtered.filter, filtered.quarterTurns,
                                                              filtered.brightness, filtered.contrast);
            const QString rendered = co_await std::move(rendering);
            // Appended only once the picture exists. If a rendering fails, editScanPage has
            // already removed its own output, so done lists exactly the files left to delete.
            done.append(FilteredScanPage{key, filtered, rendered});
        }
        // Inside the try on purpose: a cancellation during the last page has to go through the
        // same clean-up.
        context.checkCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (const FilteredScanPage& page : done) {
            deleteQuietlyNow(page.file);
        }
        std::rethrow_exception(failure);
    }
    context.report(JobProgress{total, total, std::nullopt, JobStep::page});
    co_return done;
}

JobTask<ToolResult> runCleanImage(ImageService* images, CleanImageRequest request, JobContext context)
{
    JobTask<QString> cleaning = images->stripMetadata(request.input, context);
    const QString output = co_await std::move(cleaning);
    context.checkCancelled();
    ToolResult result;
    result.files.append(output);
    // Captures nothing, since this text does not depend on the file.
    result.summary = [](const AppLocalizations& l10n) { return l10n.imgPrivacyDone(); };
    co_return result;
}

} // namespace orvel
