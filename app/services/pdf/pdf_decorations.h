#pragma once
// PdfDecorations: what PdfService draws onto pages or sets on the whole file:
// image stamps (pdf_stamp.cpp), cropped margins, a logo or a text watermark,
// page numbers, a password set or removed (pdf_decorations.cpp). Each runs in
// the frame PdfService describes, on the context it is given. Main thread
// only.
#include "services/pdf/page_geometry.h"
#include "services/pdf/page_number_style.h"
#include "services/pdf/pdf_operation_context.h"
#include "services/pdf/pdf_stamp.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace orvel {

class PdfDecorations {
public:
    explicit PdfDecorations(PdfOperationContext* context) : _context(context) {}

    // The operations as PdfService documents them.
    JobTask<QString> stamp(QString input, QList<PdfStamp> stamps, QString suffix, QString nameFrom, JobContext job);
    JobTask<QString> cropMargins(QString input, double margin, JobContext job);
    JobTask<QString> imageWatermark(QString input, QString logo, sheaf::PdfCorner corner, double margin, double opacity,
                                    double width, JobContext job);
    JobTask<QString> textWatermark(QString input, QString text, sheaf::PdfCorner corner, bool tiled, double fontSize,
                                   double opacity, double rotation, JobContext job);
    JobTask<QString> pageNumbers(QString input, sheaf::PdfCorner corner, int firstPage, QString prefix, int firstNumber,
                                 double fontSize, PageNumberStyle style, JobContext job);
    JobTask<QString> protect(QString input, QString password, JobContext job);
    JobTask<QString> unlock(QString input, QString password, JobContext job);

private:
    static JobTask<PageRect> visibleBoxOf(std::shared_ptr<sheaf::PdfEditor> editor, int page);
    // Draws image at rect (fractions, clamped) counter-turned against the
    // page's rotation; turned copies are kept in cache for the operation.
    JobTask<void> placeImage(std::shared_ptr<sheaf::PdfEditor> editor, int page, QString image, PageRect rect,
                             int rotation, double opacity, std::shared_ptr<TurnedImages> cache, PageRect box);
    JobTask<QString> stampIn(CopyScopePtr scope, QString input, QList<PdfStamp> stamps, QString suffix,
                             QString nameFrom, JobContext job);
    JobTask<void> placeAll(std::shared_ptr<sheaf::PdfEditor> editor, QList<PdfStamp> stamps,
                           std::shared_ptr<QMap<QString, std::shared_ptr<TurnedImages>>> caches,
                           QList<sheaf::PdfPageInfo> pages);
    JobTask<QString> imageWatermarkIn(CopyScopePtr scope, QString input, QString logo, sheaf::PdfCorner corner,
                                      double margin, double opacity, double width, JobContext job);
    JobTask<QString> cropIn(CopyScopePtr scope, QString input, double margin, JobContext job);
    JobTask<void> placeLogo(std::shared_ptr<sheaf::PdfEditor> editor, QList<sheaf::PdfPageInfo> pages, QString logo,
                            double ratio, sheaf::PdfCorner corner, double margin, double opacity, double width,
                            std::shared_ptr<TurnedImages> cache);
    JobTask<QString> numberIn(CopyScopePtr scope, QString input, QString out, sheaf::PdfCorner corner, int firstPage,
                              QString prefix, int firstNumber, double fontSize, PageNumberStyle style, JobContext job);
    using SourceBody =
        std::function<sheaf::PdfTask<void>(std::shared_ptr<sheaf::Pdf>, sheaf::DataSourcePtr, sheaf::DataSinkPtr)>;
    // The engine rewrites the readable copy of input into a new "suffix" file.
    JobTask<QString> rewriteWith(QString input, QString suffix, SourceBody rewrite, JobContext job);

    PdfOperationContext* _context;
};

} // namespace orvel
