/*
 * Cleans up page pictures pixel by pixel and assembles them into output pages. scanEditJob decodes
 * one picture, caps its size, turns it, applies one filter, then brightness and contrast, and
 * writes a JPEG; composeNupPageJob places decoded pictures in a grid on a white sheet. The
 * document filter is itself a chain: flattenIllumination divides out the paper shade, which it
 * estimates with maxFilter and gaussianBlur on a shrunken copy, then stretchLevels and
 * adjustSaturation work on the result. The functions share no state; byte planes are row by row,
 * width times height, without padding.
 */
#include "services/image/scan_filters.h"

#include "core/app_exception.h"
#include "core/enum_names.h"
#include "core/invalid_input_error.h"
#include "services/image/image_codec.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel {

namespace {

quint8 clampByte(long long v)
{
    return quint8(std::clamp(v, 0LL, 255LL));
}

// Replaces each pixel in place with the result of fn. The cast to QRgb requires a 32-bit format;
// with one byte per pixel the loop would run past the end of the row. The non-const scanLine
// detaches the image, so other QImage objects sharing its data keep their pixels.
template <typename Fn>
void forEachPixel(QImage& image, Fn fn)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = fn(line[x]);
        }
    }
}

// RGB32 pixels are opaque, so transparency has to be blended in before this call wherever it
// matters.
QImage threeChannel(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

constexpr auto scanFilterNames = enumNames<ScanFilter>({
    {ScanFilter::original, "original"}, {ScanFilter::document, "document"}, {ScanFilter::grayscale, "grayscale"},
    {ScanFilter::blackWhite, "blackWhite"},
});

} // namespace

// A value without a table entry is written as original.
QString toString(ScanFilter filter)
{
    const char* name = scanFilterNames.name(filter);
    return QLatin1String(name ? name : "original");
}

std::optional<ScanFilter> scanFilterFromString(const QString& name)
{
    return scanFilterNames.fromString(name);
}

// Maps the colour channels through one lookup table and leaves alpha alone. Contrast pivots on
// level 128 and brightness then shifts by up to 100 levels. With both at 0.5, level 100 becomes
// -28 * 1.5 + 128 + 50 = 136, while 200 comes to 286 and is clamped to 255.
QImage adjustBrightnessContrast(const QImage& image, double brightness, double contrast)
{
    const double b = std::clamp(brightness, -1.0, 1.0);
    const double c = std::clamp(contrast, -1.0, 1.0);
    if (b == 0.0 && c == 0.0) {
        return image;
    }
    // The negative side is damped: contrast -1 gives a slope of 0.2, so some detail remains
    // instead of a flat grey, and +1 gives a slope of 2.
    const double k = c >= 0.0 ? 1.0 + c : 1.0 + 0.8 * c;
    quint8 table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = clampByte(roundHalfAway((i - 128) * k + 128 + b * 100));
    }
    QImage out = image.copy();
    forEachPixel(out, [&](QRgb p) { return qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p)); });
    return out;
}

// One luma byte per pixel, with transparent pixels blended over white so that they read as paper.
// Black at alpha 128 gives 127, and fully transparent black gives 255.
std::vector<quint8> lumaPlane(const QImage& image)
{
    std::vector<quint8> plane(size_t(image.width()) * size_t(image.height()));
    const bool alpha = image.hasAlphaChannel();
    const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    size_t i = 0;
    for (int y = 0; y < src.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const QRgb p = line[x];
            double m = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            if (alpha) {
                const double a = qAlpha(p) / 255.0;
                m = m * a + (1.0 - a) * 255.0;
            }
            plane[i++] = clampByte(roundHalfAway(m));
        }
    }
    return plane;
}

// Side of the averaging window: an eighth of the width, at least 15, and odd so that it centres on
// a pixel. Width 1654 gives 206, raised to 207.
int bradleyWindow(int width)
{
    int w = std::max(width / 8, 15);
    if (w % 2 == 0) {
        ++w;
    }
    return w;
}

