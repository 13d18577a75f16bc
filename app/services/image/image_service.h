#pragma once
// ImageService: the one door through which the rest of the system runs image
// work. Each method checks its inputs on the main thread, names its output
// (library outputs through StorageService::newFile in "Images", temporary
// ones through newTempFile), runs one job of the image engine in a background
// worker over a copied message and awaits its single answer. An AppException
// raised in the worker reaches the caller unchanged.
//
// Each operation takes the job it works for (job, last; none for the
// previews and reads made outside any job). Workers never see the job:
// cancellation and the preflight gate are checked here, before and between
// worker runs, and a worker sees only the job's cancellation flag
// (WorkerCancelScope), so a decode stops between frames. A new library file
// is one of the job's outputs. Memory running out in a worker ends the job with
// imageTooManyPixels. Main thread only; keeps no state besides the storage
// reference.
#include "models/size_change.h"
#include "services/image/cutout.h"
#include "services/image/image_ops.h"
#include "services/image/passport_photo.h"
#include "services/image/portrait_analysis.h"
#include "services/image/scan_filters.h"
#include "services/jobs/job_context.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orvel {

class StorageService;

class ImageService {
public:
    explicit ImageService(StorageService* storage);

    StorageService* storage() const { return _storage; }

    struct FileWithSize {
        QString file;
        int width = 0;
        int height = 0;
    };
    struct FileWithAspect {
        QString file;
        double aspect = 1.0;
    };

    JobTask<QString> rotatePng(QString file, int degrees, JobContext job = {});
    JobTask<ImageSize> size(QString file, JobContext job = {});
    JobTask<ImageInfo> info(QString file, JobContext job = {});
    JobTask<FileWithSize> preparePortrait(QString file, int maxSide, QString name, JobContext job);
    JobTask<FileWithSize> preparePortrait(QString file, int maxSide, JobContext job)
    {
        return preparePortrait(std::move(file), maxSide, QStringLiteral("portrait.jpg"), std::move(job));
    }
    JobTask<QStringList> batch(QStringList files, QString format, std::optional<int> maxWidth, int quality,
                               bool stripMetadata, JobContext job);
    JobTask<SizeChange> compressToTarget(QString file, qint64 targetBytes, bool allowBelowFloor, JobContext job);
    JobTask<QString> composeNupPage(QStringList files, int perPage, JobContext job = {});
    JobTask<QString> editScanPage(QString file, ScanFilter filter, int quarterTurns, double brightness, double contrast,
                                  JobContext job = {});
    JobTask<QString> convert(QString file, QString format, int quality, JobContext job);
    JobTask<QString> edit(QString file, std::optional<int> width, std::optional<int> height, bool keepAspect,
                          int quarterTurns, bool flipHorizontal, double brightness, double contrast, double saturation,
                          QString format, int quality, JobContext job);
    JobTask<QString> stripMetadata(QString file, JobContext job);
    JobTask<QString> stitch(QStringList files, int gap, bool vertical, JobContext job);
    JobTask<FileWithAspect> trimSignature(QString file, JobContext job = {});
    JobTask<FileWithAspect> importSignature(QString file, quint32 ink, JobContext job = {});

    // The person of file cut out by mask: PNG bytes on transparency, or
    // JPEG on background (0xRRGGBB); the long side at most maxSide.
    JobTask<QByteArray> cutout(QString file, PersonMask mask, std::optional<quint32> background, double edgeSoftness,
                               double haloTrim, int maxSide = 2800, JobContext job = {});
    // Writes the bytes of cutout as a new file named after file.
    JobTask<QString> saveCutout(QString file, QByteArray bytes, bool transparent, JobContext job);
    // A copy of file with the boxes hidden and no metadata; no boxes: an error.
    JobTask<QString> hideRegions(QString file, QList<HideBox> boxes, int strength, HideStyle style, JobContext job);
    JobTask<QByteArray> passportPreview(PassportComposeMessage compose, JobContext job = {});
    // Nothing on any failure: the light and sharpness checks are then skipped.
    JobTask<std::optional<PhotoQuality>> photoQuality(QString file, std::optional<PortraitFace> face,
                                                      std::optional<PersonMask> mask, JobContext job = {});
    JobTask<QString> passportPhoto(PassportComposeMessage compose, QString name, std::optional<qint64> maxBytes,
                                   JobContext job);
    JobTask<QString> printSheet(QString file, PrintSheet sheet, JobContext job);

    // The preflight gate of job on a list of files.
    static JobTask<void> preflight(QStringList files, JobContext job);

    // Output names of a batch, in input order: base name + "-batch" + ext,
    // with "-batch-n" (n the position from 1) and then "-batch-n-i" where a
    // name of this run already differs only in case; each one an output of job.
    JobTask<QStringList> batchOutputs(QStringList files, QString ext, JobContext job);

private:
    JobTask<QString> tempOutput(QString name);
    // A new file in "Images", an output of job when record is set.
    JobTask<QString> newLibraryFile(QString name, bool record, JobContext job);
    JobTask<QString> newPassportFile(QString name, JobContext job);

    StorageService* _storage;
};

} // namespace orvel
