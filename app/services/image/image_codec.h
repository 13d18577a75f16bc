#pragma once
// The codec facility under the image engine: format detection by content,
// header probes, full decodes and the eight encoders, over Qt's image plugins
// with giflib, stb, OpenEXR and libwebp where Qt has no codec, and libexif for
// EXIF. Those are reached through the codec library (codec_library.h), loaded
// at their first use; where it does not load they read and write nothing.
//
// Everything here is synchronous, keeps no state and is safe to call from
// several worker threads at once. Probes never throw; decodeWithCodec and the
// encoders throw AppException (imageFormat, saveFormat).
#include "services/image/working_image.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;
class QImageReader;

namespace orvel {

// Keys of the formats read, in the order detection tries them.
// "jpg", "png", "gif", "webp", "tiff", "psd", "exr", "bmp", "pnm", "tga", "ico".
std::optional<QString> sniffImageFormat(const QByteArray& bytes);

struct ImageHeader {
    QString format; // key of sniffImageFormat
    int width = 0; // of the first frame
    int height = 0;
    int frames = 1;
    // All frames' pixels together where their sizes differ (an ICO's
    // entries); 0 where width x height x frames says it.
    qint64 pixels = 0;
};

// Sets reader to read device with Qt's handler of the format key names (a key
// of sniffImageFormat) and with no other: neither the content nor the lack of
// that handler lets Qt pick another one (an SVG, XPM, ICNS or MNG handler
// reads nothing here). False for the keys Qt has no handler name for (psd,
// exr), which only the codec libraries read.
bool openFormatReader(QImageReader& reader, QIODevice* device, const QString& key);

// The bytes of DCT coefficients libjpeg holds for the whole picture before it
// gives a row, whatever size it is asked to decode at: the full coefficient
// buffer of a progressive JPEG, or of a sequential one whose first scan leaves
// out components (each component's blocks, rounded up to whole sampling
// units, 128 bytes a block); 0 for a JPEG decoded row by row. None when the
// markers up to the first scan cannot be read as libjpeg reads them.
std::optional<qint64> jpegCoefficientBytes(const QByteArray& bytes);

// Width, height and frame count from the header alone; none when no decoder
// knows the data or the header cannot be read. An ICO is sized by each
// entry's own PNG or BMP header, never by its directory alone.
std::optional<ImageHeader> readImageHeader(const QByteArray& bytes);

// Decodes all frames, as stored (no orientation, no scaling), normalised to
// ARGB32/RGB32, with EXIF, ICC and text entries. Fails with imageFormat, with
// imageTooManyPixels when the frames are more than maxImageFrames or their
// declared sizes add up to more than maxDecodedPixels (checked before each
// frame is decoded), and with JobCancelled between frames once the worker's
// job is cancelled.
//
// jpegReduction 2, 4 or 8 decodes a JPEG whose sides it divides at that
// fraction of its sides, in libjpeg's scaled inverse DCT: neither the full
// raster nor the time to make it is spent. Any other value, a JPEG whose
// sides it does not divide and every other format decode at full size.
WorkingImage decodeWithCodec(const QByteArray& bytes, int jpegReduction = 1);

// The EXIF orientation of a decoded image: from its EXIF data, or for a TIFF
// the orientation tag of the file itself. 1 when there is none.
int exifOrientationOf(const WorkingImage& image);

// Facts of a raw EXIF payload; a payload libexif cannot read has no entries.
struct ExifFacts {
    int entries = 0;
    int gpsEntries = 0;
    std::optional<int> orientation;
};
ExifFacts readExifFacts(const QByteArray& exif);

// The payload without the orientation tag (empty when nothing else is left).
QByteArray exifWithoutOrientation(const QByteArray& exif);

// The EXIF payload of a JPEG's APP1 segment, of a PNG's eXIf chunk or a
// WebP's EXIF chunk; empty when there is none.
QByteArray extractExif(const QByteArray& bytes);

// Encoders of the eight output formats. The image is used as it is; the
// callers flatten, fit and check (image_ops).
// With optimizedCoding the Huffman tables are made for the picture: a second
// pass over it gives a few percent fewer bytes at the same quality.
QByteArray encodeJpeg(const WorkingImage& image, int quality, bool optimizedCoding = false);
QByteArray encodePng(const WorkingImage& image, int deflateLevel);
// Lossy at quality 1..99, lossless at 100; several frames make an animation.
QByteArray encodeWebp(const WorkingImage& image, int quality);
QByteArray encodeWebpLossless(const WorkingImage& image);
QByteArray encodeBmp(const WorkingImage& image);
QByteArray encodeGif(const WorkingImage& image);
QByteArray encodeTiff(const WorkingImage& image);
QByteArray encodeTga(const WorkingImage& image);
QByteArray encodeIco(const WorkingImage& image);

} // namespace orvel
