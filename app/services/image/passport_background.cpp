// The background replacement of a composed passport photo: the coarse person
// mask becomes a soft matte that follows the hair (a guided filter on the
// photo's luma, then snapped to the local person and background colours),
// and the edge colours are un-mixed from the old background before the new
// one is blended in. All matte work is on a grid of at most 2000 pixels.
#include "services/image/cutout.h"
#include "services/image/image_ops.h"
#include "services/image/passport_photo.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace orvel {

namespace {

using Grid = std::vector<float>;

// The mean of each cell's (2r + 1)² neighbourhood, clipped at the edges, by running sums.
Grid boxMean(const Grid& values, int w, int h, int r)
{
    // Averages along the rows first, then averages those results down the columns. Every row clips
    // its window the same way, so the two steps equal the mean over the clipped rectangle, and the
    // cost does not grow with r.
    Grid across(values.size());
    for (int y = 0; y < h; ++y) {
        const float* row = values.data() + size_t(y) * size_t(w);
        float* out = across.data() + size_t(y) * size_t(w);
        double sum = 0;
        int lo = 0;
        int hi = -1;
        for (int x = 0; x < w; ++x) {
            const int wantHi = std::min(x + r, w - 1);
            const int wantLo = std::max(x - r, 0);
            while (hi < wantHi) {
                sum += row[++hi];
            }
            while (lo < wantLo) {
                sum -= row[lo++];
            }
            // Divides by the cells really in the window: with r = 2 and w = 5, column 0 averages 3
            // cells and column 2 averages 5.
            out[x] = float(sum / (hi - lo + 1));
        }
    }
    Grid result(values.size());
    // One running sum per column lets whole rows be added and removed in memory order.
    std::vector<double> sums(size_t(w), 0.0);
    int lo = 0;
    int hi = -1;
    for (int y = 0; y < h; ++y) {
        const int wantHi = std::min(y + r, h - 1);
        const int wantLo = std::max(y - r, 0);
        while (hi < wantHi) {
            ++hi;
            const float* row = across.data() + size_t(hi) * size_t(w);
            for (int x = 0; x < w; ++x) {
                sums[size_t(x)] += row[x];
            }
        }
        while (lo < wantLo) {
            const float* row = across.data() + size_t(lo) * size_t(w);
            for (int x = 0; x < w; ++x) {
                sums[size_t(x)] -= row[x];
            }
            ++lo;
        }
        const double n = hi - lo + 1;
        float* out = result.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            out[x] = float(sums[size_t(x)] / n);
        }
    }
    return result;
}

Grid guidedFilter(const Grid& I, const Grid& p, int w, int h, int r)
{
    const size_t n = I.size();
    Grid II(n);
    Grid Ip(n);
    for (size_t i = 0; i < n; ++i) {
        II[i] = I[i] * I[i];
        Ip[i] = I[i] * p[i];
    }
    const Grid mI = boxMean(I, w, h, r);
    const Grid mp = boxMean(p, w, h, r);
    const Grid cII = boxMean(II, w, h, r);
    const Grid cIp = boxMean(Ip, w, h, r);
    Grid a(n);
    Grid b(n);
    for (size_t i = 0; i < n; ++i) {
        a[i] = (cIp[i] - mI[i] * mp[i]) / (cII[i] - mI[i] * mI[i] + 0.001f);
        b[i] = mp[i] - a[i] * mI[i];
    }
    const Grid ma = boxMean(a, w, h, r);
    const Grid mb = boxMean(b, w, h, r);
    // Where the mask is almost uniform over twice the radius, the result is forced to exactly 0 or
    // 1, so texture far from the outline cannot leak into the matte.
    const Grid coarse = boxMean(p, w, h, 2 * r);
    Grid out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = coarse[i] < 0.003f ? 0.0f : coarse[i] > 0.997f ? 1.0f : std::clamp(ma[i] * I[i] + mb[i], 0.0f, 1.0f);
    }
    return out;
}

// Local colour statistics of the cells whose matte passes a test.
struct WindowColour {
    // Share of window cells that passed the test. The colour grids count failing cells as 0, so
    // they must be divided by this: a quarter of the cells at red 200 store 50 and 0.25, which
    // gives 200 again. At weight 0 there is no colour.
    Grid weight;
    Grid red;
    Grid green;
    Grid blue;

    // The scan lines are read as QRgb, so pixels must be a 32-bit image of w by h.
    WindowColour(const QImage& pixels, const Grid& matte, int w, int h, int r, const std::function<bool(float)>& test)
    {
        const size_t n = matte.size();
        Grid q(n);
        Grid cr(n);
        Grid cg(n);
        Grid cb(n);
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (test(matte[i])) {
                    q[i] = 1;
                    cr[i] = float(qRed(line[x]));
                    cg[i] = float(qGreen(line[x]));
                    cb[i] = float(qBlue(line[x]));
                }
            }
        }
        weight = boxMean(q, w, h, r);
        red = boxMean(cr, w, h, r);
        green = boxMean(cg, w, h, r);
        blue = boxMean(cb, w, h, r);
    }
};

