#pragma once
// The image engine's calls into the codec libraries (OpenEXR, stb, libexif,
// libwebp and libwebpmux, giflib, TurboJPEG), built into the codec library
// image_codecs.so (services/image/codec_library.h) so that a start, and a
// process that never reads or writes such a file, maps none of them. The
// codec facility (image_codec.h, metadata_strip.h) looks these up by their C
// names; both sides are built together, so the signatures are C++. Each is
// synchronous, keeps no state and is safe on several worker threads at once.
#include "services/image/image_codec.h"
#include "services/image/working_image.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace orvel {

extern "C" {

// The data window of an OpenEXR file from its header; none when it cannot be read.
Q_DECL_EXPORT std::optional<QSize> orvel_exr_size(const QByteArray& bytes);

// An OpenEXR file's RGBA in sRGB, as ARGB32 or RGB32; null when it cannot be
// read or holds more than the engine's pixel budget.
Q_DECL_EXPORT QImage orvel_exr_decode(const QByteArray& bytes);

// The size stb reads from a PSD's or TGA's header; none when it cannot.
Q_DECL_EXPORT std::optional<QSize> orvel_stb_size(const QByteArray& bytes);

// A PSD or TGA decoded by stb, as ARGB32 or RGB32; null when it cannot be.
Q_DECL_EXPORT QImage orvel_stb_decode(const QByteArray& bytes);

// As readExifFacts (image_codec.h).
Q_DECL_EXPORT ExifFacts orvel_exif_facts(const QByteArray& exif);

// The TIFF structure of the payload without its orientation tag, as libexif
// writes it back (without the "Exif" header); empty when nothing is left or
// the payload cannot be read.
Q_DECL_EXPORT QByteArray orvel_exif_without_orientation(const QByteArray& exif);

// As encodeWebp (image_codec.h); checkCancelled runs between the frames of an
// animation and throws to stop it.
Q_DECL_EXPORT QByteArray orvel_webp_encode(const WorkingImage& image, int quality, void (*checkCancelled)());

// As encodeGif and encodeTga (image_codec.h).
Q_DECL_EXPORT QByteArray orvel_gif_encode(const WorkingImage& image);
Q_DECL_EXPORT QByteArray orvel_tga_encode(const WorkingImage& image);

// A JPEG turned upright in its coefficients from the given EXIF orientation
// (2..8), without any of its extra segments; none when the turn is not
// lossless or the data cannot be read.
Q_DECL_EXPORT std::optional<QByteArray> orvel_jpeg_turn_upright(const QByteArray& jpeg, int orientation);

// A WebP without its EXIF, XMP and ICC chunks, its bitstream untouched; none
// when its chunks cannot be walked.
Q_DECL_EXPORT std::optional<QByteArray> orvel_webp_without_metadata(const QByteArray& webp);

} // extern "C"

} // namespace orvel
