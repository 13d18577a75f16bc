/*
 * Opens the file dialog or the camera and turns the plugin's callback into an awaitable answer.
 * The public pickers differ in the extensions they pass; single and multiple hand those to choose,
 * which shows the dialog and checks what came back, while takeCameraPhoto has a capture written
 * into the private folder. single, multiple and takeCameraPhoto treat failures alike: with onError
 * set, the error goes to report and the picker answers empty, otherwise it is rethrown to the
 * caller.
 */
#include "services/platform/picker_service.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "core/latch.h"
#include "core/plugin_registry.h"
#include "core/private_folder.h"
#include "services/plugins/camera_plugin.h"
#include "services/plugins/file_selector_plugin.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <memory>

namespace orvel {

const QStringList& PickerService::imageExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
        QStringLiteral("bmp"), QStringLiteral("gif"),  QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("tga"), QStringLiteral("ico"),  QStringLiteral("psd"), QStringLiteral("exr"),
        QStringLiteral("pnm"), QStringLiteral("pbm"),  QStringLiteral("pgm"), QStringLiteral("ppm"),
    };
    return extensions;
}

namespace {

// The photo pickers show HEIC and HEIF files too, so that choosing one is
// answered with why it cannot be used rather than the file missing from the
// dialog.
const QStringList& photoExtensions()
{
    static const QStringList extensions =
        PickerService::imageExtensions() + QStringList{QStringLiteral("heic"), QStringLiteral("heif")};
    return extensions;
}

} // namespace

// Called from catch blocks, where co_await is not allowed, so the handler runs unawaited. Callers
// check that onError is set first, since calling an empty std::function throws.
void PickerService::report(std::exception_ptr error)
{
    unawaited(onError(error), QStringLiteral("PickerService.onError"));
}

// One unusable file refuses the whole selection: with a.pdf and a deleted b.pdf picked, nothing is
// returned and the exception leaves through the caller's catch. An empty oldFormat switches the
// old-format check off.
QCoro::Task<QStringList> PickerService::choose(PickerService* self, QStringList extensions, bool multiple,
                                               QString oldFormat, QString newFormat)
{
    auto* selector = self->_plugins
                         ? self->_plugins->pluginAs<FileSelectorPlugin>(QString::fromLatin1(FileSelectorPlugin::channel))
                         : nullptr;
    if (!selector) {
        co_return QStringList(); // nothing serves the channel: nothing picked
    }
    // Latch and list are shared with the callback, so they stay valid whichever of callback and
    // coroutine ends last.
    auto answered = std::make_shared<Latch>();
    auto chosen = std::make_shared<QStringList>();
    selector->openFilesNamed(currentL10n()->photoSourceFiles(), extensions, multiple,
                             [answered, chosen](QStringList files) {
                                 *chosen = std::move(files);
                                 answered->release();
                             });
    co_await answered->wait();
    for (const QString& file : *chosen) {
        if (!QFileInfo(file).isFile()) {
            throw AppException(currentL10n()->coreErrSelectedFileGone());
        }
        // Lowercased so that PHOTO.HEIC is refused like photo.heic; this holds for every dialog
        // picker, whatever extensions it passed.
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix == u"heic" || suffix == u"heif") {
            throw AppException(currentL10n()->coreErrImageFormat());
        }
        if (!oldFormat.isEmpty() && suffix == oldFormat) {
            throw AppException(currentL10n()->coreErrOldFormatChoose(oldFormat, newFormat));
        }
    }
    co_return *chosen;
}

