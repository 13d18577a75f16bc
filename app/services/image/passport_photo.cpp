/*
 * Places a passport crop window on an analysed portrait, renders it, and writes it as a JPEG or
 * repeats a finished photo on a print sheet. headExtent reads the crown and sides from the person
 * mask, framePassportPhoto builds the window around them, and composePassport cuts it out, adjusts
 * colours and then swaps the background. Preview and export both go through composePassport, so
 * the same message gives both the same pixels to encode. The functions share no state; everything
 * travels in their arguments.
 */
#include "services/image/passport_photo.h"

#include "services/image/image_ops.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Whether cell x of row y starts or continues a run of two cells of 64 or more.
bool inHeadRun(const PersonMask& mask, int y, int x, int from, int to)
{
    if (mask.at(x, y) < 64) {
        return false;
    }
    return (x + 1 < to && mask.at(x + 1, y) >= 64) || (x - 1 >= from && mask.at(x - 1, y) >= 64);
}

// Whether row y holds a run of two or more cells of 64 or more, within
// [from, to), that reaches into the middle columns [middleFrom, middleTo):
// the head is over the face, and what the mask joins to its side (a flag, a
// lamp, a shoulder behind) is not its crown.
bool isHeadRow(const PersonMask& mask, int y, int from, int to, int middleFrom, int middleTo)
{
    int x = from;
    while (x < to) {
        if (mask.at(x, y) < 64) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < to && mask.at(x, y) >= 64) {
            ++x;
        }
        // The run is the half-open [start, x). With middle columns 10 to 14, a run from 13 to 20
        // counts, but one that starts at 14 or ends at 10 does not.
        if (x - start >= 2 && start < middleTo && x > middleFrom) {
            return true;
        }
    }
    return false;
}

} // namespace

PassportFraming PassportFraming::scaled(double factor) const
{
    PassportFraming out = *this;
    out.left *= factor;
    out.top *= factor;
    out.width *= factor;
    out.height *= factor;
    for (std::optional<double>* measure : {&out.headHeight, &out.crownY, &out.chinY, &out.eyeY, &out.faceCentreX}) {
        if (*measure) {
            **measure *= factor;
        }
    }
    return out;
}

// Guesses the crown from the face alone, for when headExtent finds none. Eyes at 200 and chin at
// 300 give 200 - 110 = 90; without a usable eye line, a box from 100 to 300 gives 30. The result
// can be negative, above the picture.
double estimatedCrownY(const PortraitFace& face)
{
    if (face.eyeY && face.chinY > *face.eyeY) {
        return *face.eyeY - (face.chinY - *face.eyeY) * 1.1;
    }
    return face.top - (face.bottom - face.top) * 0.35;
}

// Climbs the mask from the forehead to the highest row that still looks like head, then scans down
// to the chin for the outermost columns. Gives nothing without a mask or a head row.
std::optional<HeadExtent> headExtent(const PortraitAnalysis& analysis, const PortraitFace& face)
{
    if (!analysis.mask || analysis.width <= 0 || analysis.height <= 0) {
        return std::nullopt;
    }
    const PersonMask& mask = *analysis.mask;
    const int mw = mask.maskWidth;
    const int mh = mask.maskHeight;
    if (mw <= 0 || mh <= 0) {
        return std::nullopt;
    }
    // Mask cells per portrait pixel: multiplying goes into the mask, dividing comes back.
    const double sx = double(mw) / analysis.width;
    const double sy = double(mh) / analysis.height;
    const double fw = face.right - face.left;
    const double fh = face.bottom - face.top;
    const int c0 = std::clamp(int(std::floor((face.left - 0.35 * fw) * sx)), 0, mw - 1);
    const int c1 = std::clamp(int(std::ceil((face.right + 0.35 * fw) * sx)), c0 + 1, mw);
    const int r0 = std::clamp(int(std::floor((face.top + 0.15 * fh) * sy)), 0, mh - 1);
    const int rl = std::clamp(int(std::floor((face.top - 1.5 * fh) * sy)), 0, r0);
    // Up to this many failing rows in succession are bridged, so a thin break in the mask does not
    // end the head early.
    const int allowedGap = std::max(int(roundHalfAway(fh * 0.06 * sy)), 2);
    const double cx = (face.left + face.right) / 2;
    const int m0 = std::clamp(int(std::floor((cx - 0.15 * fw) * sx)), c0, c1 - 1);
    const int m1 = std::clamp(int(std::ceil((cx + 0.15 * fw) * sx)), m0 + 1, c1);
    std::optional<int> topRow;
    int gap = 0;
    for (int r = r0; r >= rl; --r) {
        if (isHeadRow(mask, r, c0, c1, m0, m1)) {
            topRow = r;
            gap = 0;
        } else if (topRow && ++gap > allowedGap) {
            break;
        }
    }
    if (!topRow) {
        return std::nullopt;
    }
    HeadExtent extent;
    // The crown is put one row above the top head row. With sy = 0.25 and top row 40 it is 39 /
    // 0.25 = 156.
    extent.crownY = std::max(*topRow - 1, 0) / sy;
    extent.touchesTop = *topRow == 0;
    const int lastRow = std::clamp(int(std::ceil(face.chinY * sy)), *topRow, mh - 1);
    const int w0 = std::clamp(int(std::floor((face.left - 0.6 * fw) * sx)), 0, mw - 1);
    const int w1 = std::clamp(int(std::ceil((face.right + 0.6 * fw) * sx)), w0 + 1, mw);
    std::optional<int> leftColumn;
    std::optional<int> rightColumn;
    for (int r = *topRow; r <= lastRow; ++r) {
        for (int x = w0; x < w1; ++x) {
            if (inHeadRun(mask, r, x, w0, w1)) {
                leftColumn = std::min(leftColumn.value_or(x), x);
                break;
            }
        }
        for (int x = w1 - 1; x >= w0; --x) {
            if (inHeadRun(mask, r, x, w0, w1)) {
                rightColumn = std::max(rightColumn.value_or(x), x);
                break;
            }
        }
    }
    if (leftColumn && rightColumn) {
        extent.headLeft = *leftColumn / sx;
        // The right column is itself head, so the edge lies one cell further.
        extent.headRight = (*rightColumn + 1) / sx;
    }
    return extent;
}

