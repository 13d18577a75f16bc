// Resampling of working rasters. Area averaging and bilinear come from Qt's
// smooth scaler (an area-averaging box filter when shrinking, bilinear when
// enlarging); bicubic is our own separable Keys filter.
#include "services/image/image_ops.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel {

namespace {

double keys(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) {
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    }
    if (x < 2.0) {
        return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    }
    return 0.0;
}

struct Taps {
    std::vector<int> indices; // source positions, clamped to the edges
    std::vector<int> weights; // fixed point, sum 1 << 14
};

// Weights of each output coordinate; the kernel is widened by the shrink
// factor so that a reduction averages every source pixel it covers.
std::vector<Taps> cubicTaps(int inSize, int outSize)
{
    std::vector<Taps> taps(static_cast<size_t>(outSize));
    const double scale = double(outSize) / inSize;
    const double widen = std::max(1.0, 1.0 / scale);
    const double support = 2.0 * widen;
    for (int o = 0; o < outSize; ++o) {
        const double centre = (o + 0.5) / scale - 0.5;
        const int first = int(std::floor(centre - support)) + 1;
        const int last = int(std::floor(centre + support));
        std::vector<double> w;
        double sum = 0.0;
        for (int i = first; i <= last; ++i) {
            const double v = keys((i - centre) / widen);
            w.push_back(v);
            sum += v;
        }
        Taps& t = taps[size_t(o)];
        for (int i = first; i <= last; ++i) {
            t.indices.push_back(i < 0 ? 0 : (i >= inSize ? inSize - 1 : i));
        }
        int total = 0;
        for (double v : w) {
            const int fixed = int(std::lround(v / sum * 16384.0));
            t.weights.push_back(fixed);
            total += fixed;
        }
        // Put the rounding remainder on the centre tap so flat areas stay flat.
        t.weights[t.weights.size() / 2] += 16384 - total;
    }
    return taps;
}

inline quint8 clampByte(int v)
{
    v = (v + 8192) >> 14;
    return quint8(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

QImage resizeArea(const QImage& image, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    if (image.width() == width && image.height() == height) {
        return image;
    }
    const QImage::Format format = image.format();
    QImage out = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out.format() == format ? out : out.convertToFormat(format);
}

QImage resizeBilinear(const QImage& image, int width, int height)
{
    return resizeArea(image, width, height);
}

QImage resizeBicubic(const QImage& image, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    if (image.width() == width && image.height() == height) {
        return image;
    }
    const bool alpha = image.hasAlphaChannel();
    // Premultiplied, so that transparent pixels do not bleed their colour.
    const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int inW = src.width();
    const int inH = src.height();
    const auto xTaps = cubicTaps(inW, width);
    const auto yTaps = cubicTaps(inH, height);

    // The horizontal pass into 8-bit rows of width, each made when the
    // vertical pass first needs it and kept in a ring of as many rows as one
    // output row's taps span: no intermediate of inH rows is held (a fifth
    // of a large photo again, per picture being resized).
    const size_t rowBytes = size_t(width) * 4;
    size_t span = 1;
    for (const Taps& t : yTaps) {
        const auto [lo, hi] = std::minmax_element(t.indices.begin(), t.indices.end());
        span = std::max(span, size_t(*hi - *lo + 1));
    }
    std::vector<quint8> ring(span * rowBytes);
    std::vector<int> held(span, -1);
    const auto midRow = [&](int y) -> const quint8* {
        const size_t slot = size_t(y) % span;
        quint8* dst = ring.data() + slot * rowBytes;
        if (held[slot] == y) {
            return dst;
        }
        const auto* line = src.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const Taps& t = xTaps[size_t(x)];
            int acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const quint8* p = line + size_t(t.indices[k]) * 4;
                const int w = t.weights[k];
                acc[0] += p[0] * w;
                acc[1] += p[1] * w;
                acc[2] += p[2] * w;
                acc[3] += p[3] * w;
            }
            for (int c = 0; c < 4; ++c) {
                dst[x * 4 + c] = clampByte(acc[c]);
            }
        }
        held[slot] = y;
        return dst;
    };

    QImage out(width, height, src.format());
    std::vector<int> acc(rowBytes, 0);
    for (int y = 0; y < height; ++y) {
        const Taps& t = yTaps[size_t(y)];
        quint8* dst = out.scanLine(y);
        std::fill(acc.begin(), acc.end(), 0);
        // Row by row, so that every read runs along memory.
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const quint8* row = midRow(t.indices[k]);
            const int w = t.weights[k];
            for (size_t i = 0; i < rowBytes; ++i) {
                acc[i] += row[i] * w;
            }
        }
        for (int x = 0; x < width; ++x) {
            quint8 v[4];
            for (int c = 0; c < 4; ++c) {
                v[c] = clampByte(acc[size_t(x) * 4 + size_t(c)]);
            }
            if (alpha) {
                // Keep premultiplied colour within its alpha (byte 3 on little-endian ARGB32).
                for (int c = 0; c < 3; ++c) {
                    v[c] = std::min(v[c], v[3]);
                }
            } else {
                v[3] = 255;
            }
            std::copy(v, v + 4, dst + x * 4);
        }
    }
    out.setColorSpace(image.colorSpace());
    return alpha ? out.convertToFormat(QImage::Format_ARGB32) : out;
}

QImage resizeLongSideBicubic(const QImage& image, int side)
{
    const int w = image.width();
    const int h = image.height();
    if (w < h) {
        return resizeBicubic(image, std::max(1, int(roundHalfAway(double(w) * side / h))), side);
    }
    return resizeBicubic(image, side, std::max(1, int(roundHalfAway(double(h) * side / w))));
}

ImageSize resizedSize(int iw, int ih, std::optional<int> width, std::optional<int> height, bool keepAspect)
{
    // Plain numbers, 0 for none: a side below 1 is no request.
    const int w = std::max(0, width.value_or(0));
    const int h = std::max(0, height.value_or(0));
    if ((w == 0 && h == 0) || iw < 1 || ih < 1) {
        return {ih, iw};
    }
    int nw;
    int nh;
    if (keepAspect) {
        if (w > 0 && h > 0) {
            const double s = std::min(double(w) / iw, double(h) / ih);
            nw = std::max(1, int(roundHalfAway(iw * s)));
            nh = std::max(1, int(roundHalfAway(double(ih) * nw / iw)));
        } else if (w > 0) {
            nw = w;
            nh = std::max(1, int(roundHalfAway(double(ih) * nw / iw)));
        } else {
            nh = h;
            nw = std::max(1, int(roundHalfAway(double(iw) * nh / ih)));
        }
    } else {
        nw = w > 0 ? w : iw;
        nh = h > 0 ? h : ih;
    }
    return {nh, nw};
}

WorkingImage resizeTo(const WorkingImage& image, std::optional<int> width, std::optional<int> height,
                      bool keepAspect)
{
    const ImageSize size = resizedSize(image.width(), image.height(), width, height, keepAspect);
    if (size.width == image.width() && size.height == image.height()) {
        return image;
    }
    return image.mapFrames([&](const QImage& frame) { return resizeBicubic(frame, size.width, size.height); });
}

} // namespace orvel
