/*
 * Turns a person mask into a cut-out, and hides boxes of a picture by blur, pixels or solid black.
 * For a cut-out the photo is decoded and shrunk, the mask is sampled at each pixel into a grey
 * matte, the matte is feathered, and it then becomes the alpha or blends the photo over a colour.
 * Hiding edits one 32-bit image in place, box after box, and writes it out without metadata. The
 * jobs share no state; each works on its own decoded image.
 */
#include "services/image/cutout.h"

#include "services/image/image_ops.h"
#include "services/image/scan_filters.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

QImage greyMatteBlur(const QImage& matte, int radius)
{
    // The engine's blur works on colour pixels: the matte rides in all three.
    QImage rgb(matte.size(), QImage::Format_RGB32);
    for (int y = 0; y < matte.height(); ++y) {
        const uchar* in = matte.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < matte.width(); ++x) {
            out[x] = qRgb(in[x], in[x], in[x]);
        }
    }
    const QImage blurred = gaussianBlur(rgb, radius);
    QImage out(matte.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < matte.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(blurred.constScanLine(y));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < matte.width(); ++x) {
            // The three channels went in equal, so red alone gives the matte back.
            line[x] = uchar(qRed(in[x]));
        }
    }
    return out;
}

// Replaces each block with the mean of its pixels, alpha included. Rows are read as QRgb, so the
// region must be a 32-bit image, and block must be above zero or the loops never advance.
void pixelateRegion(QImage& region, int block)
{
    const int w = region.width();
    const int h = region.height();
    for (int by = 0; by < h; by += block) {
        for (int bx = 0; bx < w; bx += block) {
            const int ex = std::min(bx + block, w);
            const int ey = std::min(by + block, h);
            qint64 sums[4] = {0, 0, 0, 0};
            for (int y = by; y < ey; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(region.constScanLine(y));
                for (int x = bx; x < ex; ++x) {
                    sums[0] += qRed(line[x]);
                    sums[1] += qGreen(line[x]);
                    sums[2] += qBlue(line[x]);
                    sums[3] += qAlpha(line[x]);
                }
            }
            // Blocks at the right and bottom edges can be smaller, so the mean divides by the
            // pixels really summed: a width of 50 with blocks of 17 gives 17, 17 and 16.
            const qint64 n = qint64(ex - bx) * (ey - by);
            const QRgb mean = qRgba(int(roundHalfAway(double(sums[0]) / n)), int(roundHalfAway(double(sums[1]) / n)),
                                    int(roundHalfAway(double(sums[2]) / n)), int(roundHalfAway(double(sums[3]) / n)));
            for (int y = by; y < ey; ++y) {
                auto* line = reinterpret_cast<QRgb*>(region.scanLine(y));
                std::fill(line + bx, line + ex, mean);
            }
        }
    }
}

} // namespace