// Re-estimates each uncertain cell from its own colour, by where it lies between the local
// background and person colours. The statistics were gathered beforehand, so writing the matte in
// place does not feed back into them.
void snapToColour(Grid& matte, const QImage& pixels, const WindowColour& bg, const WindowColour& fg, int w)
{
    for (size_t i = 0; i < matte.size(); ++i) {
        const float alpha = matte[i];
        if (alpha >= 0.97f) {
            continue;
        }
        const float wB = bg.weight[i];
        const float wF = fg.weight[i];
        // Without enough background or person cells nearby there is no colour to compare with, so
        // the filtered value stays.
        if (wB < 0.002f || wF < 0.002f) {
            continue;
        }
        const double B[3] = {bg.red[i] / wB, bg.green[i] / wB, bg.blue[i] / wB};
        const double F[3] = {fg.red[i] / wF, fg.green[i] / wF, fg.blue[i] / wF};
        const double d[3] = {F[0] - B[0], F[1] - B[1], F[2] - B[2]};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Colours less than 40 levels apart (40² = 1600) are too alike to tell the cell's share
        // from.
        if (dd < 1600) {
            continue;
        }
        const QRgb p = reinterpret_cast<const QRgb*>(pixels.constScanLine(int(i / size_t(w))))[i % size_t(w)];
        // Projects the pixel on the line from background to person: 0 is pure background, 1 pure
        // person. With greys 200 and 40, a pixel of 120 gives 0.5.
        const double t =
            std::clamp(((qRed(p) - B[0]) * d[0] + (qGreen(p) - B[1]) * d[1] + (qBlue(p) - B[2]) * d[2]) / dd, 0.0, 1.0);
        // The outer 6% at each end counts as pure, which absorbs noise in the two colours.
        const double u = std::clamp((t - 0.06) / 0.88, 0.0, 1.0);
        // Holds the matte between u and 1.05 * u + 0.02. With u = 0.5, a matte of 0.8 drops to
        // 0.545 and one of 0.2 rises to 0.5.
        double snapped = std::max(std::min(double(alpha), 1.05 * u + 0.02), u);
        if (snapped < 0.03) {
            snapped = 0;
        }
        matte[i] = float(snapped);
    }
}

Grid softenMatte(Grid matte, int w, int h, double softness, double scale)
{
    if (softness > 0) {
        // Softness is multiplied by the caller's scale to give the blur radius in cells; a radius
        // that rounds to 0 leaves the matte as it is.
        const int radius = int(roundHalfAway(scale * softness));
        return radius > 0 ? boxMean(matte, w, h, radius) : matte;
    }
    for (float& a : matte) {
        // With no softness the edge is steepened sixfold around 0.5: below about 0.417 becomes 0,
        // above about 0.583 becomes 1.
        a = std::clamp((a - 0.5f) * 6 + 0.5f, 0.0f, 1.0f);
    }
    return matte;
}

