#include "plugins/qt_camera.h"

#ifdef ORVEL_HAVE_CAMERA
#include <QCamera>
#include <QCameraDevice>
#include <QDialog>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>
#endif

#include <memory>

namespace orvel::host {

bool cameraPresent()
{
#ifdef ORVEL_HAVE_CAMERA
    return !QMediaDevices::videoInputs().isEmpty();
#else
    return false;
#endif
}

QtCamera::QtCamera(QWidget* parent)
    : QObject(parent)
    , _parent(parent)
{
}

void QtCamera::takePhoto(QString path, Texts texts, std::function<void(std::optional<QString>)> done)
{
#ifdef ORVEL_HAVE_CAMERA
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        done(std::nullopt);
        return;
    }
    auto* dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("orvelCamera"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(texts.title);
    dialog->resize(720, 600);
    auto* camera = new QCamera(device, dialog);
    auto* session = new QMediaCaptureSession(dialog);
    auto* capture = new QImageCapture(dialog);
    capture->setFileFormat(QImageCapture::JPEG);
    capture->setQuality(QImageCapture::VeryHighQuality);
    auto* viewfinder = new QVideoWidget(dialog);
    session->setCamera(camera);
    session->setImageCapture(capture);
    session->setVideoOutput(viewfinder);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(viewfinder, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(texts.cancel, dialog);
    cancel->setObjectName(QStringLiteral("cameraCancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    auto* take = new QPushButton(texts.take, dialog);
    take->setObjectName(QStringLiteral("cameraTake"));
    take->setProperty("orvelButton", QStringLiteral("filled"));
    take->setEnabled(false);
    actions->addWidget(cancel);
    actions->addWidget(take);
    layout->addLayout(actions);

    // Answered once: by the saved photo, or by closing the dialog.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    auto finish = [answer](std::optional<QString> file) {
        if (*answer) {
            auto once = std::move(*answer);
            *answer = nullptr;
            once(std::move(file));
        }
    };
    connect(capture, &QImageCapture::readyForCaptureChanged, take, &QPushButton::setEnabled);
    connect(take, &QPushButton::clicked, dialog, [capture, take, path] {
        take->setEnabled(false);
        capture->captureToFile(path);
    });
    connect(capture, &QImageCapture::imageSaved, dialog, [dialog, finish](int, const QString& file) {
        finish(file);
        dialog->accept();
    });
    connect(
        capture, &QImageCapture::errorOccurred, dialog, [dialog, finish](int, QImageCapture::Error, const QString&) {
            finish(std::nullopt);
            dialog->reject();
        });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(dialog, &QDialog::finished, dialog, [finish](int) { finish(std::nullopt); });
    camera->start();
    dialog->open();
#else
    Q_UNUSED(path);
    Q_UNUSED(texts);
    done(std::nullopt);
#endif
}

} // namespace orvel::host