bool hairReachesTop(const PortraitAnalysis& analysis)
{
    if (!analysis.hasOneFace()) {
        return false;
    }
    const std::optional<HeadExtent> extent = headExtent(analysis, analysis.faces.first());
    return extent && extent->touchesTop;
}

// The head values are shares of the window height. The window is sized from the head, widened for
// the hair, shifted and then shrunk towards the picture; without a usable face it is the largest
// one of this shape. Zoom and nudge come last and are not held to the picture's edges.
PassportFraming framePassportPhoto(const PortraitAnalysis& analysis, double a, double headTarget, double headMax,
                                   double headMin, double zoom, double nudgeX, double nudgeY)
{
    const double W = analysis.width;
    const double H = analysis.height;
    PassportFraming framing;
    double left = 0;
    double top = 0;
    double w = 0;
    double h = 0;
    std::optional<PortraitFace> face = analysis.hasOneFace() ? std::optional(analysis.faces.first()) : std::nullopt;
    std::optional<HeadExtent> extent;
    double crown = 0;
    double headH = 0;
    if (face) {
        extent = headExtent(analysis, *face);
        crown = extent ? extent->crownY : estimatedCrownY(*face);
        headH = face->chinY - crown;
    }
    if (face && headH > 8) {
        const double cx = (face->left + face->right) / 2;
        h = headH / headTarget;
        w = h * a;
        double hb = 0;
        double centre = cx;
        const bool bothSides = extent && extent->headLeft && extent->headRight;
        if (bothSides) {
            const double headLeft = *extent->headLeft;
            const double headRight = *extent->headRight;
            const double half = std::max(headRight - cx, cx - headLeft);
            // The centre may move 5% of the width off the face, which leaves 0.55 of the width for
            // the wider side of the head. With half = 110, need is 204, and 0.55 * 204 = 112.2
            // leaves 2% to spare.
            const double need = half * 1.02 / 0.55;
            hb = need / a;
            if (w < need) {
                // Grows the window to take in the hair, but not so far that the head falls below
                // headMin of the height.
                h = std::min(std::max(headH / headTarget, hb), std::max(headH / headTarget, headH / headMin));
                w = h * a;
            }
            // Centres from lo to hi keep both sides of the head inside the window; when the head
            // is too wide for that, the face centre is used.
            const double lo = std::max(headRight - w / 2, cx - 0.05 * w);
            const double hi = std::min(headLeft + w / 2, cx + 0.05 * w);
            centre = lo > hi ? cx : std::clamp(cx, lo, hi);
        }
        if (w > 0 && (centre - w / 2 < 0 || centre + w / 2 > W)) {
            double lo2 = cx - 0.05 * w;
            double hi2 = cx + 0.05 * w;
            if (bothSides) {
                lo2 = std::max(lo2, *extent->headRight - w / 2);
                hi2 = std::min(hi2, *extent->headLeft + w / 2);
            }
            if (lo2 <= hi2) {
                const double t = w >= W ? W / 2 : std::clamp(centre, w / 2, W - w / 2);
                // This clamp comes last, so keeping the head in the window wins over keeping the
                // window in the picture.
                centre = std::clamp(t, lo2, hi2);
            }
        }
        const double Dw = 2 * std::min(centre, W - centre) / a;
        const double Dv = (H - crown) / 0.91;
        // Dw and Dv are the tallest windows that stay inside the picture's sides and bottom; the
        // bottom lies 0.91 of the height below the crown. Shrinking stops where the head would
        // pass headMax less 0.01, or where its sides need the width, so the window may still run
        // past the picture.
        const double D = std::max(std::min(Dw, Dv), std::max(headH / std::max(headTarget, headMax - 0.01), hb));
        if (h > D) {
            h = D;
            w = a * D;
        }
        top = crown - 0.09 * h;
        left = centre - w / 2;
        framing.fromFace = true;
        framing.headHeight = headH;
        framing.crownY = crown;
        framing.chinY = face->chinY;
        framing.eyeY = face->eyeY;
        framing.faceCentreX = cx;
    } else if (H > 0 && W / H > a) {
        h = H;
        w = a * H;
        top = 0;
        left = (W - w) / 2;
    } else {
        w = W;
        h = a > 0 ? W / a : 0;
        left = 0;
        // Just 35% of the spare height is cut above: for H = 1400 and h = 1000, that is 140 above
        // and 260 below.
        top = (H - h) * 0.35;
    }
    const double z = std::clamp(zoom, 0.5, 3.0);
    framing.width = w / z;
    framing.height = h / z;
    // Zooms about the window's centre. A nudge is a share of the zoomed window and moves it the
    // other way, so the photo follows the nudge: w = 400, z = 2 and nudgeX = 0.1 move the window
    // 20 pixels left.
    framing.left = left + w / 2 - nudgeX * w / z - (w / z) / 2;
    framing.top = top + h / 2 - nudgeY * h / z - (h / z) / 2;
    return framing;
}

