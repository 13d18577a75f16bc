#pragma once
// ImageService: the one door through which the rest of the system runs image
// work. Each method checks its inputs on the main thread, names its output
// (library outputs through StorageService::newFile in "Images", temporary
// ones through newTempFile), runs one job of the image engine in a background
// worker over a copied message and awaits its single answer. An AppException
// raised in the worker reaches the caller unchanged.
//
// Workers never see the running job: cancellation and the preflight gate are
// checked here, before and between worker runs, and a worker sees only the
// job's cancellation flag (WorkerCancelScope), so a decode stops between
// frames. Memory running out in a worker ends the job with
// imageTooManyPixels. Main thread only; keeps no state besides the storage
// reference.
#include "models/size_change.h"
#include "services/image/cutout.h"
#include "services/image/image_ops.h"
#include "services/image/passport_photo.h"
#include "services/image/portrait_analysis.h"
#include "services/image/scan_filters.h"
#include "services/jobs/job_task.h"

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

    JobTask<QString> rotatePng(QString file, int degrees);
    JobTask<ImageSize> size(QString file);
    JobTask<ImageInfo> info(QString file);
    JobTask<FileWithSize> preparePortrait(QString file, int maxSide, QString name);
    JobTask<FileWithSize> preparePortrait(QString file, int maxSide)
    {
        return preparePortrait(std::move(file), maxSide, QStringLiteral("portrait.jpg"));
    }
    JobTask<QStringList> batch(QStringList files, QString format, std::optional<int> maxWidth, int quality,
                                   bool stripMetadata);
    JobTask<SizeChange> compressToTarget(QString file, qint64 targetBytes, bool allowBelowFloor);
    JobTask<QString> composeNupPage(QStringList files, int perPage);
    JobTask<QString> editScanPage(QString file, ScanFilter filter, int quarterTurns, double brightness,
                                      double contrast);
    JobTask<QString> convert(QString file, QString format, int quality);
    JobTask<QString> edit(QString file, std::optional<int> width, std::optional<int> height, bool keepAspect,
                              int quarterTurns, bool flipHorizontal, double brightness, double contrast,
                              double saturation, QString format, int quality);
    JobTask<QString> stripMetadata(QString file);
    JobTask<QString> stitch(QStringList files, int gap, bool vertical);
    JobTask<FileWithAspect> trimSignature(QString file);
    JobTask<FileWithAspect> importSignature(QString file, quint32 ink);

    // The person of file cut out by mask: PNG bytes on transparency, or
    // JPEG on background (0xRRGGBB); the long side at most maxSide.
    JobTask<QByteArray> cutout(QString file, PersonMask mask, std::optional<quint32> background,
                               double edgeSoftness, double haloTrim, int maxSide = 2800);
    // Writes the bytes of cutout as a new file named after file.
    JobTask<QString> saveCutout(QString file, QByteArray bytes, bool transparent);
    // A copy of file with the boxes hidden and no metadata; no boxes: an error.
    JobTask<QString> hideRegions(QString file, QList<HideBox> boxes, int strength, HideStyle style);
    JobTask<QByteArray> passportPreview(PassportComposeMessage compose);
    // Nothing on any failure: the light and sharpness checks are then skipped.
    JobTask<std::optional<PhotoQuality>> photoQuality(QString file, std::optional<PortraitFace> face,
                                                      std::optional<PersonMask> mask);
    JobTask<QString> passportPhoto(PassportComposeMessage compose, QString name, std::optional<qint64> maxBytes);
    JobTask<QString> printSheet(QString file, PrintSheet sheet);

    // The preflight gate of the running job on a list of files.
    static JobTask<void> preflight(QStringList files);

    // Output names of a batch, in input order: base name + "-batch" + ext,
    // with "-batch-n" (n the position from 1) and then "-batch-n-i" where a
    // name of this run already differs only in case.
    JobTask<QStringList> batchOutputs(QStringList files, QString ext);

private:
    JobTask<QString> tempOutput(QString name);
    JobTask<QString> newLibraryFile(QString name, bool record = true);
    JobTask<QString> newPassportFile(QString name);

    StorageService* _storage;
};

} // namespace orvel
