// The single-file and multi-file image jobs: conversion, editing, metadata
// stripping, portrait copies, turned PNGs, compression to a target size,
// stitching and batches. Each decodes through decodeImageFile, decodeImageBytes
// or decodeImageBytesAtMostWide and writes through writeImageFile or
// writeFileAtomicSync, so all inherit the limits, the upright orientation and
// the atomic write.
#include "core/app_exception.h"
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"
#include "services/image/metadata_strip.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace orvel {

namespace {

QByteArray readFileForJob(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QFileInfo::exists(path) ? FileSystemErrorKind::general : FileSystemErrorKind::pathNotFound,
                              path, file.errorString());
    }
    // One byte past the limit is enough for decodeImageBytes to refuse a file
    // that grew after its size was checked.
    return file.read(maxImageFileBytes + 1);
}

// The checks of decodeImageFile before it decodes, for jobs that hold the
// bytes themselves.
QByteArray readInput(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        throw AppException(AppErrorCode::imageGone);
    }
    checkImageFileSize(path);
    return readFileForJob(path);
}

WorkingImage decodeInput(const QString& path)
{
    return decodeImageBytes(readInput(path));
}

quint8 toByte(double v)
{
    return quint8(std::clamp(roundHalfAway(std::clamp(v, 0.0, 1.0) * 255.0), 0LL, 255LL));
}

void rgbToHsv(double r, double g, double b, double& h, double& s, double& v)
{
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double d = mx - mn;
    v = mx;
    s = mx > 0.0 ? d / mx : 0.0;
    if (d <= 0.0) {
        h = 0.0;
    } else if (mx == r) {
        h = std::fmod((g - b) / d, 6.0);
    } else if (mx == g) {
        h = (b - r) / d + 2.0;
    } else {
        h = (r - g) / d + 4.0;
    }
    if (h < 0.0) {
        h += 6.0;
    }
}

void hsvToRgb(double h, double s, double v, double& r, double& g, double& b)
{
    const double c = v * s;
    const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    const double m = v - c;
    double r1 = 0, g1 = 0, b1 = 0;
    switch (int(h) % 6) {
    case 0: r1 = c; g1 = x; break;
    case 1: r1 = x; g1 = c; break;
    case 2: g1 = c; b1 = x; break;
    case 3: g1 = x; b1 = c; break;
    case 4: r1 = x; b1 = c; break;
    default: r1 = c; b1 = x; break;
    }
    r = r1 + m;
    g = g1 + m;
    b = b1 + m;
}

} // namespace

// ---------------------------------------------------------------- 1 file in, 1 file out

void convertImageJob(const ConvertImageMessage& message)
{
    writeImageFile(decodeImageFile(message.input), message.output, message.format, message.quality);
}

WorkingImage adjustColours(const WorkingImage& image, double brightness, double contrast, double saturation)
{
    if (brightness == 1.0 && contrast == 1.0 && saturation == 1.0) {
        return image;
    }
    const double bf = std::clamp(brightness, 0.0, 1000.0);
    const double k = std::clamp(contrast, 0.0, 2.0);
    return image.mapFrames([&](const QImage& frame) {
        QImage out = frame.copy();
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = line[x];
                double r = qRed(p) / 255.0;
                double g = qGreen(p) / 255.0;
                double b = qBlue(p) / 255.0;
                if (brightness != 1.0) {
                    r *= bf;
                    g *= bf;
                    b *= bf;
                }
                if (saturation != 1.0) {
                    double h, s, v;
                    rgbToHsv(r, g, b, h, s, v);
                    s = std::clamp(s * saturation, 0.0, 1.0);
                    hsvToRgb(h, s, v, r, g, b);
                }
                r = (1.0 - k) / 2.0 + r * k;
                g = (1.0 - k) / 2.0 + g * k;
                b = (1.0 - k) / 2.0 + b * k;
                line[x] = qRgba(toByte(r), toByte(g), toByte(b), qAlpha(p));
            }
        }
        return out;
    });
}

