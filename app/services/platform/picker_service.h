#pragma once
// The one place screens ask the user for input files, over the
// "orvel/file_selector" plugin: every picker opens the file-open dialog with
// its extensions, except the camera picker on a host with a camera
// ("orvel/camera"). Cancelling gives none or an empty list; so does a channel
// nobody serves ("nothing picked"). A chosen file that no longer exists when
// the dialog answers is refused (coreErrSelectedFileGone), as is an old
// office format and a HEIC or HEIF photo (coreErrImageFormat), which the
// photo pickers (image, images, pdfOrImage) show so that it can be refused.
//
// Failures go to onError when the root view has set it (not awaited; the
// picker then answers none or an empty list), else to the caller. The
// photo-source hook is not used on this desktop. Main thread only.
#include "services/platform/photo_source.h"

#include <QCoroTask>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace orvel {

class PluginRegistry;

class PickerService {
public:
    // captureFolder: where camera photos are taken, a folder inside Orvel's
    // private temporary folder (none: the camera takes no photo).
    explicit PickerService(PluginRegistry* plugins = nullptr, QString captureFolder = {})
        : _plugins(plugins), _captureFolder(std::move(captureFolder))
    {
    }

    std::function<QCoro::Task<void>(std::exception_ptr)> onError;
    std::function<QCoro::Task<std::optional<PhotoSource>>()> askPhotoSource;

    QCoro::Task<std::optional<QString>> pdf();
    QCoro::Task<QStringList> pdfs();
    QCoro::Task<std::optional<QString>> image();
    QCoro::Task<QStringList> images();
    QCoro::Task<std::optional<QString>> pdfOrImage();
    QCoro::Task<QStringList> scannedFiles();
    // A photo from the camera where the host serves one and it has a camera
    // (a capture in cameraCaptureFolder, the caller's to delete), else the
    // image file dialog. A capture folder that cannot be made private
    // (makePrivateFolder: a link, a file, another user's folder) fails the
    // capture with a FileSystemError before the camera writes anything.
    QCoro::Task<std::optional<QString>> camera();
    bool hasCamera() const;
    QString cameraCaptureFolder() const { return _captureFolder; }
    // Whether file is a camera capture rather than a file the user chose.
    bool isCameraCapture(const QString& file) const;
    QCoro::Task<std::optional<QString>> documentPhoto();
    // extension such as "docx"; the old format (extension less its last
    // letter) is shown too but refused.
    QCoro::Task<std::optional<QString>> office(QString extension);
    QCoro::Task<std::optional<QString>> textFile();
    QCoro::Task<std::optional<QString>> anyFile();

    // The 16 image extensions without dots.
    static const QStringList& imageExtensions();

private:
    static QCoro::Task<QStringList> choose(PickerService* self, QStringList extensions, bool multiple,
                                           QString oldFormat, QString newFormat);
    QCoro::Task<std::optional<QString>> single(QStringList extensions, QString oldFormat = {}, QString newFormat = {});
    QCoro::Task<QStringList> multiple(QStringList extensions);
    QCoro::Task<std::optional<QString>> takeCameraPhoto();
    void report(std::exception_ptr error);

    PluginRegistry* _plugins;
    QString _captureFolder;
};

} // namespace orvel