// Bilinear sample at a position where whole numbers are cell centres. Positions outside the grid
// take the edge value.
double sampleGrid(const Grid& grid, int w, int h, double x, double y)
{
    x = std::clamp(x, 0.0, double(w - 1));
    y = std::clamp(y, 0.0, double(h - 1));
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    auto at = [&](int cx, int cy) { return double(grid[size_t(cy) * size_t(w) + size_t(cx)]); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

} // namespace

// Builds the matte on the working grid, then blends at the photo's full size. W and H are the size
// of the picture that framing and mask refer to, and H comes first in the parameter list.
QImage swapPassportBackground(quint32 background, const PassportFraming& framing, const PersonMask& mask,
                              const QImage& source, int H, int W, double edgeSoftness, double haloTrim, double scale)
{
    const QImage photo = source.convertToFormat(QImage::Format_RGB32);
    const int ow = photo.width();
    const int oh = photo.height();
    // Never enlarges: 4000 by 3000 gives 0.5 and a 2000 by 1500 grid, while 600 by 800 keeps its
    // size.
    const double g = std::min(2000.0 / std::max(ow, oh), 1.0);
    const int ww = std::max(int(roundHalfAway(ow * g)), 1);
    const int wh = std::max(int(roundHalfAway(oh * g)), 1);
    const size_t n = size_t(ww) * size_t(wh);

    Grid m0(n);
    // Working cells per pixel of the W by H picture. Dividing by k and adding the framing offset
    // leads from a cell back to that picture, and from there to the mask.
    const double k = scale * ww / ow;
    for (int y = 0; y < wh; ++y) {
        const double py = std::clamp((y + 0.5) / k + framing.top, 0.0, double(H - 1));
        for (int x = 0; x < ww; ++x) {
            const double px = std::clamp((x + 0.5) / k + framing.left, 0.0, double(W - 1));
            const double v =
                sampleMask(mask, (double(mask.maskWidth) / W) * px - 0.5, (double(mask.maskHeight) / H) * py - 0.5) /
                255.0;
            // Cuts off the weakest and strongest 8% of the mask and eases the rest with a smooth
            // curve that leaves 0.5 at 0.5.
            const double t = std::clamp((v - 0.08) / 0.84, 0.0, 1.0);
            m0[size_t(y) * size_t(ww) + size_t(x)] = float(t * t * (3 - 2 * t));
        }
    }
    const QImage working =
        g >= 1 ? photo : resizeArea(photo, ww, wh).convertToFormat(QImage::Format_RGB32);
    Grid Y(n);
    for (int y = 0; y < wh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(working.constScanLine(y));
        for (int x = 0; x < ww; ++x) {
            Y[size_t(y) * size_t(ww) + size_t(x)] =
                float((0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x])) / 255.0);
        }
    }
    // The filter radius follows the width: 13 cells at 2000 wide, and never under 2.
    Grid m = guidedFilter(Y, m0, ww, wh, std::max(int(roundHalfAway(ww / 150.0)), 2));
    const int rc = std::max(int(roundHalfAway(ww / 40.0)), 6);
    // Both colour sets need the filtered matte and must be taken before snapping changes it. The
    // person window is twice as wide as the background one, 100 against 50 cells at 2000 wide.
    const WindowColour bg(working, m, ww, wh, rc, [](float a) { return a < 0.1f; });
    const WindowColour fg(working, m, ww, wh, 2 * rc, [](float a) { return a > 0.9f; });
    snapToColour(m, working, bg, fg, ww);
    m = softenMatte(std::move(m), ww, wh, edgeSoftness, ww / 500.0);
    // Full trim takes 0.3 off the matte and stretches the rest back to 1: 0.3 becomes 0, 0.65
    // becomes 0.5, and 1 stays. This pulls the outline inwards.
    const float trim = float(std::clamp(haloTrim, 0.0, 1.0) * 0.3);
    if (trim > 0) {
        for (float& a : m) {
            a = std::clamp((a - trim) / (1 - trim), 0.0f, 1.0f);
        }
    }

    const double back[3] = {double((background >> 16) & 0xFF), double((background >> 8) & 0xFF),
                            double(background & 0xFF)};
    QImage out(ow, oh, QImage::Format_RGB32);
    for (int y = 0; y < oh; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(photo.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < ow; ++x) {
            double alpha = 0;
            size_t cell = 0;
            if (g < 1) {
                // Maps pixel centre to cell centre, so the enlarged matte does not shift against
                // the photo.
                alpha = sampleGrid(m, ww, wh, (x + 0.5) * ww / ow - 0.5, (y + 0.5) * wh / oh - 0.5);
                // The colour statistics are read from one cell without blending. The grid size was
                // rounded, so the index is capped at the last row and column.
                cell = size_t(std::min(int(std::floor(y * g)), wh - 1)) * size_t(ww) +
                       size_t(std::min(int(std::floor(x * g)), ww - 1));
            } else {
                cell = size_t(y) * size_t(ww) + size_t(x);
                alpha = m[cell];
            }
            // Solid person pixels are copied unchanged, without a round trip through the blend.
            if (alpha >= 0.999) {
                line[x] = in[x];
                continue;
            }
            if (alpha <= 0.001) {
                line[x] = qRgb(int(back[0]), int(back[1]), int(back[2]));
                continue;
            }
            double F[3] = {double(qRed(in[x])), double(qGreen(in[x])), double(qBlue(in[x]))};
            // Solves seen = F * alpha + old * (1 - alpha) for F. Seen 120 over an old 200 at alpha
            // 0.5 gives F = 40, and on a new 255 the pixel becomes 148; blending 120 directly
            // would give 188, a pale fringe. Very low alphas are left out because dividing by them
            // would magnify noise.
            if (alpha > 0.03 && alpha < 0.97 && bg.weight[cell] > 0.002f) {
                const double Bc[3] = {bg.red[cell] / bg.weight[cell], bg.green[cell] / bg.weight[cell],
                                      bg.blue[cell] / bg.weight[cell]};
                for (int c = 0; c < 3; ++c) {
                    F[c] = std::clamp((F[c] - Bc[c] * (1 - alpha)) / alpha, 0.0, 255.0);
                }
            }
            line[x] = qRgb(int(roundHalfAway(F[0] * alpha + back[0] * (1 - alpha))),
                           int(roundHalfAway(F[1] * alpha + back[1] * (1 - alpha))),
                           int(roundHalfAway(F[2] * alpha + back[2] * (1 - alpha))));
        }
    }
    return out;
}

} // namespace orvel
