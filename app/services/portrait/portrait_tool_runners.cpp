/*
 * Opens a photo for the cutout and face blur tools: prepare a bounded working copy, analyse that
 * copy, then fill the result the screen shows. Later steps use the working copy and not the input,
 * so masks and face boxes are in its pixels. What was found is reported as a phrase that is put
 * into words only when it is given the localizations.
 */
#include "services/portrait/portrait_tool_runners.h"

#include "core/scope_exit.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/portrait/portrait_service.h"

#include <QFile>

#include <utility>

namespace orvel {

// The cast matters where char is signed: a confidence of 200 would read as -56 and not be counted.
// A 400 x 300 mask has 120000 bytes, so fewer than 2400 of them above 128 means no person.
bool OpenCutoutRequest::foundNoPerson(const PersonMask& mask)
{
    qsizetype above = 0;
    for (const char byte : mask.confidence) {
        above += static_cast<unsigned char>(byte) > 128 ? 1 : 0;
    }
    return double(above) < 0.02 * double(mask.confidence.size());
}

JobPhrase OpenBlurPhotoResult::note() const
{
    if (!faces) {
        return [](const AppLocalizations& l) { return l.imgBlurNoDetection(); };
    }
    if (faces->isEmpty()) {
        return [](const AppLocalizations& l) { return l.imgBlurNoFaces(); };
    }
    // Captured by value, because the phrase may be called after this result is gone.
    const int count = int(faces->size());
    return [count](const AppLocalizations& l) { return l.imgBlurFound(count); };
}

JobTask<OpenCutoutResult> runOpenCutout(ImageService* images, PortraitService* portrait, OpenCutoutRequest request,
                                        JobContext context)
{
    JobTask<ImageService::FileWithSize> preparing =
        images->preparePortrait(request.input, OpenCutoutRequest::workingSide, context);
    const ImageService::FileWithSize working = co_await std::move(preparing);
    // The working copy is the caller's once the result is; an opening that
    // fails or is cancelled before that leaves none behind.
    const auto removeWorking = onFailure([&working] { QFile::remove(working.file); });
    // The portrait service is given no context, so a cancel during the analysis is noticed only by
    // the checks before and after it.
    context.checkCancelled();
    JobTask<PortraitAnalysis> analysing = portrait->analyze(working.file);
    const PortraitAnalysis analysis = co_await std::move(analysing);
    context.checkCancelled();
    OpenCutoutResult result;
    result.working = working.file;
    // This test comes first because foundNoPerson needs a mask to read. Both notices are normal
    // returns, so the working copy stays and its path goes out with the result.
    if (!analysis.mask) {
        result.notice = [](const AppLocalizations& l) { return l.imgRemoveUnavailable(); };
        co_return result;
    }
    if (OpenCutoutRequest::foundNoPerson(*analysis.mask)) {
        result.notice = [](const AppLocalizations& l) { return l.imgRemoveNoPerson(); };
        co_return result;
    }
    result.mask = analysis.mask;
    result.quality = analysis.maskQuality();
    CutoutPreviewRequest preview;
    preview.working = working.file;
    preview.mask = *analysis.mask;
    preview.background = request.background;
    preview.softness = request.softness;
    preview.halo = request.halo;
    // The guard above still applies here: a preview that fails removes the working copy too.
    JobTask<QByteArray> previewing = runCutoutPreview(images, std::move(preview), context);
    result.preview = co_await std::move(previewing);
    co_return result;
}

JobTask<OpenBlurPhotoResult> runOpenBlurPhoto(ImageService* images, PortraitService* portrait,
                                              OpenBlurPhotoRequest request, JobContext context)
{
    JobTask<ImageService::FileWithSize> preparing =
        images->preparePortrait(request.input, OpenBlurPhotoRequest::workingSide, context);
    const ImageService::FileWithSize working = co_await std::move(preparing);
    // The guard refers to working, which is declared before it and so is destroyed after it.
    const auto removeWorking = onFailure([&working] { QFile::remove(working.file); });
    context.checkCancelled();
    JobTask<std::optional<QList<PortraitFace>>> detecting = portrait->detectFaces(working.file);
    const std::optional<QList<PortraitFace>> faces = co_await std::move(detecting);
    context.checkCancelled();
    OpenBlurPhotoResult result;
    result.source = request.input;
    result.working = working.file;
    // The size is that of the working copy, to match the face boxes, while source keeps the path
    // of the photo as it was given.
    result.width = working.width;
    result.height = working.height;
    result.faces = faces;
    co_return result;
}

} // namespace orvel