void editImageJob(const EditImageMessage& m)
{
    WorkingImage image = decodeImageFile(m.input);
    if ((m.quarterTurns & 3) != 0) {
        image = image.mapFrames([&](const QImage& f) { return rotatedQuarterTurns(f, m.quarterTurns); });
    }
    if (m.flipHorizontal) {
        image = image.mapFrames([](const QImage& f) { return f.mirrored(true, false); });
    }
    // The output is held to the budgets of a decoded input (each frame and all
    // frames together), checked before anything is allocated for it: an
    // animation made larger would otherwise grow by its frame count.
    const ImageSize target = resizedSize(image.width(), image.height(), m.width, m.height, m.keepAspect);
    const qint64 framePixels = qint64(target.width) * target.height;
    if (framePixels > maxWorkingPixels || framePixels * image.frameCount() > maxDecodedPixels) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
    image = adjustColours(image, m.brightness, m.contrast, m.saturation);
    image = resizeTo(image, m.width, m.height, m.keepAspect);
    writeImageFile(image, m.output, m.format, m.quality);
}

void stripMetadataJob(const StripMetadataMessage& message)
{
    const QByteArray bytes = readInput(message.input);
    // The decode holds the input to the limits and gives the upright size
    // the clean copy must have.
    const WorkingImage image = decodeImageBytes(bytes);
    const QString key = normalizeImageFormat(message.format);
    if (const auto clean = withoutMetadataLossless(bytes, key)) {
        checkEncoded(*clean, key, image.width(), image.height());
        writeFileAtomicSync(message.output, *clean);
        return;
    }
    // Other formats, and a turn that cannot be made in a JPEG's blocks,
    // are encoded afresh.
    writeImageFile(withoutMetadata(image), message.output, message.format, 94);
}

ImageSize preparePortraitJob(const PreparePortraitMessage& message)
{
    WorkingImage image = decodeImageFile(message.input);
    const int longSide = std::max(image.width(), image.height());
    if (message.maxSide < longSide) {
        const double s = double(message.maxSide) / longSide;
        const int w = std::max(1, int(roundHalfAway(image.width() * s)));
        const int h = std::max(1, int(roundHalfAway(image.height() * s)));
        image = image.mapFrames([&](const QImage& f) { return resizeArea(f, w, h); });
    }
    image = withoutMetadata(image);
    writeImageFile(image, message.output, QStringLiteral("jpg"), 95);
    return {image.height(), image.width()};
}

void rotatePngJob(const RotatePngMessage& message)
{
    WorkingImage image = decodeImageFile(message.input);
    const int degrees = ((message.degrees % 360) + 360) % 360;
    if (degrees % 90 == 0) {
        image = image.mapFrames([&](const QImage& f) { return rotatedQuarterTurns(f, degrees / 90); });
    } else {
        // Any other angle turns about the centre onto a canvas that holds the
        // whole turned picture; the corners stay transparent.
        image = image.mapFrames([&](const QImage& f) {
            return f.convertToFormat(QImage::Format_ARGB32)
                .transformed(QTransform().rotate(degrees), Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        });
    }
    writeImageFile(image, message.output, QStringLiteral("png"));
}

// ---------------------------------------------------------------- compression to a target

bool imageHasTransparency(const QString& path)
{
    const WorkingImage image = decodeImageFile(path);
    if (!image.hasAlpha()) {
        return false;
    }
    const QImage& frame = image.image;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            if (qAlpha(line[x]) < 255) {
                return true;
            }
        }
    }
    return false;
}

CompressToTargetAnswer compressToTargetJob(const CompressToTargetMessage& m)
{
    WorkingImage image = withoutMetadata(decodeImageFile(m.input));
    if (!m.png) {
        image = flattenOnWhite(image);
    }
    // Only the first frame is compressed; an animation becomes a still.
    QImage current = image.image;
    const int longSide = std::max(current.width(), current.height());
    const int floorSide = std::min(longSide, m.allowBelowFloor ? 640 : 1000);
    const QList<int> qualities = m.allowBelowFloor ? QList<int>{90, 80, 70, 60, 50, 40, 30}
                                                   : QList<int>{90, 80, 70, 60, 50};
    QByteArray best;
    for (int round = 0; round < 8; ++round) {
        WorkingImage picture;
        picture.image = current;
        auto keepSmallest = [&](const QByteArray& bytes) {
            if (!bytes.isEmpty() && (best.isEmpty() || bytes.size() < best.size())) {
                best = bytes;
            }
        };
        auto fits = [&](const QByteArray& bytes) { return !bytes.isEmpty() && bytes.size() <= m.targetBytes; };
        auto written = [&](const QByteArray& bytes) -> CompressToTargetAnswer {
            writeFileAtomicSync(m.output, bytes);
            return {bytes.size(), true, false};
        };
        if (m.png) {
            const QByteArray bytes = encodePng(picture, 9);
            keepSmallest(bytes);
            if (fits(bytes)) {
                return written(bytes);
            }
        } else {
            // A JPEG's size falls with its quality, so the round's lowest
            // quality says whether any fits and is the round's smallest
            // encoding: a round that misses costs one encoding, and one
            // that fits finds its highest fitting quality by halving.
            const QByteArray lowest = encodeJpeg(picture, qualities.last());
            keepSmallest(lowest);
            if (fits(lowest)) {
                qsizetype fitting = qualities.size() - 1; // the highest known to fit
                QByteArray fitted = lowest;
                qsizetype above = -1; // the lowest known to miss
                while (fitting - above > 1) {
                    const qsizetype middle = (above + fitting) / 2;
                    const QByteArray bytes = encodeJpeg(picture, qualities[middle]);
                    if (fits(bytes)) {
                        fitting = middle;
                        fitted = bytes;
                    } else {
                        above = middle;
                    }
                }
                return written(fitted);
            }
        }
        const int l = std::max(current.width(), current.height());
        if (l <= floorSide || best.isEmpty()) {
            break;
        }
        const double x = std::clamp(0.95 * std::sqrt(double(m.targetBytes) / double(best.size())), 0.5, 0.9);
        const int next = std::max(floorSide, int(roundHalfAway(l * x)));
        current = resizeLongSideBicubic(current, next);
    }
    writeFileAtomicSync(m.output, best);
    return {best.size(), false, !m.allowBelowFloor};
}

