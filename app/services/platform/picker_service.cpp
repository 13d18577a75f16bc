#include "services/platform/picker_service.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/latch.h"
#include "core/plugin_registry.h"
#include "services/platform/plugins/file_selector_plugin.h"
#include "core/latch.h"

#include <QFileInfo>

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

void PickerService::report(std::exception_ptr error)
{
    unawaited(onError(error), QStringLiteral("PickerService.onError"));
}

QCoro::Task<QStringList> PickerService::choose(PickerService* self, QStringList extensions, bool multiple,
                                               QString oldFormat, QString newFormat)
{
    auto* selector = self->_plugins
                         ? self->_plugins->pluginAs<FileSelectorPlugin>(QString::fromLatin1(FileSelectorPlugin::channel))
                         : nullptr;
    if (!selector) {
        co_return QStringList(); // nothing serves the channel: nothing picked
    }
    auto answered = std::make_shared<Latch>();
    auto chosen = std::make_shared<QStringList>();
    selector->openFiles(extensions, multiple, [answered, chosen](QStringList files) {
        *chosen = std::move(files);
        answered->release();
    });
    co_await answered->wait();
    for (const QString& file : *chosen) {
        if (!QFileInfo(file).isFile()) {
            throw AppException(currentL10n()->coreErrSelectedFileGone());
        }
        if (!oldFormat.isEmpty() && QFileInfo(file).suffix().toLower() == oldFormat) {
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
        co_return co_await choose(this, extensions, true, QString(), QString());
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
QCoro::Task<std::optional<QString>> PickerService::image() { return single(imageExtensions()); }
QCoro::Task<QStringList> PickerService::images() { return multiple(imageExtensions()); }
QCoro::Task<std::optional<QString>> PickerService::pdfOrImage()
{
    return single(QStringList{QStringLiteral("pdf")} + imageExtensions());
}
QCoro::Task<QStringList> PickerService::scannedFiles()
{
    return multiple(QStringList{QStringLiteral("pdf")} + imageExtensions());
}
QCoro::Task<std::optional<QString>> PickerService::camera() { return single(imageExtensions()); }
QCoro::Task<std::optional<QString>> PickerService::documentPhoto() { return single(imageExtensions()); }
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
QCoro::Task<std::optional<QString>> PickerService::anyFile() { return single({}); }

} // namespace orvel
