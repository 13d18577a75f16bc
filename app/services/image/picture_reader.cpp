#include "services/image/picture_reader.h"

#include "core/app_exception.h"
#include "core/orvel_error.h"
#include "services/image/image_ops.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

void refuse(AppErrorCode code)
{
    throw AppException(code);
}

void checkRaster(QSize size, qint64 frames = 1)
{
    if (qint64(size.width()) * size.height() * std::max<qint64>(frames, 1) > maxDecodedPixels) {
        refuse(AppErrorCode::imageTooManyPixels);
    }
}

// The size to ask the reader for, in stored orientation: the upright picture
// scaled down into the box; stored itself when it already fits.
QSize plannedSize(QSize stored, bool turned, const PictureRequest& request)
{
    if (!request.box.isValid() || request.box.isEmpty()) {
        return stored;
    }
    const QSize upright = turned ? stored.transposed() : stored;
    const double across = double(request.box.width()) / upright.width();
    const double down = double(request.box.height()) / upright.height();
    const double s = request.mode == Qt::KeepAspectRatioByExpanding ? std::max(across, down) : std::min(across, down);
    if (s >= 1) {
        return stored;
    }
    const QSize scaled(std::max(1, int(roundHalfAway(upright.width() * s))),
                       std::max(1, int(roundHalfAway(upright.height() * s))));
    return turned ? scaled.transposed() : scaled;
}

// The raster Qt's JPEG handler has libjpeg make for target: the smallest of
// its M/8 scales that reaches target on both sides.
QSize jpegRaster(QSize stored, QSize target)
{
    if (target == stored) {
        return stored;
    }
    const double f = std::min(double(stored.width()) / target.width(), double(stored.height()) / target.height());
    const int eighths = std::clamp(int(std::ceil(8 / f)), 1, 8);
    return QSize(int((qint64(stored.width()) * eighths + 7) / 8), int((qint64(stored.height()) * eighths + 7) / 8));
}

// A picture only the codec libraries read (or Qt could not), decoded whole
// within the budget probePicture checked, then scaled.
QImage decodedByCodec(const QByteArray& bytes, const PictureRequest& request)
{
    QImage image = decodeWithCodec(bytes).image;
    const QSize target = plannedSize(image.size(), false, request);
    return target == image.size() ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

ImageHeader probePicture(const QByteArray& bytes)
{
    if (bytes.size() > maxImageFileBytes) {
        refuse(AppErrorCode::imageTooManyPixels);
    }
    if (!sniffImageFormat(bytes)) {
        refuse(AppErrorCode::imageFormat);
    }
    std::optional<ImageHeader> header;
    try {
        header = readImageHeader(bytes);
    } catch (const OrvelError&) {
        header.reset();
    }
    if (!header || header->width < 1 || header->height < 1) {
        refuse(AppErrorCode::imageFormat);
    }
    if (header->frames > maxImageFrames) {
        refuse(AppErrorCode::imageTooManyPixels);
    }
    if (header->format == u"jpg") {
        const std::optional<qint64> coefficients = jpegCoefficientBytes(bytes);
        if (!coefficients) {
            refuse(AppErrorCode::imageFormat);
        }
        if (*coefficients > maxJpegCoefficientBytes) {
            refuse(AppErrorCode::imageTooManyPixels);
        }
    } else {
        checkRaster(QSize(header->width, header->height), header->frames);
        if (header->pixels > maxDecodedPixels) {
            refuse(AppErrorCode::imageTooManyPixels);
        }
    }
    return *header;
}

QImage decodePicture(const QByteArray& bytes, const PictureRequest& request)
{
    const ImageHeader header = probePicture(bytes);
    QByteArray copy = bytes; // shares the data; QBuffer needs a non-const array
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader;
    if (!openFormatReader(reader, &buffer, header.format)) {
        return decodedByCodec(bytes, request);
    }
    reader.setAutoTransform(request.upright);
    const QSize stored(header.width, header.height);
    const bool turned = request.upright && (reader.transformation() & QImageIOHandler::TransformationRotate90);
    const QSize target = plannedSize(stored, turned, request);
    if (header.format == u"jpg") {
        checkRaster(jpegRaster(stored, target));
    }
    if (target != stored) {
        // JPEG decodes at a smaller DCT scale; the others are decoded whole
        // (within the budget) and scaled by the reader.
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull() && header.format == u"tga") {
        return decodedByCodec(bytes, request); // stb reads the TGAs Qt does not
    }
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        refuse(AppErrorCode::imageFormat);
    }
    return image;
}

QImage readPicture(const QString& file, const PictureRequest& request)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = input.read(maxImageFileBytes + 1);
    input.close();
    try {
        return decodePicture(bytes, request);
    } catch (const OrvelError&) {
        return {};
    }
}

} // namespace orvel
