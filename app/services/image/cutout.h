#pragma once
// The cut-out of a person by a person mask, the hiding of chosen regions, and
// the two matte helpers they share with the passport rasters. Synchronous
// jobs for a background worker, like the rest of the engine (image_ops.h).
#include "services/image/portrait_analysis.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// How a region is hidden, in the order the blur screen offers them.
enum class HideStyle { blur, pixelate, solid };

// A rectangle as fractions of the image's width (x, width) and height (y, height).
struct HideBox {
    double height = 0;
    double width = 0;
    double x = 0;
    double y = 0;
    bool operator==(const HideBox&) const = default;
};

struct CutoutMessage {
    std::optional<quint32> background; // 0xRRGGBB; none: transparent
    double edgeSoftness = 1.0;
    double haloTrim = 0.2;
    QString input;
    PersonMask mask;
    int maxSide = 2800;
};
// PNG bytes of the person on transparency, or JPEG (quality 92) on the colour.
QByteArray cutoutJob(const CutoutMessage& message);

struct HideRegionsMessage {
    QList<HideBox> boxes;
    QString format;
    QString input;
    QString output;
    int strength = 7;
    HideStyle style = HideStyle::blur;
};
// Writes output without EXIF, colour profile or text entries.
void hideRegionsJob(const HideRegionsMessage& message);

// The bilinear mask value (0 to 255) at a fractional mask position, clamped to the grid.
double sampleMask(const PersonMask& mask, double x, double y);
// matte (Grayscale8) blurred with radius max(round(scale x softness), 1) when softness > 0, else unchanged.
QImage featherMatte(const QImage& matte, double scale, double softness);

} // namespace orvel
