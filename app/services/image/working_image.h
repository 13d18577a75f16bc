#pragma once
// The working raster of the image engine: the decoded frames of one image
// file with the metadata that travels with them.
//
// Pixels are 8-bit RGB: QImage::Format_ARGB32 (not premultiplied) when the
// source has an alpha channel, QImage::Format_RGB32 otherwise, for every
// frame. The ICC profile rides on the first frame's colour space and PNG text
// entries on its text keys; EXIF is kept as the raw APP1 payload
// ("Exif\0\0" followed by the TIFF structure). A plain value, safe to move
// between threads.
#include <QByteArray>
#include <QImage>
#include <QList>

#include <functional>

namespace orvel {

struct WorkingImage {
    QImage image;            // the first frame
    QList<QImage> moreFrames; // further frames of an animation or pages of a TIFF
    QList<int> frameDelays;  // per frame in milliseconds (empty when not animated)
    QByteArray exif;         // raw EXIF payload or empty

    int width() const { return image.width(); }
    int height() const { return image.height(); }
    bool hasAlpha() const { return image.hasAlphaChannel(); }
    int frameCount() const { return image.isNull() ? 0 : 1 + int(moreFrames.size()); }

    // The same image with fn applied to every frame; metadata is kept.
    WorkingImage mapFrames(const std::function<QImage(const QImage&)>& fn) const
    {
        WorkingImage out;
        out.image = fn(image);
        out.frameDelays = frameDelays;
        out.exif = exif;
        for (const QImage& frame : moreFrames) {
            out.moreFrames.append(fn(frame));
        }
        return out;
    }
};

} // namespace orvel