// Compares each pixel with the mean of the window around it, so a shadow across the page shifts
// the threshold along with the paper. A summed-area table makes each mean cost four lookups,
// whatever the window size.
QImage adaptiveBlackWhite(const QImage& image)
{
    const int W = image.width();
    const int H = image.height();
    QImage out(std::max(W, 0), std::max(H, 0), QImage::Format_RGB32);
    if (W == 0 || H == 0) {
        return out;
    }
    const std::vector<quint8> L = lumaPlane(image);
    const int half = bradleyWindow(W) / 2;
    // The extra row and column at index 0 stay zero, so windows touching the top or left edge need
    // no special case in the four-corner sum.
    const size_t stride = size_t(W) + 1;
    std::vector<double> table(stride * (size_t(H) + 1), 0.0);
    for (int y = 0; y < H; ++y) {
        double rowSum = 0.0;
        for (int x = 0; x < W; ++x) {
            rowSum += L[size_t(y) * size_t(W) + size_t(x)];
            table[size_t(y + 1) * stride + size_t(x + 1)] = table[size_t(y) * stride + size_t(x + 1)] + rowSum;
        }
    }
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int y0 = std::max(y - half, 0);
        const int y1 = std::min(y + half, H - 1);
        for (int x = 0; x < W; ++x) {
            const int x0 = std::max(x - half, 0);
            const int x1 = std::min(x + half, W - 1);
            // At the borders the window is cut off, so the divisor has to be the number of pixels
            // really covered.
            const double count = double(x1 - x0 + 1) * double(y1 - y0 + 1);
            const double sum = table[size_t(y1 + 1) * stride + size_t(x1 + 1)] - table[size_t(y0) * stride + size_t(x1 + 1)]
                - table[size_t(y1 + 1) * stride + size_t(x0)] + table[size_t(y0) * stride + size_t(x0)];
            // White means brighter than 85% of the local mean, multiplied out to avoid a division.
            // With a mean of 200 the limit is 170: 180 turns white and 160 black. The strict
            // comparison keeps an all-black window black, since 0 is not above 0.
            const bool white = L[size_t(y) * size_t(W) + size_t(x)] * count > 0.85 * sum;
            line[x] = white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        }
    }
    return out;
}

// Largest value in the square of side 2 * radius + 1 around each pixel, cut off at the borders.
// Taking row maxima first and then column maxima of those gives the same result as scanning the
// square, with far fewer reads. The plane must hold width * height bytes.
std::vector<quint8> maxFilter(const std::vector<quint8>& plane, int width, int height, int radius)
{
    std::vector<quint8> horizontal(plane.size());
    for (int y = 0; y < height; ++y) {
        const quint8* row = plane.data() + size_t(y) * size_t(width);
        quint8* dst = horizontal.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            quint8 m = 0;
            for (int i = std::max(x - radius, 0); i <= std::min(x + radius, width - 1); ++i) {
                m = std::max(m, row[i]);
            }
            dst[x] = m;
        }
    }
    std::vector<quint8> out(plane.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            quint8 m = 0;
            for (int j = std::max(y - radius, 0); j <= std::min(y + radius, height - 1); ++j) {
                m = std::max(m, horizontal[size_t(j) * size_t(width) + size_t(x)]);
            }
            out[size_t(y) * size_t(width) + size_t(x)] = m;
        }
    }
    return out;
}

// Separable blur: rows into tmp, then columns of tmp into the result. A radius of zero or less
// returns the image in its own format; otherwise the result is RGB32 without alpha. Radius 3 gives
// sigma 2 and seven weights.
QImage gaussianBlur(const QImage& image, int radius)
{
    if (radius <= 0) {
        return image;
    }
    // Kernel over [-radius, radius] with sigma = 2/3 of the radius.
    const double sigma = radius * 2.0 / 3.0;
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = std::exp(-(i * i) / (2.0 * sigma * sigma));
        sum += kernel[size_t(i + radius)];
    }
    // Weights that sum to 1 keep an evenly coloured area at its level; otherwise the blur would
    // darken or brighten the picture.
    for (double& k : kernel) {
        k /= sum;
    }
    const QImage src = threeChannel(image);
    const int W = src.width();
    const int H = src.height();
    QImage tmp(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(tmp.scanLine(y));
        for (int x = 0; x < W; ++x) {
            double r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                // Beyond the border the edge pixel is repeated, so the kernel keeps its full
                // weight there and the rim does not darken.
                const QRgb p = in[std::clamp(x + i, 0, W - 1)];
                const double k = kernel[size_t(i + radius)];
                r += k * qRed(p);
                g += k * qGreen(p);
                b += k * qBlue(p);
            }
            out[x] = qRgb(clampByte(roundHalfAway(r)), clampByte(roundHalfAway(g)), clampByte(roundHalfAway(b)));
        }
    }
    QImage result(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < W; ++x) {
            double r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                const QRgb p = reinterpret_cast<const QRgb*>(tmp.constScanLine(std::clamp(y + i, 0, H - 1)))[x];
                const double k = kernel[size_t(i + radius)];
                r += k * qRed(p);
                g += k * qGreen(p);
                b += k * qBlue(p);
            }
            out[x] = qRgb(clampByte(roundHalfAway(r)), clampByte(roundHalfAway(g)), clampByte(roundHalfAway(b)));
        }
    }
    return result;
}

