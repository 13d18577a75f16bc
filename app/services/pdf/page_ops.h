#pragma once
// Raster page jobs: a rendered page (PNG) turned into a JPEG in a background
// worker, flattened on white, in grey when asked, with black boxes burnt in.
// Plain values in, plain values out; no shared state.
#include <QByteArray>
#include <QList>

namespace orvel {

// Fractions of the page as displayed, origin top-left, y downwards.
struct BurnBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct RasterJobMessage {
    QList<BurnBox> burn;
    // The rendered page: a PNG, or RGB rows when rgbWidth and rgbHeight are set.
    QByteArray png;
    int quality = 88;
    int rgbWidth = 0;
    int rgbHeight = 0;
};

struct RasterJobResult {
    int width = 0;
    int height = 0;
    QByteArray jpeg;
    bool gray = false; // one grey component, not RGB
};

// Throw AppException(AppErrorCode::renderPage) when png cannot be decoded.
RasterJobResult rasterPageJob(RasterJobMessage message);
RasterJobResult grayRasterPageJob(RasterJobMessage message);

} // namespace orvel
