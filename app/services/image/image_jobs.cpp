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
#include <cstring>
#include <limits>
#include <map>
#include <optional>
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
    // A JPEG has no alpha channel: its header says so without a decode.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && sniffImageFormat(file.read(16)) == QStringLiteral("jpg")) {
        return false;
    }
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

namespace {

// The sizes of a picture's JPEG encodings, predicted from a sample: tiles of
// 64 pixels from a grid over the picture, at their own places on the 16-pixel
// grid of the encoder's blocks, laid side by side, so that each block of the
// sample is a block of the picture and the sample's bytes grow with quality
// as the picture's do. A sixteenth of the picture costs a sixteenth of an
// encoding; a picture under half a megapixel is its own sample. Each full encoding calibrates
// the prediction for the qualities near it.
class JpegSizeModel {
public:
    explicit JpegSizeModel(const QImage& picture) : _picture(picture)
    {
        const int w = picture.width();
        const int h = picture.height();
        const qint64 pixels = qint64(w) * h;
        constexpr int tile = 64;
        const qint64 tiles = pixels / 16 / (tile * tile);
        if (tiles < 8 || w < 4 * tile || h < 4 * tile) {
            _sample.image = picture;
            _whole = true;
            return;
        }
        const int columns = std::clamp(int(std::lround(std::sqrt(double(tiles) * w / h))), 1, w / tile);
        const int rows = std::clamp(int((tiles + columns - 1) / columns), 1, h / tile);
        QImage sample(columns * tile, rows * tile, QImage::Format_RGB32);
        const QImage source = picture.convertToFormat(QImage::Format_RGB32);
        for (int r = 0; r < rows; ++r) {
            const int y = std::clamp(int((r + 0.5) * h / rows - tile / 2) / 16 * 16, 0, (h - tile) / 16 * 16);
            for (int c = 0; c < columns; ++c) {
                const int x = std::clamp(int((c + 0.5) * w / columns - tile / 2) / 16 * 16, 0, (w - tile) / 16 * 16);
                for (int i = 0; i < tile; ++i) {
                    std::memcpy(sample.scanLine(r * tile + i) + qsizetype(c) * tile * 4,
                                source.constScanLine(y + i) + qsizetype(x) * 4, size_t(tile) * 4);
                }
            }
        }
        _sample.image = sample;
        _share = double(sample.width()) * sample.height() / double(pixels);
        // What every encoding carries whatever its picture (markers, tables).
        WorkingImage dot;
        dot.image = QImage(16, 16, QImage::Format_RGB32);
        dot.image.fill(Qt::gray);
        _overhead = double(encodeJpeg(dot, 75, true).size());
    }

    // The encoding of the whole picture at quality, kept.
    const QByteArray& full(int quality)
    {
        auto known = _full.find(quality);
        if (known == _full.end()) {
            if (_whole) {
                known = _full.emplace(quality, sampleBytes(quality)).first;
            } else {
                WorkingImage picture;
                picture.image = _picture;
                known = _full.emplace(quality, encodeJpeg(picture, quality, true)).first;
            }
        }
        return known->second;
    }

    // The predicted size of the whole picture's encoding at quality.
    double predicted(int quality)
    {
        const auto exact = _full.find(quality);
        if (exact != _full.end()) {
            return double(exact->second.size());
        }
        const double scaled = (double(sampleSize(quality)) - _overhead) / _share + _overhead;
        // The full encoding nearest in quality says how far the sample misses.
        double factor = 1.0;
        int nearest = 1000;
        for (const auto& [q, bytes] : _full) {
            if (std::abs(q - quality) < nearest && !bytes.isEmpty()) {
                nearest = std::abs(q - quality);
                factor = double(bytes.size()) / ((double(sampleSize(q)) - _overhead) / _share + _overhead);
            }
        }
        return scaled * factor;
    }

    // How the picture's bytes at quality follow its pixel count when it
    // shrinks (bytes ~ pixels ^ exponent): the sample halved on each side
    // and encoded again tells. Shrinking packs the detail closer, so the
    // bytes fall more slowly than the pixels.
    double shrinkExponent(int quality)
    {
        WorkingImage half;
        half.image = resizeBicubic(_sample.image, std::max(1, _sample.image.width() / 2),
                                   std::max(1, _sample.image.height() / 2));
        const double whole = double(sampleSize(quality)) - _overhead;
        const double halved = double(encodeJpeg(half, quality, true).size()) - _overhead;
        if (whole <= 0 || halved <= 0) {
            return 1.0;
        }
        return std::clamp(std::log(halved / whole) / std::log(0.25), 0.4, 1.2);
    }

private:
    qsizetype sampleSize(int quality) { return sampleBytes(quality).size(); }
    const QByteArray& sampleBytes(int quality)
    {
        auto known = _sampled.find(quality);
        if (known == _sampled.end()) {
            known = _sampled.emplace(quality, encodeJpeg(_sample, quality, true)).first;
        }
        return known->second;
    }

