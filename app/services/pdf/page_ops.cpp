/*
 * Turns one rendered page into a JPEG with black boxes drawn over it. The input is either raw RGB
 * rows or an encoded image; both are flattened on white and brought to a known pixel format before
 * the boxes are painted, since the painting writes bytes directly. Encoding comes last, so the
 * JPEG is made from pixels already blackened. The colour and grey jobs differ only in that format.
 */
#include "services/pdf/page_ops.h"

#include "core/app_exception.h"
#include "services/image/image_ops.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

RasterJobResult raster(RasterJobMessage& message, bool gray)
{
    QImage image;
    if (message.rgbWidth > 0 && message.rgbHeight > 0) {
        // Widened before multiplying, so a large page does not overflow int. The size must match
        // exactly because QImage reads the buffer without knowing its length.
        const qsizetype rowBytes = qsizetype(message.rgbWidth) * 3;
        if (message.png.size() != rowBytes * message.rgbHeight) {
            throw AppException(AppErrorCode::renderPage);
        }
        // The boxes are burnt into the message's own bytes, which outlive the
        // image: a copy of a whole page would only cost time.
        image = QImage(reinterpret_cast<uchar*>(message.png.data()), message.rgbWidth, message.rgbHeight, rowBytes,
                       QImage::Format_RGB888);
    } else if (!image.loadFromData(message.png)) {
        throw AppException(AppErrorCode::renderPage);
    }
    image = flattenOnWhite(image);
    image = gray ? image.convertToFormat(QImage::Format_Grayscale8) : image.convertToFormat(QImage::Format_RGB888);
    const int w = image.width();
    const int h = image.height();
    for (const BurnBox& box : message.burn) {
        // Rounds outwards so that partly covered pixels are painted too: at width 100, x 0.25 and
        // width 0.25 give x0 = 25 and x1 = 51.
        const int x0 = std::clamp(int(std::floor(box.x * w)), 0, w);
        const int y0 = std::clamp(int(std::floor(box.y * h)), 0, h);
        const int x1 = std::min(w, int(std::ceil((box.x + box.width) * w)) + 1);
        const int y1 = std::min(h, int(std::ceil((box.y + box.height) * h)) + 1);
        // Skips boxes wholly outside the image; one of zero width inside it still passes, as x1 is
        // at least x0 + 1.
        if (x0 >= x1 || y0 >= y1) {
            continue;
        }
        // Both ends included, clamped to the image: the box reaches one pixel
        // past its exact right and bottom edges.
        for (int y = y0; y <= std::min(y1, h - 1); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = x0; x <= std::min(x1, w - 1); ++x) {
                // Grayscale8 holds one byte per pixel, RGB888 three.
                if (gray) {
                    row[x] = 0;
                } else {
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0;
                }
            }
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", message.quality)) {
        throw AppException(AppErrorCode::renderPage);
    }
    return RasterJobResult{w, h, jpeg, gray};
}

} // namespace

// The message is taken by value, so its bytes live until the job returns.
RasterJobResult rasterPageJob(RasterJobMessage message) { return raster(message, false); }
RasterJobResult grayRasterPageJob(RasterJobMessage message) { return raster(message, true); }

} // namespace orvel