double sampleMask(const PersonMask& mask, double x, double y)
{
    // An empty mask counts as no person. Returning here also keeps the clamps below from getting
    // an upper bound of -1, which std::clamp does not allow.
    if (mask.maskWidth <= 0 || mask.maskHeight <= 0) {
        return 0;
    }
    x = std::clamp(x, 0.0, double(mask.maskWidth - 1));
    y = std::clamp(y, 0.0, double(mask.maskHeight - 1));
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    // On the last column x1 equals x0 and fx is 0, so nothing is read past the grid. Elsewhere x =
    // 2.25 takes three quarters of column 2 and one quarter of column 3.
    const int x1 = std::min(x0 + 1, mask.maskWidth - 1);
    const int y1 = std::min(y0 + 1, mask.maskHeight - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    return (mask.at(x0, y0) * (1 - fx) + mask.at(x1, y0) * fx) * (1 - fy) +
           (mask.at(x0, y1) * (1 - fx) + mask.at(x1, y1) * fx) * fy;
}

QImage featherMatte(const QImage& matte, double scale, double softness)
{
    if (softness <= 0) {
        return matte;
    }
    const int radius = std::max(int(roundHalfAway(scale * softness)), 1);
    return greyMatteBlur(matte, radius);
}

QByteArray cutoutJob(const CutoutMessage& message)
{
    const WorkingImage decoded = decodeImageFile(message.input);
    QImage photo = decoded.image.convertToFormat(QImage::Format_ARGB32);
    const int longSide = std::max(photo.width(), photo.height());
    if (longSide > message.maxSide) {
        const double f = double(message.maxSide) / longSide;
        // The floor of 1 keeps very thin pictures alive: 10000 x 1 with maxSide 2800 has f = 0.28,
        // and its height would round to 0.
        photo = resizeArea(photo, std::max(int(roundHalfAway(f * photo.width())), 1),
                           std::max(int(roundHalfAway(f * photo.height())), 1))
                    .convertToFormat(QImage::Format_ARGB32);
    }
    const int W = photo.width();
    const int H = photo.height();
    const PersonMask& mask = message.mask;
    const double t = std::clamp(message.haloTrim, 0.0, 1.0);
    // Mask values from low to low + 0.4 become the soft edge. The default haloTrim of 0.2 gives
    // 0.35 to 0.75; a trim of 1 gives 0.55 to 0.95, which pulls the edge inwards.
    const double low = 0.3 + 0.25 * t;
    QImage matte(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y) {
        uchar* line = matte.scanLine(y);
        // Maps pixel centres to mask positions, so mask and photo may differ in size. With 256
        // mask rows for 1024 photo rows, row 0 lands at -0.375, which sampleMask clamps to 0.
        const double sy = (double(mask.maskHeight) / H) * (y + 0.5) - 0.5;
        for (int x = 0; x < W; ++x) {
            const double sx = (double(mask.maskWidth) / W) * (x + 0.5) - 0.5;
            const double v = sampleMask(mask, sx, sy);
            const double s = std::clamp((v / 255 - low) / 0.4, 0.0, 1.0);
            // Smoothstep: flat at both ends, so the edge has no visible kink. Half way up the
            // ramp, s = 0.5 gives 127.5, stored as 128.
            line[x] = uchar(roundHalfAway(s * s * (3 - 2 * s) * 255));
        }
    }
    // The blur grows with the width so that the edge looks alike at any size: 2600 pixels at
    // softness 1 give a radius of 10.
    matte = featherMatte(matte, W / 260.0, message.edgeSoftness);

    WorkingImage out;
    if (!message.background) {
        QImage cut(W, H, QImage::Format_ARGB32);
        for (int y = 0; y < H; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(photo.constScanLine(y));
            const uchar* a = matte.constScanLine(y);
            auto* line = reinterpret_cast<QRgb*>(cut.scanLine(y));
            for (int x = 0; x < W; ++x) {
                // The matte replaces the photo's own alpha. The colours stay unmultiplied, as
                // Format_ARGB32 expects.
                line[x] = qRgba(qRed(in[x]), qGreen(in[x]), qBlue(in[x]), a[x]);
            }
        }
        out.image = cut;
        return encodeImage(out, QStringLiteral("png"));
    }
    const quint32 colour = *message.background;
    const double br = (colour >> 16) & 0xFF;
    const double bg = (colour >> 8) & 0xFF;
    const double bb = colour & 0xFF;
    QImage mixed(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(photo.constScanLine(y));
        const uchar* m = matte.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(mixed.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const double a = m[x] / 255.0;
            // Weighted by the matte alone; the photo's own alpha is not used. Red 200 over a
            // background red of 0 with m = 128 gives 100.
            line[x] = qRgb(int(roundHalfAway(qRed(in[x]) * a + br * (1 - a))),
                           int(roundHalfAway(qGreen(in[x]) * a + bg * (1 - a))),
                           int(roundHalfAway(qBlue(in[x]) * a + bb * (1 - a))));
        }
    }
    out.image = mixed;
    return encodeImage(out, QStringLiteral("jpg"), 92);
}

void hideRegionsJob(const HideRegionsMessage& message)
{
    const WorkingImage decoded = decodeImageFile(message.input);
    // Both formats hold 32-bit pixels, which the QRgb row access below relies on.
    QImage image = decoded.image.hasAlphaChannel() ? decoded.image.convertToFormat(QImage::Format_ARGB32)
                                                   : decoded.image.convertToFormat(QImage::Format_RGB32);
    const int W = image.width();
    const int H = image.height();
    const bool alpha = image.hasAlphaChannel();
    // Boxes are applied in order to the same image, so where two overlap the later one works on
    // pixels already hidden.
    for (const HideBox& box : message.boxes) {
        const int left = std::clamp(int(std::floor(box.x * W)), 0, W - 1);
        const int top = std::clamp(int(std::floor(box.y * H)), 0, H - 1);
        // Cut off at the image edge: left 90 in a width of 100 leaves at most 10 columns, whatever
        // the box asks for.
        const int w = std::min(int(std::ceil(box.width * W)), W - left);
        const int h = std::min(int(std::ceil(box.height * H)), H - top);
        // Boxes under two pixels either way, negative sizes included, change nothing.
        if (w < 2 || h < 2) {
            continue;
        }
        switch (message.style) {
        case HideStyle::solid: {
            // Both ends are inclusive, so the fill reaches one column and row beyond w by h where
            // the image has room: left 10 and w 20 paint columns 10 to 30.
            const int right = std::min(left + w, W - 1);
            const int bottom = std::min(top + h, H - 1);
            for (int y = top; y <= bottom; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(line + left, line + right + 1, qRgba(0, 0, 0, 255));
            }
            break;
        }
        case HideStyle::blur: {
            // Scales with the shorter side: 100 pixels at strength 7 give 100 x 0.26 = 26.
            const int radius =
                std::max(int(roundHalfAway(std::min(w, h) * (0.03 * message.strength + 0.05))), 4);
            // The blur sees only this copy, so pixels outside the box do not bleed in. The copy
            // also keeps the alpha from before the blur for the loop below.
            const QImage region = image.copy(left, top, w, h);
            QImage blurred = gaussianBlur(region, radius);
            for (int y = 0; y < h; ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(blurred.constScanLine(y));
                const auto* was = reinterpret_cast<const QRgb*>(region.constScanLine(y));
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(top + y)) + left;
                for (int x = 0; x < w; ++x) {
                    line[x] = alpha ? qRgba(qRed(in[x]), qGreen(in[x]), qBlue(in[x]), qAlpha(was[x])) : in[x];
                }
            }
            break;
        }
        case HideStyle::pixelate: {
            // The clamp keeps the divisor between 3 and 12, so it is never zero. A shorter side of
            // 100 gives blocks of 8 at strength 1, 17 at 7 and 33 at 10.
            const int block =
                std::max(int(roundHalfAway(std::min(w, h) / double(13 - std::clamp(message.strength, 1, 10)))), 4);
            QImage region = image.copy(left, top, w, h);
            pixelateRegion(region, block);
            for (int y = 0; y < h; ++y) {
                std::copy_n(reinterpret_cast<const QRgb*>(region.constScanLine(y)), w,
                            reinterpret_cast<QRgb*>(image.scanLine(top + y)) + left);
            }
            break;
        }
        }
    }
    // Starting from an empty WorkingImage leaves the EXIF and further frames of the input behind.
    WorkingImage out;
    out.image = image;
    writeImageFile(withoutMetadata(out), message.output, message.format, 92);
}

} // namespace orvel
