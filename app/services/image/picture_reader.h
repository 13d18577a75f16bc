#pragma once
// The one way a picture from outside is decoded for showing, printing or
// reading it: thumbnails, previews, viewers, the tools' pictures, markup
// images, text recognition, print. (The image jobs decode every frame through
// decodeImageBytes, image_ops.h, behind the same header checks and the same
// confined reader.)
//
// What it promises, for any bytes whatever their file is named:
// - Only the format the bytes themselves show (sniffImageFormat) is decoded,
//   by that format's handler alone (openFormatReader): never SVG, ICNS, MNG,
//   XPM or any format detection picks, and nothing Qt would fall back to.
// - Before a byte is decoded, the header is read and checked: no readable
//   header, no decode (imageFormat); more than maxImageFileBytes, more than
//   maxImageFrames frames, a JPEG whose coefficient buffer libjpeg keeps whole
//   (progressive, multi-scan) above maxJpegCoefficientBytes, or a raster above
//   maxDecodedPixels (imageTooManyPixels). The raster is the one the decoder
//   makes: a JPEG's at the DCT scale that reaches the asked size (libjpeg
//   decodes smaller while it reads), any other format's at its full size
//   over all frames, scaled or not.
// - The first frame comes out, scaled down (never up) to the request, upright
//   under its EXIF orientation unless asked otherwise.
//
// Plain functions over values, no state: safe on any thread. decodePicture
// throws; readPicture gives a null image for anything it cannot show, so a
// caller that draws a broken-picture mark needs nothing else.
#include "services/image/image_codec.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <limits>

namespace orvel {

struct PictureRequest {
    // The size to scale down into, in the picture's upright orientation; an
    // invalid or empty box keeps the picture's own size.
    QSize box;
    // Qt::KeepAspectRatio fits the box, Qt::KeepAspectRatioByExpanding
    // covers it.
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
    // The EXIF orientation applied (Qt's automatic transformation).
    bool upright = true;

    // Scaled down to width (height) in proportion; a side below 1 keeps the
    // picture's own size.
    static PictureRequest atMostWide(int width, bool upright = true)
    {
        return {width > 0 ? QSize(width, std::numeric_limits<int>::max()) : QSize(), Qt::KeepAspectRatio, upright};
    }
    static PictureRequest atMostHigh(int height, bool upright = true)
    {
        return {height > 0 ? QSize(std::numeric_limits<int>::max(), height) : QSize(), Qt::KeepAspectRatio, upright};
    }
};

// The header the decode would start from, after every check that does not
// depend on the size asked for (all of the above but a JPEG's raster).
// Decodes nothing. Throws imageFormat or imageTooManyPixels.
ImageHeader probePicture(const QByteArray& bytes);

// The picture, as promised above. Throws imageFormat (no format, no header,
// a failed decode) or imageTooManyPixels.
QImage decodePicture(const QByteArray& bytes, const PictureRequest& request = {});

// decodePicture over the file's bytes (read up to one byte past
// maxImageFileBytes); a null image for a missing or unreadable file and
// wherever decodePicture throws.
QImage readPicture(const QString& file, const PictureRequest& request = {});

} // namespace orvel
