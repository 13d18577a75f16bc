/*
 * Carries out image work for coroutine callers: a method checks its input, obtains an output path,
 * packs a message and awaits one engine job on a pool thread. Paths from tempOutput go to
 * runJobInto, which deletes the file when the job fails. Library and passport files come from
 * storage and go to plain runJob, while batch and compressToTarget add a clean-up of their own.
 * Where preflight is used, it is awaited before an output path is requested, so a refused input
 * leaves no new file. The storage pointer is the state shared between calls.
 */
#include "services/image/image_service.h"
#include "services/image/image_tool_requests.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "services/io/file_write.h"
#include "core/scope_exit.h"
#include "core/run_on_worker.h"
#include "services/image/signature_images.h"
#include "services/jobs/job_context.h"
#include "services/jobs/worker_cancel_scope.h"
#include "services/library/storage_service.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <new>
#include <type_traits>
#include <vector>

namespace orvel {

namespace {

// Texts of the catalogue in the language on screen.
QString targetMin10Text() { return currentL10n()->coreErrTargetMin10(); }
QString alreadySmallerText() { return currentL10n()->coreErrImageAlreadySmaller(); }
QString cannotShrinkText() { return currentL10n()->coreErrImageCannotShrink(); }
// The number put into the text is the limit edit() tests for width and height, so the two have to
// change together.
QString imageTooLargeText() { return currentL10n()->coreErrImageTooLarge(12000); }
QString chooseImagesText() { return currentL10n()->coreErrChooseImages(); }
QString drawBoxText() { return currentL10n()->coreErrDrawBox(); }

const QString imagesFolder = QStringLiteral("Images");
const QString passportFolder = QStringLiteral("Passport");
const QString rotatedName = QStringLiteral("rotated.png");
const QString nupName = QStringLiteral("nup-page.jpg");
const QString scanName = QStringLiteral("scan-page.jpg");
const QString signatureName = QStringLiteral("signature.png");
const QString importName = QStringLiteral("signature-import.png");

// Maps a void result to bool, so a job without an answer still yields a value. This is what lets
// batch keep its running photos in a vector of JobTask<bool>.
template <typename R>
using Value = std::conditional_t<std::is_void_v<R>, bool, R>;

// The worker side of runJob: the job sees its cancellation between frames,
// and memory running out ends it with the too-large error, as the pixel
// budget would, not with whatever step happened to fail.
template <typename R, typename M>
R runCancellable(R (*job)(const M&), M message, WorkerCancelFlag cancelled)
{
    // Set up before the job is called and held until this function is left, so the cancellation
    // flag is in place for the whole run, including the unwinding after an error.
    const WorkerCancelScope scope(std::move(cancelled));
    try {
        return job(message);
    } catch (const std::bad_alloc&) {
        // Just std::bad_alloc is translated; other exceptions from the job pass through this
        // function untouched.
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
}

// Runs job on a worker; every exception travels back as it was thrown. The
// task is named: GCC 12 destroys a temporary twice when its co_await throws.
template <typename R, typename M>
JobTask<Value<R>> runJob(R (*job)(const M&), M message, JobContext context)
{
    // The template arguments are written out because runOnWorker receives a plain function pointer
    // and cannot deduce them. The message is moved along, so the job reads the worker call's own
    // message and not a variable of the caller.
    QCoro::Task<R> running = runOnWorker(QThreadPool::globalInstance(), &runCancellable<R, M>, job, std::move(message),
                                         context.workerCancelFlag());
    // Awaiting a void task gives nothing to store, and a variable of type void would not compile,
    // so the choice has to be made at compile time.
    if constexpr (std::is_void_v<R>) {
        co_await std::move(running);
        co_return true;
    } else {
        R value = co_await std::move(running);
        co_return value;
    }
}

// Runs job like runJob for a job that writes output; when it fails, output is
// deleted before the error goes on, so a failed job leaves no file behind.
template <typename R, typename M>
JobTask<Value<R>> runJobInto(QString output, R (*job)(const M&), M message, JobContext context)
{
    // The guard holds output by reference. That works because output is a by-value parameter
    // living in the coroutine frame, and the guard, declared later, is destroyed before it. The
    // deletion follows the await, when the worker has already ended with its error.
    const auto removeOutput = onFailure([&output] { deleteQuietlyNow(output); });
    Value<R> value = co_await runJob(job, std::move(message), std::move(context));
    co_return value;
}

// Works from the text after the last dot of the name and does not open the file, so the key says
// what the file is called, not what it contains.
QString extensionKey(const QString& file)
{
    return normalizeImageFormat(QFileInfo(file).suffix());
}

// Path and bytes travel in one struct because runJob hands a job exactly one message.
struct BytesFileMessage {
    QByteArray bytes;
    QString output;
};

// The bytes already encoded, written over the output through a staging file.
void writeBytesFile(const BytesFileMessage& message)
{
    writeFileAtomicSync(message.output, message.bytes);
}

// Catches on the worker whatever photoQualityJob throws, so runCancellable sees a normal return
// with an empty optional and has no memory error to translate.
std::optional<PhotoQuality> photoQualityOrNothing(const PhotoQualityMessage& message)
{
    try {
        return photoQualityJob(message);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// The storage is referred to, not owned: nothing here deletes it, so it has to outlive the service
// and the coroutines still running on it.
ImageService::ImageService(StorageService* storage) : _storage(storage) {}

JobTask<void> ImageService::preflight(QStringList files, JobContext job)
{
    CountQuery noPages;
    JobTask<void> checking = job.checkInputs(std::move(files), std::move(noPages));
    co_await std::move(checking);
}

// The returned path normally names an empty file that already exists. Callers therefore pass it to
// runJobInto, so that a failed job does not leave the empty file behind.
JobTask<QString> ImageService::tempOutput(QString name)
{
    const QString path = co_await _storage->newTempFile(std::move(name));
    // Temporary names are not reserved; creating the file at once keeps two
    // jobs that ask for the same name apart.
    QFile file(path);
    // NewOnly refuses a file that already exists, so this open cannot truncate another job's
    // picture. The path is returned whichever way the open goes.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.close();
    }
    co_return path;
}

// With record false the caller has to register the path itself, as batchOutputs does once it has
// settled on a name; the other callers pass true.
JobTask<QString> ImageService::newLibraryFile(QString name, bool record, JobContext job)
{
    // Arguments of awaited calls are named values: GCC 12 mishandles
    // temporaries with destructors in a co_await operand.
    const QString folder = imagesFolder;
    const NewFileOptions options{record, true, std::move(job)};
    auto result = co_await _storage->newFile(std::move(name), folder, options);
    co_return result;
}

// Differs from newLibraryFile in its folder and in having no record parameter: a passport file is
// recorded on creation.
JobTask<QString> ImageService::newPassportFile(QString name, JobContext job)
{
    const QString folder = passportFolder;
    const NewFileOptions options{true, true, std::move(job)};
    auto result = co_await _storage->newFile(std::move(name), folder, options);
    co_return result;
}

JobTask<QString> ImageService::rotatePng(QString file, int degrees, JobContext job)
{
    // The C++ remainder keeps the sign of the dividend, hence the second step: -90 gives -90, then
    // 270; 450 gives 90; -360 gives 0.
    const int turn = ((degrees % 360) + 360) % 360;
    if (turn == 0) {
        // A whole turn returns the input path itself, not a copy. A caller that deletes the result
        // later must first make sure it differs from the file it passed in.
        co_return file;
    }
    const QString output = co_await tempOutput(rotatedName);
    RotatePngMessage message{turn, file, output};
    co_await runJobInto(output, &rotatePngJob, std::move(message), job);
    co_return output;
}

// Only reads, so there is no output to clean up on failure. The reader's error reaches the caller
// as thrown, except that lack of memory arrives as imageTooManyPixels.
JobTask<ImageSize> ImageService::size(QString file, JobContext job)
{
    auto result = co_await runJob(&readImageSize, file, job);
    co_return result;
}

JobTask<ImageInfo> ImageService::info(QString file, JobContext job)
{
    auto result = co_await runJob(&readImageInfo, file, job);
    co_return result;
}

JobTask<ImageService::FileWithSize> ImageService::preparePortrait(QString file, int maxSide, QString name,
                                                                  JobContext job)
{
    const QStringList inputs(file);
    co_await preflight(inputs, job);
    const QString output = co_await tempOutput(std::move(name));
    PreparePortraitMessage message{file, maxSide, output};
    // The job answers with the size of the portrait, so width and height are filled in without
    // opening the output again.
    const ImageSize written = co_await runJobInto(output, &preparePortraitJob, std::move(message), job);
    FileWithSize result;
    result.file = output;
    result.width = written.width;
    result.height = written.height;
    co_return result;
}

JobTask<QStringList> ImageService::batchOutputs(QStringList files, QString ext, JobContext job)
{
    // Holds the lower-cased file names already given out in this run. Two inputs with the same
    // base name in different folders would otherwise be able to share one output.
    QSet<QString> chosen;
    QStringList outputs;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Cuts at the last dot only, so "trip.day1.png" keeps "trip.day1" as its base.
        const QString base = QFileInfo(files[i]).completeBaseName();
        const qsizetype n = i + 1;
        const QString firstName = base + QStringLiteral("-batch") + ext;
        // Not recorded yet, because this candidate may still be rejected below; the accepted path
        // is registered by addOutput.
        QString path = co_await newLibraryFile(firstName, false, job);
        // Tests the name storage returned, not the one asked for. With "a/Photo.png" and
        // "b/photo.png" and the extension ".jpg", a second path named "photo-batch.jpg" clashes
        // with "Photo-batch.jpg", so "photo-batch-2.jpg" is tried next, then
        // "photo-batch-2-1.jpg".
        for (int attempt = 0; chosen.contains(QFileInfo(path).fileName().toLower()); ++attempt) {
            const QString suffix = attempt == 0 ? QStringLiteral("-batch-%1").arg(n)
                                                : QStringLiteral("-batch-%1-%2").arg(n).arg(attempt);
            const QString name = base + suffix + ext;
            path = co_await newLibraryFile(name, false, job);
        }
        chosen.insert(QFileInfo(path).fileName().toLower());
        job.addOutput(path);
        outputs.append(path);
    }
    co_return outputs;
}

// All or nothing: either each input has its output, at the same index in the returned list, or the
// outputs are deleted and the first error is thrown. All names are settled before the first photo
// is sent to a worker.
JobTask<QStringList> ImageService::batch(QStringList files, QString format, std::optional<int> maxWidth, int quality,
                                         bool stripMetadata, JobContext job)
{
    if (files.isEmpty()) {
        throw AppException(chooseImagesText());
    }
    co_await preflight(files, job);
    const QString key = normalizeImageFormat(format);
    // Accepts a key with or without its dot: "jpg" becomes ".jpg" and ".jpg" stays as it is.
    const QString ext = key.startsWith(u'.') ? key : QStringLiteral(".") + key;
    QStringList outputs;
    std::exception_ptr error;
    try {
        outputs = co_await batchOutputs(files, ext, job);
        // Photos go to the workers a few at a time: enough to keep the cores
        // busy, few enough that the decoded photos in flight stay well under
        // a gigabyte for 24-megapixel pictures.
        const qsizetype inFlight = std::clamp<qsizetype>(QThread::idealThreadCount(), 1, 4);
        for (qsizetype start = 0; start < files.size(); start += inFlight) {
            // Checked between rounds; a round already under way learns of the cancellation through
            // the flag its workers hold.
            job.checkCancelled();
            std::vector<JobTask<bool>> running;
            for (qsizetype i = start; i < std::min(files.size(), start + inFlight); ++i) {
                BatchImagesMessage message;
                message.format = key;
                message.inputs = QStringList(files[i]);
                message.outputs = QStringList(outputs[i]);
                message.maxWidth = maxWidth;
                message.quality = quality;
                message.stripMetadata = stripMetadata;
                // Stored without being awaited, so the photos of a round can overlap. Awaiting
                // here would process them one after another.
                running.push_back(runJob(&batchImagesJob, std::move(message), job));
            }
            // Every photo of the round is awaited before an error goes on, so
            // no worker still writes an output the clean-up below deletes.
            std::exception_ptr roundError;
            for (JobTask<bool>& photo : running) {
                try {
                    co_await photo;
                } catch (...) {
                    // Keeps the first error in input order, which need not be the earliest in
                    // time; later errors of the same round are dropped.
                    if (!roundError) {
                        roundError = std::current_exception();
                    }
                }
            }
            if (roundError) {
                std::rethrow_exception(roundError);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Covers the photos finished in earlier rounds too: if the sixth of ten fails, the first
        // five outputs go as well.
        for (const QString& output : outputs) {
            deleteQuietlyNow(output);
        }
        std::rethrow_exception(error);
    }
    co_return outputs;
}

JobTask<SizeChange> ImageService::compressToTarget(QString file, qint64 targetBytes, bool allowBelowFloor,
                                                   JobContext job)
{
    // The limit itself is accepted: 10240 bytes passes and 10239 is refused.
    if (targetBytes < CompressImageRequest::minimumTargetBytes) {
        throw AppException(targetMin10Text());
    }
    const QFileInfo input(file);
    // Has to come before the size is read: QFileInfo reports 0 bytes for a missing file, and the
    // caller would then be told that the image is already small enough.
    if (!input.exists()) {
        throw AppException(AppErrorCode::imageGone);
    }
    const qint64 before = input.size();
    // An equal size is refused too: a file of 50000 bytes with a target of 50000 has nothing to
    // gain.
    if (targetBytes >= before) {
        throw AppException(alreadySmallerText());
    }
    const QStringList inputs(file);
    co_await preflight(inputs, job);
    // Transparency decides the output format, because JPEG has no alpha channel. The same flag
    // picks the extension and goes to the job, so name and content agree.
    const bool png = co_await runJob(&imageHasTransparency, file, job);
    const QString outputName =
        derivedName(file, QStringLiteral("compressed"), png ? QStringLiteral("png") : QStringLiteral("jpg"));
    const QString output = co_await newLibraryFile(outputName, true, job);
    std::exception_ptr error;
    SizeChange change;
    try {
        CompressToTargetMessage message{allowBelowFloor, file, output, png, targetBytes};
        const CompressToTargetAnswer answer = co_await runJob(&compressToTargetJob, std::move(message), job);
        // Thrown inside the try so that the finished but useless output is deleted below. For an
        // original of 200000 bytes, an answer of 200000 fails, while 199999 is kept even if the
        // target was missed.
        if (answer.bytes >= before) {
            throw AppException(cannotShrinkText());
        }
        // A missed target is a result and not an error: reached and stoppedAtFloor travel with the
        // change, and compressImageSummary turns them into a remark for the user.
        change = SizeChange{output, before, answer.bytes, answer.reached, answer.stoppedAtFloor, {}};
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        deleteQuietlyNow(output);
        std::rethrow_exception(error);
    }
    co_return change;
}

JobTask<QString> ImageService::composeNupPage(QStringList files, int perPage, JobContext job)
{
    const QString output = co_await tempOutput(nupName);
    ComposeNupPageMessage message{files, output, perPage, 90};
    co_await runJobInto(output, &composeNupPageJob, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::editScanPage(QString file, ScanFilter filter, int quarterTurns, double brightness,
                                            double contrast, JobContext job)
{
    const QString output = co_await tempOutput(scanName);
    // The message is filled by position. Brightness and contrast are neighbours of the same type,
    // so swapping them would still compile.
    ScanEditMessage message{brightness, contrast, filter, file, output, quarterTurns};
    co_await runJobInto(output, &scanEditJob, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::convert(QString file, QString format, int quality, JobContext job)
{
    const QStringList inputs(file);
    co_await preflight(inputs, job);
    const QString key = normalizeImageFormat(format);
    const QString outputName = derivedName(file, QStringLiteral("converted"), key);
    const QString output = co_await newLibraryFile(outputName, true, job);
    ConvertImageMessage message{key, file, output, quality};
    // There is no clean-up here when the job fails; the path is already on record as an output of
    // job. The same holds for the other methods that pair a recorded file with plain runJob.
    co_await runJob(&convertImageJob, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::edit(QString file, std::optional<int> width, std::optional<int> height, bool keepAspect,
                                    int quarterTurns, bool flipHorizontal, double brightness, double contrast,
                                    double saturation, QString format, int quality, JobContext job)
{
    // A missing dimension counts as 0 and passes. 12000 is allowed and 12001 is refused, before
    // the input is checked or an output created.
    if (width.value_or(0) > 12'000 || height.value_or(0) > 12'000) {
        throw AppException(imageTooLargeText());
    }
    const QStringList inputs(file);
    co_await preflight(inputs, job);
    const QString key = normalizeImageFormat(format);
    const QString outputName = derivedName(file, QStringLiteral("edited"), key);
    const QString output = co_await newLibraryFile(outputName, true, job);
    // Set field by field, not by position, since many of the values share a type and a swapped
    // pair would go unnoticed.
    EditImageMessage message;
    message.brightness = brightness;
    message.contrast = contrast;
    message.flipHorizontal = flipHorizontal;
    message.format = key;
    message.height = height;
    message.input = file;
    message.keepAspect = keepAspect;
    message.output = output;
    message.quality = quality;
    message.quarterTurns = quarterTurns;
    message.saturation = saturation;
    message.width = width;
    co_await runJob(&editImageJob, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::stripMetadata(QString file, JobContext job)
{
    const QStringList inputs(file);
    co_await preflight(inputs, job);
    QString key = extensionKey(file);
    // Keeps the input's format where it can be written and otherwise falls back to lossless PNG.
    // The key names the file and goes to the job, so both must use the value chosen here.
    if (!isImageOutputFormat(key)) {
        key = QStringLiteral("png");
    }
    const QString outputName = derivedName(file, QStringLiteral("clean"), key);
    const QString output = co_await newLibraryFile(outputName, true, job);
    StripMetadataMessage message{key, file, output};
    co_await runJob(&stripMetadataJob, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::stitch(QStringList files, int gap, bool vertical, JobContext job)
{
    // Also guards files.first() below, which requires a list that is not empty.
    if (files.size() < 2) {
        throw AppException(AppErrorCode::needTwoImages);
    }
    co_await preflight(files, job);
    const QString outputName = derivedName(files.first(), QStringLiteral("stitched"), QStringLiteral("jpg"));
    const QString output = co_await newLibraryFile(outputName, true, job);
    StitchImagesMessage message{gap, files, output, vertical};
    co_await runJob(&stitchImagesJob, std::move(message), job);
    co_return output;
}

JobTask<ImageService::FileWithAspect> ImageService::trimSignature(QString file, JobContext job)
{
    const QString output = co_await tempOutput(signatureName);
    TrimTransparentMessage message{file, output, 6};
    // The job's answer is the aspect alone; the path is joined to it here because the worker does
    // not return it.
    const double aspect = co_await runJobInto(output, &trimTransparentJob, std::move(message), job);
    co_return FileWithAspect{output, aspect};
}

JobTask<ImageService::FileWithAspect> ImageService::importSignature(QString file, quint32 ink, JobContext job)
{
    const QString output = co_await tempOutput(importName);
    ImportSignatureMessage message{ink, file, output};
    const double aspect = co_await runJobInto(output, &importSignatureJob, std::move(message), job);
    co_return FileWithAspect{output, aspect};
}

// Creates no file: the bytes come back in memory, so a preview can drop them and a final run can
// hand them to saveCutout.
JobTask<QByteArray> ImageService::cutout(QString file, PersonMask mask, std::optional<quint32> background,
                                         double edgeSoftness, double haloTrim, int maxSide, JobContext job)
{
    CutoutMessage message{background, edgeSoftness, haloTrim, file, std::move(mask), maxSide};
    auto result = co_await runJob(&cutoutJob, std::move(message), job);
    co_return result;
}

// The bytes are written as they are, so transparent has to match how they were encoded: it merely
// chooses between a ".png" and a ".jpg" name. runRemoveBackground derives it from the same
// optional background that it gives to cutout.
JobTask<QString> ImageService::saveCutout(QString file, QByteArray bytes, bool transparent, JobContext job)
{
    const QString name = transparent ? derivedName(file, QStringLiteral("cutout"), QStringLiteral("png"))
                                     : derivedName(file, QStringLiteral("no-background"), QStringLiteral("jpg"));
    const QString output = co_await newLibraryFile(name, true, job);
    BytesFileMessage message{std::move(bytes), output};
    co_await runJob(&writeBytesFile, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::hideRegions(QString file, QList<HideBox> boxes, int strength, HideStyle style,
                                           JobContext job)
{
    if (boxes.isEmpty()) {
        throw AppException(drawBoxText());
    }
    QString key = extensionKey(file);
    // Only these three formats keep their own extension; a "bmp", for instance, is saved as PNG.
    // The adjusted key is used for both the name and the message.
    if (key != QLatin1String("jpg") && key != QLatin1String("png") && key != QLatin1String("webp")) {
        key = QStringLiteral("png");
    }
    const QString outputName = derivedName(file, QStringLiteral("hidden"), key);
    const QString output = co_await newLibraryFile(outputName, true, job);
    HideRegionsMessage message{std::move(boxes), key, file, output, strength, style};
    co_await runJob(&hideRegionsJob, std::move(message), job);
    co_return output;
}

JobTask<QByteArray> ImageService::passportPreview(PassportComposeMessage compose, JobContext job)
{
    auto result = co_await runJob(&passportPreviewJob, std::move(compose), job);
    co_return result;
}

// Failures are absorbed in two places: photoQualityOrNothing handles those of the measurement
// itself, and the handlers here take what is thrown on the way to or from the worker.
JobTask<std::optional<PhotoQuality>> ImageService::photoQuality(QString file, std::optional<PortraitFace> face,
                                                                std::optional<PersonMask> mask, JobContext job)
{
    PhotoQualityMessage message{std::move(face), file, std::move(mask)};
    std::optional<PhotoQuality> quality;
    try {
        quality = co_await runJob(&photoQualityOrNothing, std::move(message), job);
    } catch (const JobCancelled&) {
        throw;
    } catch (...) {
        quality.reset();
    }
    co_return quality;
}

// Takes the same compose message as passportPreview and wraps it whole in the export message,
// adding the output path and the optional size limit.
JobTask<QString> ImageService::passportPhoto(PassportComposeMessage compose, QString name,
                                             std::optional<qint64> maxBytes, JobContext job)
{
    const QString output = co_await newPassportFile(std::move(name), job);
    PassportExportMessage message{std::move(compose), maxBytes, output, 96};
    co_await runJob(&passportExportJob, std::move(message), job);
    co_return output;
}

JobTask<QString> ImageService::printSheet(QString file, PrintSheet sheet, JobContext job)
{
    // The paper's fileId becomes part of the name, so a sheet with the id "x" asks for
    // "passport-sheet-x.jpg".
    const QString name =
        QStringLiteral("passport-sheet-") + QString::fromUtf8(printSheetPaper(sheet).fileId) + QStringLiteral(".jpg");
    const QString output = co_await newPassportFile(name, job);
    PrintSheetMessage message{300, file, output, sheet};
    co_await runJob(&printSheetJob, std::move(message), job);
    co_return output;
}

} // namespace orvel
