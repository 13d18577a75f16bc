/*
 * Turns a file into a name, a page count and a page-drawing function, then hands them to a
 * replaceable print step. documentFor picks the path: an image is decoded directly, a PDF is
 * inspected and rendered page by page, and an office file is converted to PDF first. With the
 * default step, the plugin calls back for the pages it wants, deliverPage draws them, and a final
 * outcome callback lets printWithPlugin finish.
 */
#include "services/platform/print_service.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/bind_task.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "core/latch.h"
#include "core/plugin_registry.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/office/office_preview_service.h"
#include "services/pdf/pdf_service.h"
#include "services/plugins/print_plugin.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace orvel {

namespace {

QImage imagePage(const QString& file, int widthPx)
{
    checkImageFileSize(file);
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        throw AppException(AppErrorCode::renderPage);
    }
    // At most one byte over the limit is read, so a file that grows after the size check cannot
    // fill memory.
    const QByteArray bytes = input.read(maxImageFileBytes + 1);
    input.close();
    // Large photos are decoded at the width the printer asked for.
    try {
        return decodePicture(bytes, widthPx > 0 ? PictureRequest::atMostWide(widthPx) : PictureRequest{});
    } catch (const AppException& error) {
        // Too many pixels keeps its own error; any other AppException from decoding falls through
        // to the general renderPage one. Other exception types pass straight on.
        if (error.code() == AppErrorCode::imageTooManyPixels) {
            throw;
        }
    }
    throw AppException(AppErrorCode::renderPage);
}

QCoro::Task<QImage> pdfPage(PdfService* pdf, QString file, int page, int widthPx)
{
    const std::optional<QByteArray> png = co_await pdf->renderPage(file, page, widthPx);
    QImage image = png ? QImage::fromData(*png, "PNG") : QImage();
    if (image.isNull()) {
        // Pages are counted from 0 here but from 1 in the message: page 0 is reported as 1.
        throw AppException(currentL10n()->coreErrRenderPageN(page + 1));
    }
    co_return image;
}

// done is called after a failure too, with a null image; without that call the plugin would get no
// answer for the page.
QCoro::Task<void> deliverPage(PrintService::Document document, int page, int widthPx,
                              std::function<void(QImage)> done)
{
    QImage image;
    try {
        image = co_await document.page(page, widthPx);
    } catch (...) {
        // The plugin aborts the job on a null page.
    }
    done(image);
}

} // namespace

PrintService::PrintService(PdfService* pdf, OfficePreviewService* officePreview, StorageService* storage,
                           PluginRegistry* plugins)
    : printFunction([plugins](Document document) { return printWithPlugin(plugins, std::move(document)); }),
      _pdf(pdf),
      _officePreview(officePreview),
      _storage(storage)
{
}

bool PrintService::canPrint(const QString& path)
{
    switch (documentTypeOf(path)) {
    case DocumentType::pdf:
    case DocumentType::image:
    case DocumentType::docx:
    case DocumentType::xlsx:
    case DocumentType::pptx:
        return true;
    default:
        return false;
    }
}

QCoro::Task<PrintService::Document> PrintService::documentFor(QString file)
{
    Document document;
    document.name = QFileInfo(file).completeBaseName();
    if (documentTypeOf(file) == DocumentType::image) {
        document.pageCount = 1;
        document.page = bindTask(
            [](QString f, int, int w) -> QCoro::Task<QImage> { co_return imagePage(f, w); }, file);
        co_return document;
    }
    QString pdfFile = file;
    if (documentTypeOf(file) != DocumentType::pdf) {
        pdfFile = co_await _officePreview->pdfFor(file);
    }
    const PdfInspection facts = co_await _pdf->inspect(pdfFile);
    document.pageCount = facts.pageCount;
    PdfService* pdf = _pdf;
    // Captures copies, and pdfPage takes its arguments by value, so its coroutine frame owns the
    // path while it is suspended. The PdfService must outlive the document.
    document.page = [pdf, pdfFile](int page, int widthPx) { return pdfPage(pdf, pdfFile, page, widthPx); };
    co_return document;
}

QCoro::Task<bool> PrintService::print(QString file)
{
    if (!QFileInfo(file).isFile()) {
        throw AppException(currentL10n()->coreErrFileGone());
    }
    if (!canPrint(file)) {
        throw AppException(currentL10n()->coreErrChooseOffice());
    }
    Document document = co_await documentFor(file);
    auto result = co_await printFunction(std::move(document));
    co_return result;
}

QCoro::Task<bool> PrintService::printWithPlugin(PluginRegistry* plugins, Document document)
{
    PrintPlugin* plugin = plugins ? plugins->pluginAs<PrintPlugin>(QString::fromLatin1(PrintPlugin::channel)) : nullptr;
    if (!plugin) {
        co_return false;
    }
    struct Answer {
        Latch done;
        PrintPlugin::Outcome outcome = PrintPlugin::Outcome::cancelled;
    };
    // Shared with the outcome callback, which may run after this function has suspended.
    auto answer = std::make_shared<Answer>();
    plugin->print(
        document.name, document.pageCount,
        [document](int page, int widthPx, std::function<void(QImage)> done) {
            // The callback is no coroutine and cannot await the drawing, so the task is left to
            // run and answers through done.
            unawaited(deliverPage(document, page, widthPx, std::move(done)), QStringLiteral("print page"));
        },
        [answer](PrintPlugin::Outcome outcome) {
            answer->outcome = outcome;
            answer->done.release();
        });
    co_await answer->done.wait();
    if (answer->outcome == PrintPlugin::Outcome::failed) {
        throw AppException(currentL10n()->coreErrRenderPages());
    }
    co_return answer->outcome == PrintPlugin::Outcome::printed;
}

} // namespace orvel