// The framing must be in pixels of the decoded input; one made on a smaller copy has to go through
// PassportFraming::scaled first.
QImage composePassport(const PassportComposeMessage& message)
{
    const WorkingImage decoded = decodeImageFile(message.input);
    const QImage photo = flattenOnWhite(decoded.image).convertToFormat(QImage::Format_RGB32);
    const int W = photo.width();
    const int H = photo.height();
    const int ow = std::max(message.outWidth, 1);
    const int oh = std::max(message.outHeight, 1);
    const PassportFraming& f = message.framing;
    QImage out(ow, oh, QImage::Format_RGB32);
    // The width alone sets the scale for both directions, so an output of another shape is cut or
    // filled, not stretched.
    const double s = f.width > 0 ? ow / f.width : 1.0;
    const int x0 = int(std::floor(std::max(0.0, f.left)));
    const int y0 = int(std::floor(std::max(0.0, f.top)));
    const int x1 = int(std::ceil(std::min(double(W), f.left + f.width)));
    const int y1 = int(std::ceil(std::min(double(H), f.top + f.height)));
    if (x0 >= x1 || y0 >= y1) {
        out.fill(Qt::white);
    } else {
        const QImage crop = photo.copy(x0, y0, x1 - x0, y1 - y0);
        const int rw = std::max(int(roundHalfAway((x1 - x0) * s)), 1);
        const int rh = std::max(int(roundHalfAway((y1 - y0) * s)), 1);
        const QImage resized =
            (s >= 1 ? resizeBicubic(crop, rw, rh) : resizeArea(crop, rw, rh)).convertToFormat(QImage::Format_RGB32);
        // Where the window starts outside the picture, the offset is positive and the clamps below
        // repeat the edge pixels. With f.left = -10 and s = 2, ox is 20 and columns 0 to 19 copy
        // the first column.
        const int ox = int(roundHalfAway((x0 - f.left) * s));
        const int oy = int(roundHalfAway((y0 - f.top) * s));
        for (int i = 0; i < oh; ++i) {
            const auto* in = reinterpret_cast<const QRgb*>(resized.constScanLine(std::clamp(i - oy, 0, rh - 1)));
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(i));
            for (int j = 0; j < ow; ++j) {
                line[j] = in[std::clamp(j - ox, 0, rw - 1)];
            }
        }
    }
    if (message.brightness != 1 || message.contrast != 1 || message.saturation != 1) {
        WorkingImage adjusted;
        adjusted.image = out;
        // Colours change before the background is swapped, so the new background is not shifted by
        // them.
        out = adjustColours(adjusted, message.brightness, message.contrast, message.saturation)
                  .image.convertToFormat(QImage::Format_RGB32);
    }
    if (message.background && message.mask) {
        return swapPassportBackground(*message.background, f, *message.mask, out, H, W, message.edgeSoftness,
                                      message.haloTrim, s);
    }
    return out;
}

QByteArray passportPreviewJob(const PassportComposeMessage& message)
{
    WorkingImage image;
    image.image = composePassport(message);
    return encodeImage(image, QStringLiteral("jpg"), 88);
}