// ---------------------------------------------------------------- several images

void stitchImagesJob(const StitchImagesMessage& m)
{
    if (m.inputs.size() < 2) {
        throw AppException(AppErrorCode::needTwoImages);
    }
    QList<ImageSize> planned;
    for (const QString& input : m.inputs) {
        planned.append(decodedSize(input));
    }
    int common = std::numeric_limits<int>::max();
    for (const ImageSize& s : planned) {
        common = std::min(common, m.vertical ? s.width : s.height);
    }
    auto fitted = [&](const ImageSize& s, int c) {
        if (m.vertical) {
            return ImageSize{std::max(1, int(roundHalfAway(double(s.height) / s.width * c))), c};
        }
        return ImageSize{c, std::max(1, int(roundHalfAway(double(s.width) / s.height * c)))};
    };
    const int gaps = m.gap * int(m.inputs.size() - 1);
    auto canvasFor = [&](int c) {
        qint64 along = gaps;
        for (const ImageSize& s : planned) {
            const ImageSize f = fitted(s, c);
            along += m.vertical ? f.height : f.width;
        }
        return m.vertical ? std::pair<qint64, qint64>{c, along} : std::pair<qint64, qint64>{along, c};
    };
    auto [canvasW, canvasH] = canvasFor(common);
    const qint64 canvasPixels = canvasW * canvasH;
    if (canvasPixels > maxDecodedPixels) {
        common = std::max(1, int(std::floor(common * std::sqrt(double(maxDecodedPixels) / double(canvasPixels)))));
        std::tie(canvasW, canvasH) = canvasFor(common);
    }
    QImage canvas(int(canvasW), int(canvasH), QImage::Format_RGB32);
    if (canvas.isNull()) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    int offset = 0;
    for (qsizetype i = 0; i < m.inputs.size(); ++i) {
        QImage picture = decodeInput(m.inputs[i]).image;
        const ImageSize f = fitted(planned[i], common);
        if (picture.width() != f.width || picture.height() != f.height) {
            if (m.vertical) {
                const int h = std::max(1, int(roundHalfAway(double(picture.height()) * f.width / picture.width())));
                picture = resizeBicubic(picture, f.width, h);
            } else {
                const int w = std::max(1, int(roundHalfAway(double(picture.width()) * f.height / picture.height())));
                picture = resizeBicubic(picture, w, f.height);
            }
        }
        if (m.vertical) {
            painter.drawImage(0, offset, picture);
            offset += picture.height() + m.gap;
        } else {
            painter.drawImage(offset, 0, picture);
            offset += picture.width() + m.gap;
        }
    }
    painter.end();
    WorkingImage result;
    result.image = canvas;
    writeImageFile(result, m.output, QStringLiteral("jpg"), 92);
}

void batchImagesJob(const BatchImagesMessage& m)
{
    for (qsizetype i = 0; i < m.inputs.size(); ++i) {
        WorkingImage image = decodeImageBytesAtMostWide(readInput(m.inputs[i]), std::max(0, m.maxWidth.value_or(0)));
        if (m.stripMetadata) {
            image = withoutMetadata(image);
        }
        writeImageFile(image, m.outputs.value(i), m.format, m.quality);
    }
}

} // namespace orvel
