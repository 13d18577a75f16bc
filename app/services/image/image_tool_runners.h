#pragma once
// The runners of the image tools: each takes its tool's request
// (image_tool_requests.h) and the job's JobContext, runs the image service and
// gives the ToolResult (files, summary, sizes). Main thread only.
#include "services/image/image_tool_requests.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/jobs/tool_result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvel {

class AppLocalizations;
class ImageService;
struct SizeChange;

JobTask<ToolResult> runCompressImage(ImageService* images, CompressImageRequest request, JobContext context);
JobTask<ToolResult> runConvertImages(ImageService* images, ConvertImagesRequest request, JobContext context);
JobTask<ToolResult> runStitchImages(ImageService* images, StitchImagesRequest request, JobContext context);
JobTask<ToolResult> runBatchImages(ImageService* images, BatchImagesRequest request, JobContext context);
JobTask<ToolResult> runEditImage(ImageService* images, EditImageRequest request, JobContext context);
JobTask<ToolResult> runBlurPhoto(ImageService* images, BlurPhotoRequest request, JobContext context);
JobTask<ToolResult> runRemoveBackground(ImageService* images, RemoveBackgroundRequest request, JobContext context);
JobTask<ToolResult> runCleanImage(ImageService* images, CleanImageRequest request, JobContext context);
// The preview's bytes (PNG with transparency, else JPEG).
JobTask<QByteArray> runCutoutPreview(ImageService* images, CutoutPreviewRequest request, JobContext context);
// The new picture of the page.
JobTask<QString> runRenderScanPage(ImageService* images, RenderScanPageRequest request, JobContext context);
// The pages in the request's order, reported page by page; a failure or a
// cancellation deletes the pictures made so far, so every page keeps its look.
JobTask<QList<FilteredScanPage>> runFilterScanPages(ImageService* images, FilterScanPagesRequest request,
                                                    JobContext context);

// The size line, and for a missed target why on a second line.
QString compressImageSummary(const SizeChange& change, qint64 targetBytes, const AppLocalizations& l10n);

} // namespace orvel
