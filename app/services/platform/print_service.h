#pragma once
// Sends a PDF, an image or a DOCX, XLSX or PPTX file to the system print
// dialog. Office files print through their PDF form (the office preview's
// cached conversion); PDF pages are drawn by the PDF service as the printer
// asks for them; an image is its own single page. The print step is a field
// so tests and other front ends can replace it; by default it is the
// "orvel/printing" plugin, and a channel nobody serves prints nothing
// (false). Main thread only.
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>

namespace orvel {

class OfficePreviewService;
class PdfService;
class PluginRegistry;
class StorageService;

class PrintService {
public:
    // What the print step gets: a name (the file's, without extension), the
    // number of pages and a way to draw each (0-based) about widthPx wide.
    struct Document {
        QString name;
        int pageCount = 0;
        std::function<QCoro::Task<QImage>(int page, int widthPx)> page;
    };
    using PrintFunction = std::function<QCoro::Task<bool>(Document document)>;

    PrintService(PdfService* pdf, OfficePreviewService* officePreview, StorageService* storage,
                 PluginRegistry* plugins = nullptr);

    // Whether the job was sent to a printer; false when the dialog was
    // cancelled.
    PrintFunction printFunction;

    // PDF, image, DOCX, XLSX and PPTX, by name.
    static bool canPrint(const QString& path);
    // Fails with coreErrFileGone for a missing file, then coreErrChooseOffice
    // for a type that cannot print; conversion and drawing failures pass on.
    QCoro::Task<bool> print(QString file);
    // The document print hands to the print step.
    QCoro::Task<Document> documentFor(QString file);

private:
    static QCoro::Task<bool> printWithPlugin(PluginRegistry* plugins, Document document);

    PdfService* _pdf;
    OfficePreviewService* _officePreview;
    StorageService* _storage;
};

} // namespace orvel
