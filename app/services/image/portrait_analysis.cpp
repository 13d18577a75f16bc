/*
 * Judges whether a portrait and its person mask are good enough to work with, as plain numbers
 * that callers compare with their own limits. The mask side counts confident and uncertain cells
 * and checks that the face lies on the person. The photo side samples the face region for
 * brightness, highlights and uneven light, then hands the untrimmed face box to bandSharpness.
 * Face coordinates are pixels of the picture being measured, while the mask may have any size,
 * since it is looked up in proportion.
 */
#include "services/image/portrait_analysis.h"

#include "services/image/image_ops.h"

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>

namespace orvel {

namespace {

// The weights add up to 1, so the result stays within 0 to 255 and a grey pixel keeps its value.
double lumaOf(QRgb p)
{
    return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
}

} // namespace

MaskQuality PersonMask::assess(const std::optional<PortraitFace>& face, int imageHeight, int imageWidth) const
{
    qsizetype person = 0;
    qsizetype edge = 0;
    for (const char byte : confidence) {
        // A plain char may be signed: without the cast a confidence of 200 could read as -56 and
        // count as background.
        const int b = static_cast<unsigned char>(byte);
        person += b >= 128 ? 1 : 0;
        edge += (b > 40 && b < 215) ? 1 : 0;
    }
    MaskQuality quality;
    // With no face to check, the mask is not held against the photo.
    quality.faceInside = true;
    if (face && imageWidth >= 1 && imageHeight >= 1 && maskWidth > 0 && maskHeight > 0) {
        const double cx = (face->left + face->right) / 2;
        const double cy = (face->top + face->bottom) / 2;
        const int mx = std::clamp(int(std::floor(cx * maskWidth / imageWidth)), 0, maskWidth - 1);
        const int my = std::clamp(int(std::floor(cy * maskHeight / imageHeight)), 0, maskHeight - 1);
        quality.faceInside = at(mx, my) >= 128;
    } else if (face && imageWidth >= 1 && imageHeight >= 1) {
        quality.faceInside = false;
    }
    quality.coverage = double(person) / double(std::max<qsizetype>(confidence.size(), 1));
    // Measured against the person, not the whole mask, so a small figure is not flattered by a
    // large background. The share can pass 1 when uncertain cells outnumber confident ones.
    quality.edgeShare = double(edge) / double(std::max<qsizetype>(person, 1));
    return quality;
}

std::optional<MaskQuality> PortraitAnalysis::maskQuality() const
{
    if (!mask) {
        return std::nullopt;
    }
    const std::optional<PortraitFace> face = hasOneFace() ? std::optional(faces.first()) : std::nullopt;
    return mask->assess(face, height, width);
}

PhotoQuality measurePhotoQuality(const QImage& source, const std::optional<PortraitFace>& face,
                                 const std::optional<PersonMask>& mask)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int W = image.width();
    const int H = image.height();
    const int L = int(roundHalfAway(std::clamp(face ? face->left : 0.25 * W, 0.0, double(W - 2))));
    const int T = int(roundHalfAway(std::clamp(face ? face->top : 0.15 * H, 0.0, double(H - 2))));
    const int R = int(roundHalfAway(std::clamp(face ? face->right : 0.75 * W, double(L + 2), double(W))));
    const int B = int(roundHalfAway(std::clamp(face ? face->bottom : 0.6 * H, double(T + 2), double(H))));

    // Trims 15% from each side of the box to keep hair and background out: a box from 100 to 300
    // is sampled from 130 to 270.
    const int mx = int(std::floor((R - L) * 0.15));
    const int my = int(std::floor((B - T) * 0.15));
    const int x0 = L + mx;
    const int y0 = T + my;
    const int w = std::max(std::min(R - L - 2 * mx, W - x0), 2);
    const int h = std::max(std::min(B - T - 2 * my, H - y0), 2);
    const QImage region = image.copy(x0, y0, w, h);
    // The sample is at most 160 wide and is not enlarged; a region of 400 x 500 becomes 160 x 200.
    const int sw = std::min(w, 160);
    const int sh = std::max(int(roundHalfAway(double(h) * sw / w)), 1);
    const QImage sample = resizeArea(region, sw, sh).convertToFormat(QImage::Format_RGB32);

    std::vector<double> luma(size_t(sw) * size_t(sh));
    std::vector<char> person(luma.size(), 0);
    qsizetype personCount = 0;
    for (int j = 0; j < sh; ++j) {
        const auto* line = reinterpret_cast<const QRgb*>(sample.constScanLine(j));
        for (int k = 0; k < sw; ++k) {
            const size_t i = size_t(j) * size_t(sw) + size_t(k);
            luma[i] = lumaOf(line[k]);
            if (mask && mask->maskWidth > 0 && mask->maskHeight > 0) {
                // Takes the centre of the sample pixel back to picture coordinates, and from there
                // to a mask cell.
                const double ix = (k + 0.5) * w / sw + x0;
                const double iy = (j + 0.5) * h / sh + y0;
                const int cx = std::clamp(int(std::floor(ix * mask->maskWidth / W)), 0, mask->maskWidth - 1);
                const int cy = std::clamp(int(std::floor(iy * mask->maskHeight / H)), 0, mask->maskHeight - 1);
                if (mask->at(cx, cy) >= 128) {
                    person[i] = 1;
                    ++personCount;
                }
            }
        }
    }
    // The mask filters the samples only if it marks at least a tenth of them and no fewer than 16;
    // otherwise all samples count, so a mask that misses the face cannot leave the figures resting
    // on a few pixels.
    const bool useMask = mask && double(personCount) >= 0.1 * double(luma.size()) && personCount >= 16;

