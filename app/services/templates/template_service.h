#pragma once
// TemplateService turns laid-out pages into a PDF in the library and into
// preview images. Each page picture is replayed at 150 dpi into an RGB
// raster, compressed (zlib, level 6) in a background worker, and written by
// PdfImageWriter with the page's text runs as invisible text, so every script
// shows exactly as laid out while the text stays searchable. Pages are
// rasterised one after another, so at most one page is held uncompressed;
// each page picture is released once its page is done, on success and on
// failure alike. Replay and read-back run on the main thread (they need the
// fonts); only the copy to RGB, the compression and PNG encoding run in
// workers.
#include "services/jobs/job_context.h"
#include "services/pdf_writers/pdf_image_writer.h"
#include "services/templates/page_flow.h"
#include "services/templates/template_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

namespace orvel {

class StorageService;

struct TemplatePdfResult {
    QString file;
    int pages = 0;
};

class TemplateService {
public:
    static constexpr double rasterScale = 150.0 / 72.0;
    static constexpr double previewScale = 1.4;

    explicit TemplateService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

    // layoutTemplate, then createFromDrawings.
    JobTask<TemplatePdfResult> create(TemplateKind kind, TemplateData data, TemplateStyle style, QString name,
                                      JobContext job);
    // Writes name + ".pdf" into "PDFs" (a unique name from the storage
    // service; the name is also the title), an output of job, if any. The job's
    // cancellation is checked before each page and no file is asked for
    // until every page is rasterised. Fails with coreErrDrawPage,
    // JobCancelled, or the storage's and writer's errors.
    JobTask<TemplatePdfResult> createFromDrawings(QList<TemplatePageDrawing> drawings, QString name,
                                                  JobContext job = {});
    // PNG bytes of every page at 1.4 pixels per point.
    QCoro::Task<QList<QByteArray>> previewPages(TemplateKind kind, TemplateData data, TemplateStyle style);

    // PNG of one page at 1.4 pixels per point; empty when it cannot be drawn.
    static QByteArray renderPng(const TemplatePageDrawing& drawing);
    // The page replayed at scale pixels per point (sizes rounded).
    static QImage toImage(const TemplatePageDrawing& drawing, double scale);
    // One page as the writer's page: a 150-dpi RGB Flate raster and its runs.
    static JobTask<PdfImagePage> rasterize(TemplatePageDrawing drawing);
    // The RGB bytes of an RGBA8888 image, zlib-compressed at level 6; empty
    // when compression fails. For workers.
    static QByteArray deflatedRgb(const QImage& rgba);

private:
    StorageService* _storage;
};

} // namespace orvel
