#pragma once
// The requests of the image tools: plain values built once when a run is
// submitted from what the screen shows, handed to the tool's runner
// (image_tool_runners.h), which knows no window. Where a tool has a rule of
// its own (the compression's size floor), its request is the rule's one home.
#include "services/image/cutout.h"
#include "services/image/portrait_analysis.h"
#include "services/image/scan_filters.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orvel {

struct CompressImageRequest {
    // The smallest size target, in bytes.
    static constexpr qint64 minimumTargetBytes = 10 * 1024;

    QString input;
    qint64 targetBytes = 0;
    // The quality ladder may go below its normal floor.
    bool allowBelowFloor = false;

    bool targetTooSmall() const { return targetBytes < minimumTargetBytes; }
};

// Each image as a new file of format ("jpg", "png", "webp"), in order.
struct ConvertImagesRequest {
    QStringList inputs;
    QString format;
    int quality = 90;
};

// The images side by side, or one under the other, gap pixels apart.
struct StitchImagesRequest {
    QStringList inputs;
    int gap = 0;
    bool vertical = false;
};

// Every image in format, at most maxWidth wide, with or without its metadata.
struct BatchImagesRequest {
    QStringList inputs;
    QString format;
    std::optional<int> maxWidth;
    int quality = 85;
    bool stripMetadata = true;
};

// One image resized, turned, mirrored and adjusted, saved in format.
struct EditImageRequest {
    QString input;
    std::optional<int> width;
    std::optional<int> height;
    bool keepAspect = true;
    int quarterTurns = 0;
    bool flipHorizontal = false;
    double brightness = 1;
    double contrast = 1;
    double saturation = 1;
    QString format;
    int quality = 90;
};

// The boxes of one photo hidden (blurred, pixelated or filled).
struct BlurPhotoRequest {
    QString input;
    QList<HideBox> boxes;
    int strength = 5;
    HideStyle style = HideStyle::blur;
};

// The person of a photo cut out of working (its reduced copy) along mask and
// saved as a file named after input: transparent, or on background.
struct RemoveBackgroundRequest {
    QString input;
    QString working;
    PersonMask mask;
    std::optional<quint32> background;
    double softness = 0;
    double halo = 0;
};

// The preview of a cut-out: the person of working cut out along mask, at
// most side pixels on the long side, on background (none: transparent).
struct CutoutPreviewRequest {
    static constexpr int side = 900;

    QString working;
    PersonMask mask;
    std::optional<quint32> background;
    double softness = 0;
    double halo = 0;
};

// The page pictures of a PDF of pictures, each rendered anew from its source
// with its filter, turns, brightness and contrast (never the source itself).
struct ScanPageLook {
    QString source;
    ScanFilter filter = ScanFilter::original;
    int quarterTurns = 0;
    double brightness = 0;
    double contrast = 0;
};

// One page picture rendered with look.
struct RenderScanPageRequest {
    ScanPageLook look;
};

// Every page (key, look) given filter in turn; none puts each back to its
// original look (no filter, brightness or contrast). Turns are kept.
struct FilterScanPagesRequest {
    QList<std::pair<int, ScanPageLook>> pages;
    std::optional<ScanFilter> filter;

    // The look page takes under this request.
    ScanPageLook filtered(ScanPageLook look) const;
};

// A page rendered by FilterScanPagesRequest: its key, the look it now has
// and the new picture.
struct FilteredScanPage {
    int key = 0;
    ScanPageLook look;
    QString file;
};

// One image without its metadata.
struct CleanImageRequest {
    QString input;
};

} // namespace orvel