    QImage _picture;
    WorkingImage _sample;
    bool _whole = false;
    double _share = 1.0;
    double _overhead = 0;
    std::map<int, QByteArray> _sampled;
    std::map<int, QByteArray> _full;
};

// The highest quality from low to high whose prediction is at most target,
// found by halving over the predictions; low - 1 when none is.
int highestPredictedFit(JpegSizeModel& model, int low, int high, qint64 target)
{
    int fits = low - 1;
    int misses = high + 1;
    while (misses - fits > 1) {
        const int middle = (fits + misses) / 2;
        if (model.predicted(middle) <= double(target)) {
            fits = middle;
        } else {
            misses = middle;
        }
    }
    return fits;
}

} // namespace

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
    const int topQuality = 90;
    const int bottomQuality = m.allowBelowFloor ? 30 : 50;
    QByteArray best;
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
    for (int round = 0; round < 8; ++round) {
        const int l = std::max(current.width(), current.height());
        const bool lastRound = l <= floorSide || round == 7;
        // The size that decides how far the picture shrinks for the next
        // round, and how its bytes follow its pixels.
        double smallest = 0;
        double exponent = 1.0;
        if (m.png) {
            WorkingImage picture;
            picture.image = current;
            const QByteArray bytes = encodePng(picture, 9);
            keepSmallest(bytes);
            if (fits(bytes)) {
                return written(bytes);
            }
            smallest = double(best.size());
        } else {
            // Any quality from the top down to the bottom: the sample guesses
            // the highest that fits, full encodings confirm it, and each one
            // sharpens the guess for the next. The quality found fits while
            // the one above it does not, or is the top, or is predicted from
            // a nearby full encoding to miss by more than 1 %.
            JpegSizeModel model(current);
            std::optional<int> fitting; // the highest known to fit
            std::optional<int> missing; // the lowest known to miss
            for (int trial = 0; trial < 6; ++trial) {
                const int low = fitting ? *fitting + 1 : bottomQuality;
                const int high = missing ? *missing - 1 : topQuality;
                if (low > high) {
                    break;
                }
                int quality = highestPredictedFit(model, low, high, m.targetBytes);
                if (quality < low) {
                    // Nothing left is predicted to fit. A quality just past
                    // the target is still tried, as is the bottom on the
                    // last round; otherwise no encoding is made: the fit
                    // found stands, or the picture shrinks.
                    const double over = model.predicted(low) / double(m.targetBytes);
                    if (fitting ? over > 1.01 : (!lastRound && over > 1.05)) {
                        break;
                    }
                    quality = low;
                }
                const QByteArray& bytes = model.full(quality);
                keepSmallest(bytes);
                if (fits(bytes)) {
                    fitting = quality;
                } else {
                    missing = quality;
                }
            }
            if (!fitting && lastRound) {
                // What is kept when nothing fits: the bottom quality at the floor.
                const QByteArray& bytes = model.full(bottomQuality);
                keepSmallest(bytes);
                if (fits(bytes)) {
                    fitting = bottomQuality;
                }
            }
            if (fitting) {
                return written(model.full(*fitting));
            }
            smallest = model.predicted(bottomQuality);
            if (!lastRound) {
                exponent = model.shrinkExponent(bottomQuality);
            }
        }
        if (lastRound || smallest <= 0) {
            break;
        }
        // The side at which the bottom quality is expected to fit with a
        // little room, so that one shrink is mostly enough; never more
        // than 90 % of the side, nor less than 30 % at once (50 % for a PNG,
        // whose bytes are not modelled). Each round
        // shrinks the decoded picture itself, so the result is filtered once.
        const double x =
            std::clamp(std::pow(0.95 * double(m.targetBytes) / smallest, 0.5 / exponent), m.png ? 0.5 : 0.3, 0.9);
        const int next = std::max(floorSide, int(roundHalfAway(l * x)));
        current = resizeLongSideBicubic(image.image, next);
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