QCoro::Task<std::optional<QString>> PickerService::single(QStringList extensions, QString oldFormat, QString newFormat)
{
    try {
        const QStringList files = co_await choose(this, extensions, false, oldFormat, newFormat);
        if (files.isEmpty()) {
            co_return std::nullopt;
        }
        co_return files.first();
    } catch (...) {
        // Rethrown inside the handler to keep the original exception; once reported, control falls
        // out to the empty answer below.
        if (!onError) {
            throw;
        }
        report(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> PickerService::multiple(QStringList extensions)
{
    try {
        auto result = co_await choose(this, extensions, true, QString(), QString());
        co_return result;
    } catch (...) {
        if (!onError) {
            throw;
        }
        report(std::current_exception());
    }
    co_return QStringList();
}

QCoro::Task<std::optional<QString>> PickerService::pdf() { return single({QStringLiteral("pdf")}); }
QCoro::Task<QStringList> PickerService::pdfs() { return multiple({QStringLiteral("pdf")}); }
QCoro::Task<std::optional<QString>> PickerService::image()
{
    return single(photoExtensions());
}
QCoro::Task<QStringList> PickerService::images()
{
    return multiple(photoExtensions());
}
QCoro::Task<std::optional<QString>> PickerService::pdfOrImage()
{
    return single(QStringList{QStringLiteral("pdf")} + photoExtensions());
}
QCoro::Task<QStringList> PickerService::scannedFiles()
{
    return multiple(QStringList{QStringLiteral("pdf")} + imageExtensions());
}
// The fallback dialog's file belongs to the user, while a capture is the caller's to delete;
// isCameraCapture tells the two apart.
QCoro::Task<std::optional<QString>> PickerService::camera()
{
    return hasCamera() ? takeCameraPhoto() : single(imageExtensions());
}

bool PickerService::hasCamera() const
{
    auto* camera = _plugins ? _plugins->pluginAs<CameraPlugin>(QString::fromLatin1(CameraPlugin::channel)) : nullptr;
    return camera && camera->hasCamera();
}

// Compares the file's parent folder with the capture folder as text: captures/a.jpg matches,
// captures/old/a.jpg does not. Neither path has links resolved, the file need not exist, and an
// empty capture folder matches nothing.
bool PickerService::isCameraCapture(const QString& file) const
{
    return !file.isEmpty() && !_captureFolder.isEmpty() &&
           QFileInfo(file).absolutePath() == QFileInfo(_captureFolder).absoluteFilePath();
}

QCoro::Task<std::optional<QString>> PickerService::takeCameraPhoto()
{
    try {
        auto* camera = _plugins ? _plugins->pluginAs<CameraPlugin>(QString::fromLatin1(CameraPlugin::channel)) : nullptr;
        if (!camera) {
            co_return std::nullopt;
        }
        const QString folder = cameraCaptureFolder();
        // Photos of the user's face: readable by the user alone, in a folder
        // nobody else holds or leads elsewhere.
        if (folder.isEmpty() || !makePrivateFolder(folder)) {
            throw FileSystemError(FileSystemErrorKind::general, folder, QStringLiteral("Cannot create the folder"));
        }
        // A fresh UUID per capture keeps one photo from overwriting another.
        const QString path = QDir(folder).filePath(
            QStringLiteral("capture-%1.jpg").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const auto l10n = currentL10n();
        auto answered = std::make_shared<Latch>();
        auto taken = std::make_shared<std::optional<QString>>();
        camera->takePhoto(path, CameraPlugin::Texts{l10n->imgPassportTake(), l10n->imgPassportTake(), l10n->uiCancel()},
                          [answered, taken](std::optional<QString> file) {
                              *taken = std::move(file);
                              answered->release();
                          });
        co_await answered->wait();
        // A path without a file behind it counts as no photo, not as a failure.
        if (*taken && QFileInfo(**taken).isFile()) {
            co_return *taken;
        }
        co_return std::nullopt;
    } catch (...) {
        if (!onError) {
            throw;
        }
        report(std::current_exception());
    }
    co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> PickerService::documentPhoto() { return single(imageExtensions()); }
// For "DOCX", e becomes docx and old doc: the dialog gets both extensions, and choose then refuses
// report.doc with a message given the two formats. The lower case matters because choose compares
// against a lowercased suffix.
QCoro::Task<std::optional<QString>> PickerService::office(QString extension)
{
    const QString e = extension.toLower();
    const QString old = e.chopped(1);
    return single({e, old}, old, e);
}
QCoro::Task<std::optional<QString>> PickerService::textFile()
{
    return single({QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("csv"), QStringLiteral("log")});
}
// No old format is passed, so choose checks only that the file exists and is not HEIC or HEIF.
QCoro::Task<std::optional<QString>> PickerService::anyFile() { return single({}); }

} // namespace orvel
