/*
 * Draws laid-out pages into pixels and delivers them as a PDF or as PNG previews; both go through
 * toImage, at a higher scale for the PDF. For the PDF a page is replayed, compressed in a worker
 * and collected before the next one starts, and the file is requested and written after the last.
 * For previews the pages are replayed first and encoded in parallel. The static helpers report
 * failure as a null image or empty bytes, which rasterize and previewPages turn into an
 * AppException.
 */
#include "services/templates/template_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/templates/template_layouts.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <cmath>

namespace orvel {

namespace {

AppException drawPageFailed() { return AppException(currentL10n()->coreErrDrawPage(), true); }

// Rounds to the nearest pixel: 595 points at 150 dpi are 1239.58 pixels and become 1240.
int scaledPixels(double points, double scale) { return int(std::lround(points * scale)); }

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

} // namespace

QImage TemplateService::toImage(const TemplatePageDrawing& drawing, double scale)
{
    const int width = scaledPixels(drawing.width, scale);
    const int height = scaledPixels(drawing.height, scale);
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull()) {
        return {};
    }
    // A transparent page stays clear; an opaque one paints its own white.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is in points, so scaling the painter draws text and lines at the target size
    // instead of stretching a finished bitmap.
    painter.scale(scale, scale);
    drawing.picture.play(&painter);
    painter.end();
    return image;
}

QByteArray TemplateService::renderPng(const TemplatePageDrawing& drawing)
{
    const QImage image = toImage(drawing, previewScale);
    return image.isNull() ? QByteArray() : pngOf(image);
}

QByteArray TemplateService::deflatedRgb(const QImage& rgba)
{
    // The loop below reads four bytes per pixel, red first, so another format would give wrong
    // colours or run past the row.
    if (rgba.format() != QImage::Format_RGBA8888 || rgba.isNull()) {
        return {};
    }
    const int width = rgba.width();
    const int height = rgba.height();
    // Three bytes per pixel, alpha dropped: a 2 by 1 image takes 6 bytes. The product is formed in
    // qsizetype so that it does not overflow int.
    QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(rgb.data());
    for (int y = 0; y < height; ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            *out++ = row[4 * x];
            *out++ = row[4 * x + 1];
            *out++ = row[4 * x + 2];
        }
    }
    // size goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // length used, to which the array is then cut.
    uLongf size = compressBound(uLong(rgb.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rgb.constData()),
                  uLong(rgb.size()), 6) != Z_OK) {
        return {};
    }
    packed.resize(qsizetype(size));
    return packed;
}

JobTask<PdfImagePage> TemplateService::rasterize(TemplatePageDrawing drawing)
{
    QImage image = toImage(drawing, rasterScale);
    // The picture has been replayed, so it goes before the compression is awaited; the page size
    // and text runs are still read from the drawing afterwards.
    drawing.release();
    if (image.isNull()) {
        throw drawPageFailed();
    }
    // Read here because the image is moved into the worker next.
    const int width = image.width();
    const int height = image.height();
    const QByteArray packed = co_await QtConcurrent::run(&TemplateService::deflatedRgb, std::move(image));
    if (packed.isEmpty()) {
        throw drawPageFailed();
    }
    PdfImagePage page;
    page.width = drawing.width;
    page.height = drawing.height;
    page.raster = PdfRaster{packed, width, height, false, QStringLiteral("FlateDecode")};
    page.textRuns = drawing.runs;
    co_return page;
}

JobTask<TemplatePdfResult> TemplateService::create(TemplateKind kind, TemplateData data, TemplateStyle style,
                                                   QString name, JobContext job)
{
    QList<TemplatePageDrawing> drawings = layoutTemplate(kind, data, style);
    auto result = co_await createFromDrawings(std::move(drawings), std::move(name), std::move(job));
    co_return result;
}

JobTask<TemplatePdfResult> TemplateService::createFromDrawings(QList<TemplatePageDrawing> drawings, QString name,
                                                               JobContext job)
{
    // The drawings are this call's own: each is released as soon as its page
    // is rasterised, the rest when the call ends however it ends.
    QList<PdfImagePage> pages;
    for (TemplatePageDrawing& drawing : drawings) {
        job.checkCancelled();
        // rasterize gets the copy and the list's own entry is released at once, so the picture
        // does not live on in the list while the page is compressed.
        TemplatePageDrawing page = drawing;
        drawing.release();
        auto raster = co_await rasterize(std::move(page));
        pages.append(std::move(raster));
    }
    drawings.clear();
    const int count = int(pages.size());
    QByteArray bytes = PdfImageWriter::build(pages, name);
    // The compressed pages are in the PDF's bytes now and are freed before the file is written.
    pages.clear();
    const QString fileName = name + QStringLiteral(".pdf");
    const NewFileOptions options{true, true, job};
    const QString file = co_await _storage->newFile(fileName, QStringLiteral("PDFs"), options);
    co_await writeBytesAtomic(file, std::move(bytes));
    co_return TemplatePdfResult{file, count};
}

QCoro::Task<QList<QByteArray>> TemplateService::previewPages(TemplateKind kind, TemplateData data,
                                                             TemplateStyle style)
{
    QList<TemplatePageDrawing> drawings = layoutTemplate(kind, data, style);
    // Replay here, encode in workers side by side.
    QList<QFuture<QByteArray>> encodings;
    for (TemplatePageDrawing& drawing : drawings) {
        QImage image = toImage(drawing, previewScale);
        drawing.release();
        if (image.isNull()) {
            throw drawPageFailed();
        }
        encodings.append(QtConcurrent::run(&pngOf, std::move(image)));
    }
    drawings.clear();
    QList<QByteArray> pngs;
    // Awaited in the order they were started, so the previews keep the page order whichever worker
    // finishes first.
    for (QFuture<QByteArray>& encoding : encodings) {
        QByteArray png = co_await encoding;
        if (png.isEmpty()) {
            throw drawPageFailed();
        }
        pngs.append(std::move(png));
    }
    co_return pngs;
}

} // namespace orvel