// Evens out shadows and colour casts by estimating the bare paper behind the ink and dividing the
// picture by it. The estimate is smooth, so an eighth of the size is enough for it and keeps the
// filters cheap.
QImage flattenIllumination(const QImage& image)
{
    const QImage flat = threeChannel(flattenOnWhite(image));
    const int W = flat.width();
    const int H = flat.height();
    const int sw = std::max(int(roundHalfAway(W / 8.0)), 1);
    const int sh = std::max(int(roundHalfAway(H / 8.0)), 1);
    QImage small = threeChannel(resizeArea(flat, sw, sh));
    // The radius follows the shorter side but is at least 4. A 1654 x 2339 page shrinks to 207 x
    // 292, which gives 207 / 30 = 6.
    const int r = std::max(std::min(sw, sh) / 30, 4);

    std::vector<quint8> planes[3];
    for (auto& p : planes) {
        p.resize(size_t(sw) * size_t(sh));
    }
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < sw; ++x) {
            const size_t i = size_t(y) * size_t(sw) + size_t(x);
            planes[0][i] = quint8(qRed(line[x]));
            planes[1][i] = quint8(qGreen(line[x]));
            planes[2][i] = quint8(qBlue(line[x]));
        }
    }
    // Dark strokes narrower than the window are replaced by the brighter paper next to them.
    // Channels are filtered separately, so the estimate keeps the tint of the paper and the
    // division can remove it.
    for (auto& p : planes) {
        p = maxFilter(p, sw, sh, r);
    }
    for (int y = 0; y < sh; ++y) {
        auto* line = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < sw; ++x) {
            const size_t i = size_t(y) * size_t(sw) + size_t(x);
            line[x] = qRgb(planes[0][i], planes[1][i], planes[2][i]);
        }
    }
    // The blur hides the square blocks left by the maximum filter, which would otherwise show up
    // as steps in the divided picture.
    const QImage background = threeChannel(resizeBilinear(gaussianBlur(small, r), W, H));
    QImage out = flat.copy();
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* bg = reinterpret_cast<const QRgb*>(background.constScanLine(y));
        for (int x = 0; x < W; ++x) {
            // A pixel equal to its background lands on 245, and brighter ones are capped at 255.
            // For example, 100 over a background of 200 gives 122.5, rounded to 123. The floor of
            // 8 prevents a division by zero and limits the gain in very dark areas.
            auto channel = [](int o, int b) -> int {
                const double v = o * 245.0 / std::max(b, 8);
                return v > 255.0 ? 255 : int(roundHalfAway(v));
            };
            const QRgb o = line[x];
            const QRgb b = bg[x];
            line[x] = qRgb(channel(qRed(o), qRed(b)), channel(qGreen(o), qGreen(b)), channel(qBlue(o), qBlue(b)));
        }
    }
    return out;
}

// Stretches the tones in place and returns the same image, which must be 32-bit. The limits come
// from luma, but one table serves all three channels, so they are scaled alike.
QImage& stretchLevels(QImage& image)
{
    const qint64 n = qint64(image.width()) * image.height();
    if (n == 0) {
        return image;
    }
    qint64 histogram[256] = {};
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            ++histogram[clampByte(roundHalfAway(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)))];
        }
    }
    // Lowest luma at which the running count reaches the given share of the pixels. Using 1% and
    // 99% keeps a few stray pixels from setting the range.
    auto level = [&](double share) {
        qint64 running = 0;
        for (int i = 0; i < 256; ++i) {
            running += histogram[i];
            if (double(running) >= double(n) * share) {
                return i;
            }
        }
        return 255;
    };
    // These bounds keep hi - lo at 140 or more, so the division is valid and a nearly uniform page
    // is not blown up into noise. With lo 40 and hi 240, level 90 becomes 50 * 1.275 = 63.75,
    // stored as 64.
    const int lo = std::min(level(0.01), 60);
    const int hi = std::max(level(0.99), 200);
    quint8 table[256];
    for (int j = 0; j < 256; ++j) {
        table[j] = clampByte(roundHalfAway((255.0 / (hi - lo)) * (j - lo)));
    }
    forEachPixel(image, [&](QRgb p) { return qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p)); });
    return image;
}

QImage adjustSaturation(const QImage& image, double factor)
{
    WorkingImage w;
    w.image = image;
    return adjustColours(w, 1.0, 1.0, factor).image;
}

// The order matters: stretchLevels applies one table to the whole page, so uneven light must be
// gone first. It also relies on the RGB32 image that flattenIllumination returns.
QImage documentFilter(const QImage& image)
{
    QImage flat = flattenIllumination(image);
    stretchLevels(flat);
    return adjustSaturation(flat, 1.15);
}

