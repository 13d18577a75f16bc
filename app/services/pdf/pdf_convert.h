#pragma once
// PdfConvert: the conversions of PdfService: images laid out one per A4 page
// and the images embedded in a PDF saved as files (pdf_convert.cpp); office
// documents to PDF and PDFs to office documents through the engine, which
// drives the office suite (pdf_office.cpp). Each runs in the frame PdfService
// describes, on the context it is given. Main thread only.
#include "services/pdf/page_geometry.h"
#include "services/pdf/pdf_operation_context.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

// Where imagesToPdf writes: at a given file, or a new one named name in the
// library folder; each image capped to maxLongSide pixels when given. With
// onLeftOut, an image that does not decode or is over the image engine's
// limits is left out and reported with the reason, and the others still
// become pages (the run fails only when none is left); without it, such an
// image fails the run.
struct ImagesToPdfOptions {
    std::optional<QString> at;
    QString folder = QStringLiteral("PDFs");
    std::optional<int> maxLongSide;
    QString name;
    std::function<void(const QString& image, const QString& reason)> onLeftOut;
};

// One image on an A4 page (points): the page's size and where the image goes.
struct ImagePageLayout {
    double pageWidth = 0;
    double pageHeight = 0;
    PageRect image;
};

class PdfConvert {
public:
    explicit PdfConvert(PdfOperationContext* context) : _context(context) {}

    // The operations as PdfService documents them.
    JobTask<QString> imagesToPdf(QStringList images, ImagesToPdfOptions options, JobContext job);
    static ImagePageLayout imagePageLayout(int width, int height);
    JobTask<QStringList> extractEmbeddedImages(QString input, ProgressCallback onProgress, JobContext job);
    JobTask<QString> officeToPdf(QString document, sheaf::WarningsCallback onWarnings, JobContext job);
    JobTask<QString> officeToPdfAt(QString source, QString target, JobContext job);
    JobTask<QString> recalculatedWorkbookAt(QString source, QString target, JobContext job);
    static sheaf::PdfDocumentFormat officeFormatOf(const QString& file);
    JobTask<QString> pdfToOffice(QString input, sheaf::PdfDocumentFormat format, sheaf::WarningsCallback onWarnings,
                                 bool keepLayout, JobContext job);
    // The check of an office output: a file of more than 3 bytes that begins
    // as a ZIP container does (DOCX, XLSX and PPTX all are).
    static JobTask<void> verifyOffice(QString file);

private:
    JobTask<QStringList> extractImagesIn(CopyScopePtr scope, QString input, ProgressCallback onProgress,
                                         JobContext job);

    PdfOperationContext* _context;
};

} // namespace orvel
