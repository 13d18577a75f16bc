/*
 * Runs the portrait jobs on the global thread pool: each call packs the data folder and the file
 * path into a message, hands it to a worker and awaits the result as a coroutine. The job
 * functions themselves know nothing of the service or of coroutines.
 */
#include "services/portrait/portrait_service.h"

#include "core/app_exception.h"
#include "core/portrait_detector_data.h"
#include "core/run_on_worker.h"
#include "services/portrait/portrait_detector.h"

#include <QThreadPool>

#include <new>
#include <utility>

namespace orvel {

namespace {

// Memory running out in the worker ends the call with the too-large error.
template <typename R>
R runPortraitJob(R (*job)(const PortraitJobMessage&), PortraitJobMessage message)
{
    // Only std::bad_alloc is translated; other exceptions, such as a decoding failure, leave the
    // job unchanged.
    try {
        return job(message);
    } catch (const std::bad_alloc&) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
}

} // namespace

PortraitService::PortraitService(ImageService* images) : PortraitService(images, defaultPortraitDataFolder()) {}

PortraitService::PortraitService(ImageService* images, QString dataFolder)
    : _images(images), _dataFolder(std::move(dataFolder))
{
}

bool PortraitService::detectorAvailable() const
{
    return hasPortraitDetectorData(_dataFolder);
}

JobTask<std::optional<QList<PortraitFace>>> PortraitService::detectFaces(QString file)
{
    // The message holds its own strings, so the worker reads no member of this service while the
    // coroutine is suspended.
    PortraitJobMessage message{_dataFolder, file};
    QCoro::Task<std::optional<QList<PortraitFace>>> running =
        runOnWorker(QThreadPool::globalInstance(), &runPortraitJob<std::optional<QList<PortraitFace>>>,
                    &detectFacesJob, std::move(message));
    std::optional<QList<PortraitFace>> faces = co_await std::move(running);
    co_return faces;
}

JobTask<PortraitAnalysis> PortraitService::analyze(QString file)
{
    PortraitJobMessage message{_dataFolder, file};
    // runPortraitJob is what the worker runs, with the real job as its first argument; its
    // template argument must be that job's result type.
    QCoro::Task<PortraitAnalysis> running = runOnWorker(QThreadPool::globalInstance(), &runPortraitJob<PortraitAnalysis>,
                                                        &analyzePortraitJob, std::move(message));
    PortraitAnalysis analysis = co_await std::move(running);
    co_return analysis;
}

} // namespace orvel