QImage grayscale(const QImage& image)
{
    QImage out = image.copy();
    forEachPixel(out, [](QRgb p) {
        const quint8 l = clampByte(roundHalfAway(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)));
        return qRgba(l, l, l, qAlpha(p));
    });
    return out;
}

void scanEditJob(const ScanEditMessage& m)
{
    QImage page = capLongSide(decodeImageFile(m.input).image, 3508);
    // The mask reduces the turns modulo 4, also for negative counts: -1 & 3 is 3, and 4 or -4
    // skips the rotation. Turning comes before the filter, so bradleyWindow sees the width of the
    // turned page.
    if ((m.quarterTurns & 3) != 0) {
        page = rotatedQuarterTurns(page, m.quarterTurns);
    }
    switch (m.filter) {
    case ScanFilter::original: break;
    case ScanFilter::document: page = documentFilter(page); break;
    case ScanFilter::grayscale: page = grayscale(page); break;
    case ScanFilter::blackWhite: page = adaptiveBlackWhite(page); break;
    }
    // Runs after the filter, so it also shifts a black and white page: brightness 0.5 alone lifts
    // black to 50.
    page = adjustBrightnessContrast(page, m.brightness, m.contrast);
    WorkingImage out;
    out.image = page;
    writeImageFile(out, m.output, QStringLiteral("jpg"), 92);
}

// Fills the cells from left to right and top to bottom. Both checks run before any decoding, and
// fewer pictures than cells simply leave white space.
void composeNupPageJob(const ComposeNupPageMessage& m)
{
    if (m.perPage != 1 && m.perPage != 2 && m.perPage != 4 && m.perPage != 6) {
        throw InvalidInputError(QStringLiteral("perPage: %1 is not 1, 2, 4 or 6").arg(m.perPage));
    }
    if (m.inputs.isEmpty() || m.inputs.size() > m.perPage) {
        throw InvalidInputError(
            QStringLiteral("inputs: %1 images for %2 per page").arg(m.inputs.size()).arg(m.perPage));
    }
    // One column for 1 or 2 per page, two for 4 or 6, with the row count rounded up. Six per page
    // gives 2 x 3 cells of (1654 - 3 * 83) / 2 = 702 by (2339 - 4 * 83) / 3 = 669 pixels.
    const int cols = m.perPage < 4 ? 1 : 2;
    const int rows = (m.perPage + cols - 1) / cols;
    const int cw = (nupPageWidth - (cols + 1) * nupGap) / cols;
    const int ch = (nupPageHeight - (rows + 1) * nupGap) / rows;
    QImage page(nupPageWidth, nupPageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    for (qsizetype i = 0; i < m.inputs.size(); ++i) {
        const QImage picture = decodeImageFile(m.inputs[i]).image;
        const int w = picture.width();
        const int h = picture.height();
        // The smaller ratio fits the whole picture into the cell without distortion; pictures
        // smaller than the cell are enlarged.
        const double s = std::min(double(cw) / w, double(ch) / h);
        // Clamping keeps a very thin picture at least one pixel wide and stops rounding from
        // exceeding the cell.
        const int tw = std::clamp(int(roundHalfAway(w * s)), 1, cw);
        const int th = std::clamp(int(roundHalfAway(h * s)), 1, ch);
        const QImage cell = s >= 1.0 ? resizeBicubic(picture, tw, th) : resizeArea(picture, tw, th);
        const int col = int(i) % cols;
        const int row = int(i) / cols;
        const int x = nupGap + (nupGap + cw) * col + (cw - tw) / 2;
        const int y = nupGap + (nupGap + ch) * row + (ch - th) / 2;
        painter.drawImage(x, y, cell);
    }
    // Painting ends before the page is assigned, because a QImage with an active painter is copied
    // in full instead of shared.
    painter.end();
    WorkingImage out;
    out.image = page;
    writeImageFile(out, m.output, QStringLiteral("jpg"), m.quality);
}

// Share of nearly white pixels, from 0 to 1. Bytes that cannot be decoded and empty images give 0,
// so callers cannot tell them from a page without white.
double whiteRatio(const QByteArray& bytes)
{
    QImage image;
    try {
        image = decodeWithCodec(bytes).image;
    } catch (...) {
        return 0.0;
    }
    const qint64 n = qint64(image.width()) * image.height();
    if (n == 0) {
        return 0.0;
    }
    qint64 white = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // The limit lies at luma 244.8: grey 245 counts as white, 244 does not. Alpha is not
            // considered.
            if ((0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)) / 255.0 > 0.96) {
                ++white;
            }
        }
    }
    return double(white) / double(n);
}

} // namespace orvel