    std::array<qsizetype, 256> histogram{};
    double sum = 0;
    qsizetype n = 0;
    double leftSum = 0;
    double rightSum = 0;
    qsizetype leftCount = 0;
    qsizetype rightCount = 0;
    qsizetype bright = 0;
    for (int j = 0; j < sh; ++j) {
        for (int k = 0; k < sw; ++k) {
            const size_t i = size_t(j) * size_t(sw) + size_t(k);
            if (useMask && !person[i]) {
                continue;
            }
            const double v = luma[i];
            ++histogram[size_t(std::clamp(int(roundHalfAway(v)), 0, 255))];
            if (k < sw / 2.0) {
                leftSum += v;
                ++leftCount;
            } else {
                rightSum += v;
                ++rightCount;
            }
            bright += v > 245 ? 1 : 0;
            sum += v;
            ++n;
        }
    }
    PhotoQuality quality;
    quality.meanLuma = n > 0 ? sum / double(n) : 0;
    quality.brightLevel = quality.meanLuma;
    if (n > 0) {
        qsizetype running = 0;
        for (int level = 0; level < 256; ++level) {
            running += histogram[size_t(level)];
            // The lowest level that covers 90% of the samples: with 1000 samples, the level where
            // the running count reaches 900.
            if (double(running) >= 0.9 * double(n)) {
                quality.brightLevel = level;
                break;
            }
        }
    }
    quality.highlightShare = n > 0 ? double(bright) / double(n) : 0;
    if (leftCount > 0 && rightCount > 0) {
        // Relative to the mean, so dark and bright photos compare: sides of 150 and 90 around a
        // mean of 120 give 0.5. The floor of 1 avoids dividing by zero on a black region.
        quality.sideImbalance = std::abs(leftSum / double(leftCount) - rightSum / double(rightCount)) /
                                std::max(quality.meanLuma, 1.0);
    }
    quality.sharpness = bandSharpness(image, face, L, T, R, B);
    return quality;
}

// Returns the variance of a Laplacian over the band from just above the eyes towards the chin;
// more fine detail gives a higher value, with no fixed upper end.
double bandSharpness(const QImage& source, const std::optional<PortraitFace>& face, int L, int T, int R, int B)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int W = image.width();
    const int H = image.height();
    const double eye = (face && face->eyeY && *face->eyeY > T && *face->eyeY < B) ? *face->eyeY : T + 0.4 * (B - T);
    double low = face ? face->chinY : B;
    // A chin at or above the eye line is unusable, so the box bottom stands in for it.
    if (low <= eye + 1) {
        low = B;
    }
    const double span = std::max(low - eye, 1.0);
    const double inset = (R - L) * 0.1;
    const int x0 = std::clamp(int(roundHalfAway(L + inset)), 0, std::max(W - 8, 0));
    const int x1 = std::clamp(int(roundHalfAway(R - inset)), x0 + 8, std::max(W, x0 + 8));
    // With eyes at 200 and chin at 300, the band runs from 185 to 270.
    const int y0 = std::clamp(int(roundHalfAway(eye - 0.15 * span)), 0, std::max(H - 8, 0));
    const int y1 = std::clamp(int(roundHalfAway(eye + 0.7 * span)), y0 + 8, std::max(H, y0 + 8));
    const QImage band = image.copy(x0, y0, x1 - x0, y1 - y0);
    // Each band is brought to the same width, since the result depends on the scale at which
    // detail is seen.
    const int bw = 384;
    const int bh = std::max(int(roundHalfAway(double(y1 - y0) * 384 / (x1 - x0))), 8);
    const QImage scaled =
        band.scaled(bw, bh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    std::vector<double> luma(size_t(bw) * size_t(bh));
    for (int y = 0; y < bh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        for (int x = 0; x < bw; ++x) {
            luma[size_t(y) * size_t(bw) + size_t(x)] = lumaOf(line[x]);
        }
    }
    double sum = 0;
    double squares = 0;
    qsizetype count = 0;
    for (int y = 1; y + 1 < bh; ++y) {
        for (int x = 1; x + 1 < bw; ++x) {
            const size_t i = size_t(y) * size_t(bw) + size_t(x);
            // Zero on flat areas and even gradients, large at edges; the loops skip the border
            // because four neighbours are needed.
            const double v = 4 * luma[i] - luma[i - 1] - luma[i + 1] - luma[i - size_t(bw)] - luma[i + size_t(bw)];
            sum += v;
            squares += v * v;
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    const double mean = sum / double(count);
    return squares / double(count) - mean * mean;
}

PhotoQuality photoQualityJob(const PhotoQualityMessage& message)
{
    const WorkingImage decoded = decodeImageFile(message.input);
    return measurePhotoQuality(decoded.image, message.face, message.mask);
}

} // namespace orvel
