// The camera library, data/camera.so: the viewfinder on Qt Multimedia. The
// program loads it at the first question about the camera (qt_camera.cpp),
// so that Qt Multimedia and the sound libraries it brings stay out of the
// start.
#include "plugins/camera_viewfinder.h"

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

#include <memory>

extern "C" bool orvelCameraPresent()
{
    // The device list is read afresh at each call, so a camera plugged in or pulled out later
    // changes the answer.
    return !QMediaDevices::videoInputs().isEmpty();
}

extern "C" void orvelCameraTakePhoto(QWidget* parent, const QString* pathArgument,
                                     const orvel::CameraPlugin::Texts* texts,
                                     std::function<void(std::optional<QString>)>* doneArgument)
{
    // The path is copied and the callback moved into locals, since the lambdas below run after
    // this function has returned and the caller's variables may be gone by then. The texts are
    // read only before the return, so their pointer is enough.
    const QString path = *pathArgument;
    std::function<void(std::optional<QString>)> done = std::move(*doneArgument);
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // With no default device the answer comes at once, inside this call, and no dialog is made.
    if (device.isNull()) {
        done(std::nullopt);
        return;
    }
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("orvelCamera"));
    // Closing deletes the dialog and with it its children: camera, session, capture and
    // viewfinder. Nothing else here has to free them.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(texts->title);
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
    auto* cancel = new QPushButton(texts->cancel, dialog);
    cancel->setObjectName(QStringLiteral("cameraCancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    auto* take = new QPushButton(texts->take, dialog);
    take->setObjectName(QStringLiteral("cameraTake"));
    take->setProperty("orvelButton", QStringLiteral("filled"));
    // Stays off until the capture reports that it is ready.
    take->setEnabled(false);
    actions->addWidget(cancel);
    actions->addWidget(take);
    layout->addLayout(actions);

    // Answered once: by the saved photo, or by closing the dialog.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    // Each signal lambda holds a copy of this one, and all share the same callback. It is moved
    // out and emptied before it runs, so a second call finds nothing. After a saved photo,
    // finish(file) answers first; accept() then emits finished, whose finish(std::nullopt) has no
    // effect.
    auto finish = [answer](std::optional<QString> file) {
        if (*answer) {
            auto once = std::move(*answer);
            *answer = nullptr;
            once(std::move(file));
        }
    };
    QObject::connect(capture, &QImageCapture::readyForCaptureChanged, take, &QPushButton::setEnabled);
    QObject::connect(take, &QPushButton::clicked, dialog, [capture, take, path] {
        // Keeps a second click from starting another capture to the same path while this one is
        // under way.
        take->setEnabled(false);
        capture->captureToFile(path);
    });
    QObject::connect(capture, &QImageCapture::imageSaved, dialog, [dialog, finish](int, const QString& file) {
        // Must come before accept(), which emits finished and would otherwise answer with no
        // photo.
        finish(file);
        dialog->accept();
    });
    QObject::connect(capture, &QImageCapture::errorOccurred, dialog,
                     [dialog, finish](int, QImageCapture::Error, const QString&) {
                         finish(std::nullopt);
                         dialog->reject();
                     });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Covers the ways out that have not answered yet, such as the cancel button, whose reject()
    // ends here too.
    QObject::connect(dialog, &QDialog::finished, dialog, [finish](int) { finish(std::nullopt); });
    camera->start();
    // Returns at once; the answer comes later through the signals.
    dialog->open();
}