int passportDotsPerMeter(int dpi)
{
    return int(std::lround(dpi / 0.0254));
}

qint64 passportExportJob(const PassportExportMessage& message)
{
    WorkingImage image;
    image.image = composePassport(message.compose);
    // The photo is made for printing at 300 dpi; the file says so, so that a print lab sizes it right.
    image.image.setDotsPerMeterX(passportDotsPerMeter(300));
    image.image.setDotsPerMeterY(passportDotsPerMeter(300));
    QByteArray bytes = encodeImage(image, QStringLiteral("jpg"), message.quality);
    if (message.maxBytes && bytes.size() > *message.maxBytes) {
        // Only the encoding is repeated, at steps below the requested quality: a request of 85
        // goes on with 80. If even 20 is too long, those bytes are still written, so the returned
        // length tells whether the limit was met.
        for (int quality : {90, 85, 80, 70, 60, 50, 40, 30, 20}) {
            if (quality >= message.quality) {
                continue;
            }
            bytes = encodeImage(image, QStringLiteral("jpg"), quality);
            if (bytes.size() <= *message.maxBytes) {
                break;
            }
        }
    }
    writeFileAtomicSync(message.output, bytes);
    return bytes.size();
}

PrintSheetPaper printSheetPaper(PrintSheet sheet)
{
    switch (sheet) {
    case PrintSheet::photo4x6:
        return {"4×6″", "4x6", 152.4, 101.6};
    case PrintSheet::photo5x7:
        return {"5×7″", "5x7", 177.8, 127.0};
    case PrintSheet::a4:
        return {"A4", "A4", 210.0, 297.0};
    case PrintSheet::letter:
        break;
    }
    return {"Letter", "Letter", 215.9, 279.4};
}

PrintSheetLayout printSheetLayout(PrintSheet sheet, int dpi, int pw, int ph)
{
    const PrintSheetPaper paper = printSheetPaper(sheet);
    PrintSheetLayout layout;
    layout.sheetWidth = int(roundHalfAway(paper.widthMm / 25.4 * dpi));
    layout.sheetHeight = int(roundHalfAway(paper.heightMm / 25.4 * dpi));
    layout.gap = int(roundHalfAway(dpi * 0.1968503937007874));
    const int sw = layout.sheetWidth;
    const int sh = layout.sheetHeight;
    const int gap = layout.gap;
    // Each copy takes its width plus a gap, with one more gap for the margin. A 1800 pixel sheet
    // with gap 59 and photos of 413 gives 1741 / 472 = 3 columns, and x0 = 221 centres them. A
    // photo larger than the sheet still gets one copy, cut at the edge.
    layout.columns = std::max((sw - gap) / std::max(pw + gap, 1), 1);
    layout.rows = std::max((sh - gap) / std::max(ph + gap, 1), 1);
    layout.x0 = std::max((sw - layout.columns * pw - (layout.columns - 1) * gap) / 2, 0);
    layout.y0 = std::max((sh - layout.rows * ph - (layout.rows - 1) * gap) / 2, 0);
    return layout;
}

void printSheetJob(const PrintSheetMessage& message)
{
    const WorkingImage decoded = decodeImageFile(message.input);
    const QImage& photo = decoded.image;
    const int pw = photo.width();
    const int ph = photo.height();
    const PrintSheetLayout layout = printSheetLayout(message.sheet, message.dpi, pw, ph);
    QImage sheet(layout.sheetWidth, layout.sheetHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    const QRgb guide = qRgb(200, 200, 200);
    auto setPixel = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < sheet.width() && y < sheet.height()) {
            reinterpret_cast<QRgb*>(sheet.scanLine(y))[x] = guide;
        }
    };
    QPainter painter;
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
            const int x = layout.x0 + c * (layout.gap + pw);
            const int y = layout.y0 + r * (layout.gap + ph);
            // The guides run one pixel outside the photo, so drawing it does not cover them.
            for (int i = x - 1; i <= x + pw; ++i) {
                setPixel(i, y - 1);
                setPixel(i, y + ph);
            }
            for (int j = y - 1; j <= y + ph; ++j) {
                setPixel(x - 1, j);
                setPixel(x + pw, j);
            }
            // setPixel writes to the sheet's scan lines directly, so the painter is open only
            // while a copy is drawn.
            painter.begin(&sheet);
            painter.drawImage(x, y, photo);
            painter.end();
        }
    }
    sheet.setDotsPerMeterX(passportDotsPerMeter(message.dpi));
    sheet.setDotsPerMeterY(passportDotsPerMeter(message.dpi));
    WorkingImage out;
    out.image = sheet;
    writeImageFile(out, message.output, QStringLiteral("jpg"), 95);
}

} // namespace orvel
