/*
 * Turns a picture of a signature on paper into a tightly cropped, recoloured PNG with a
 * transparent background, and trims pictures that already have transparency. importSignatureJob
 * decodes the file and hands it to signatureFromPaper, which evens out the light, separates ink
 * from paper starting at otsuThreshold, and crops to the area found by inkBox. trimTransparentJob
 * works from alpha alone. Both jobs write their output file before returning its width divided by
 * its height, and throw signatureEmpty when nothing usable is found.
 */
#include "services/image/signature_images.h"

#include "core/app_exception.h"
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"
#include "services/image/scan_filters.h"


#include <algorithm>
#include <cmath>

namespace orvel {

// Picks the level that best separates dark from light by maximising the between-class variance;
// values up to and including the result form the dark class. For luma 10, 10, 200, 200 the levels
// 10 to 199 tie, and the strict comparison keeps the first, 10. Empty or single-valued input has
// no split and gives 127.
int otsuThreshold(const std::vector<quint8>& luma)
{
    qint64 histogram[256] = {};
    for (quint8 v : luma) {
        ++histogram[v];
    }
    const qint64 total = qint64(luma.size());
    double sum = 0.0;
    for (int k = 0; k < 256; ++k) {
        sum += double(k) * double(histogram[k]);
    }
    qint64 wB = 0;
    double sumB = 0.0;
    double best = -1.0;
    int threshold = -1;
    for (int k = 0; k < 256; ++k) {
        wB += histogram[k];
        sumB += double(k) * double(histogram[k]);
        if (wB == 0) {
            continue;
        }
        // From here on the light class is empty, and its mean would divide by zero.
        if (wB == total) {
            break;
        }
        const double mB = sumB / double(wB);
        const double mF = (sum - sumB) / double(total - wB);
        const double between = double(wB) * double(total - wB) * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            threshold = k;
        }
    }
    return threshold < 0 ? 127 : threshold;
}

// Bounding box of the ink, ignoring specks. Pixels equal to 1 are grouped into components,
// diagonal neighbours included, and small groups are left out of the box. Returns nothing when the
// mask has no ink.
std::optional<QRect> inkBox(const std::vector<quint8>& mask, int width, int height)
{
    struct Component {
        qint64 count;
        int minX, minY, maxX, maxY;
    };
    std::vector<Component> components;
    std::vector<quint8> visited(mask.size(), 0);
    std::vector<int> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t start = size_t(y) * size_t(width) + size_t(x);
            if (mask[start] != 1 || visited[start]) {
                continue;
            }
            Component c{0, x, y, x, y};
            // Pixels are marked when pushed, not when popped, so none enters the stack twice. The
            // explicit stack also keeps long strokes from exhausting the call stack.
            visited[start] = 1;
            stack.push_back(int(start));
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int px = i % width;
                const int py = i / width;
                ++c.count;
                c.minX = std::min(c.minX, px);
                c.minY = std::min(c.minY, py);
                c.maxX = std::max(c.maxX, px);
                c.maxY = std::max(c.maxY, py);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx;
                        const int ny = py + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) {
                            continue;
                        }
                        const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                        if (mask[n] == 1 && !visited[n]) {
                            visited[n] = 1;
                            stack.push_back(int(n));
                        }
                    }
                }
            }
            components.push_back(c);
        }
    }
    if (components.empty()) {
        return std::nullopt;
    }
    qint64 big = 0;
    for (const Component& c : components) {
        big = std::max(big, c.count);
    }
    int left = width, top = height, right = -1, bottom = -1;
    for (const Component& c : components) {
        // Groups below 3% of the largest one count as dust: with 1000 pixels in the largest, 25
        // are dropped and 40 kept. The largest always passes, so the box is never empty.
        if (double(c.count) >= 0.03 * double(big)) {
            left = std::min(left, c.minX);
            top = std::min(top, c.minY);
            right = std::max(right, c.maxX);
            bottom = std::max(bottom, c.maxY);
        }
    }
    // Both corners are inclusive, so right and bottom name the last ink column and row.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Makes paper transparent and paints the ink in the given colour, with darkness turned into
