#include "services/image/image_tool_runners.h"

#include "l10n/app_localizations.h"
#include "models/describe_size_change.h"
#include "services/image/image_service.h"

#include <utility>

namespace orvel {

QString compressImageSummary(const SizeChange& change, qint64 targetBytes, const AppLocalizations& l10n)
{
    const int kb = int(targetBytes / 1024);
    QString note = describeSizeChange(change, l10n);
    if (!change.reached) {
        note += QLatin1Char('\n')
            + (change.stoppedAtFloor ? l10n.imgCompressStoppedAtFloor(kb) : l10n.imgCompressMissed(kb));
    }
    return note;
}

JobTask<ToolResult> runCompressImage(ImageService* images, CompressImageRequest request, JobContext context)
{
    JobTask<SizeChange> compressing =
        images->compressToTarget(request.input, request.targetBytes, request.allowBelowFloor);
    const SizeChange change = co_await std::move(compressing);
    context.checkCancelled();
    const qint64 target = request.targetBytes;
    ToolResult result;
    result.files.append(change.file);
    result.summary = [change, target](const AppLocalizations& l10n) {
        return compressImageSummary(change, target, l10n);
    };
    result.sizeChange = change;
    co_return result;
}

} // namespace orvel