// opacity. Pictures with a long side above 1600 are shrunk first, so 4000 x 3000 becomes 1600 x
// 1200.
QImage signatureFromPaper(const QImage& source, quint32 ink)
{
    QImage image = source;
    const int longSide = std::max(image.width(), image.height());
    if (longSide > 1600) {
        if (image.width() < image.height()) {
            image = resizeArea(image, std::max(1, int(roundHalfAway(double(image.width()) * 1600 / image.height()))), 1600);
        } else {
            image = resizeArea(image, 1600, std::max(1, int(roundHalfAway(double(image.height()) * 1600 / image.width()))));
        }
    }
    const QImage flat = flattenIllumination(image);
    const int W = flat.width();
    const int H = flat.height();
    const size_t N = size_t(W) * size_t(H);
    std::vector<quint8> luma(N);
    for (int y = 0; y < H; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        for (int x = 0; x < W; ++x) {
            const QRgb p = line[x];
            luma[size_t(y) * size_t(W) + size_t(x)] =
                quint8(std::clamp(roundHalfAway(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)), 0LL, 255LL));
        }
    }
    int t = otsuThreshold(luma);
    double inkMean = 0.0;
    double paperMean = 255.0;
    size_t darkCount = 0;
    // Refines the threshold by moving it to the midpoint between the mean ink and mean paper
    // levels, up to four times. This helps because thin strokes are a small share of the pixels.
    // If one class is empty, the loop stops with the previous means, and darkCount still records
    // the split.
    for (int pass = 0; pass < 4; ++pass) {
        size_t dark = 0;
        size_t light = 0;
        double darkSum = 0.0;
        double lightSum = 0.0;
        for (quint8 v : luma) {
            if (v <= t) {
                ++dark;
                darkSum += v;
            } else {
                ++light;
                lightSum += v;
            }
        }
        darkCount = dark;
        if (dark == 0 || light == 0) {
            break;
        }
        inkMean = darkSum / double(dark);
        paperMean = lightSum / double(light);
        t = int(roundHalfAway((paperMean + inkMean) / 2.0));
    }
    // Rejects pictures without dark pixels, with fewer than 40 levels between ink and paper, or
    // with more than half the area dark, none of which looks like writing on paper.
    if (darkCount == 0 || paperMean - inkMean < 40.0 || double(darkCount) > double(N) * 0.5) {
        throw AppException(AppErrorCode::signatureEmpty);
    }
    // Half-width of the ramp around t that gives strokes soft edges. Means of 60 and 240 give t =
    // 150 and soft = 22.5, so opacity falls from 1 at luma 127.5 to 0 at 172.5; luma 130 gets
    // alpha 241.
    const double soft = std::max((paperMean - inkMean) / 8.0, 6.0);
    QImage out(W, H, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    std::vector<quint8> mask(N, 0);
    // Only the lower 24 bits of ink are used, as red, green and blue; its top byte has no effect
    // on opacity.
    const int red = int((ink >> 16) & 0xFF);
    const int green = int((ink >> 8) & 0xFF);
    const int blue = int(ink & 0xFF);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            const double o = std::clamp((t + soft - luma[i]) / (2.0 * soft), 0.0, 1.0);
            if (o <= 0.0) {
                continue;
            }
            line[x] = qRgba(red, green, blue, int(roundHalfAway(o * 255.0)));
            // Only pixels darker than t shape the crop, so faint edge pixels cannot widen it.
            if (o > 0.5) {
                mask[i] = 1;
            }
        }
    }
    const auto box = inkBox(mask, W, H);
    if (!box) {
        throw AppException(AppErrorCode::signatureEmpty);
    }
    // Leaves a margin of 8 pixels where the picture allows it. The 9 is that margin plus one,
    // because right() is inclusive and x1 is not: a last ink column of 100 gives x1 = 109.
    const int x0 = std::max(box->left() - 8, 0);
    const int x1 = std::min(W, box->right() + 9);
    const int y0 = std::max(box->top() - 8, 0);
    const int y1 = std::min(H, box->bottom() + 9);
    return out.copy(x0, y0, x1 - x0, y1 - y0);
}

double importSignatureJob(const ImportSignatureMessage& message)
{
    const QImage result = signatureFromPaper(decodeImageFile(message.input).image, message.ink);
    WorkingImage image;
    image.image = result;
    const QByteArray bytes = encodePng(image, 6);
    // Checked before writing, so a failed encoding does not replace the output with an empty file.
    if (bytes.isEmpty()) {
        throw AppException(AppErrorCode::imageFormat);
    }
    writeFileAtomicSync(message.output, bytes);
    return double(result.width()) / double(result.height());
}

double trimTransparentJob(const TrimTransparentMessage& message)
{
    const WorkingImage decoded = decodeImageFile(message.input);
    const QImage& image = decoded.image;
    const bool alpha = image.hasAlphaChannel();
    int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha up to 8 counts as empty, so barely visible haze does not hold the crop open.
            // Without an alpha channel each pixel counts and the picture keeps its full size.
            if (!alpha || qAlpha(line[x]) > 8) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) {
        throw AppException(AppErrorCode::signatureEmpty);
    }
    const int p = message.padding;
    const int left = std::max(minX - p, 0);
    const int top = std::max(minY - p, 0);
    // The padding is cut off at the picture edges. Columns 20 to 119 with padding 10 in a width of
    // 400 give left 10 and width 130 - 10 = 120.
    const int width = std::min(image.width(), maxX + p + 1) - left;
    const int height = std::min(image.height(), maxY + p + 1) - top;
    WorkingImage out;
    out.image = image.copy(left, top, width, height);
    writeImageFile(out, message.output, QStringLiteral("png"));
    return double(width) / double(height);
}

} // namespace orvel
