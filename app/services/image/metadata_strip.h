#pragma once
// Metadata removal that leaves the encoded picture alone, so a clean copy
// decodes to the same pixels as its source: an upright JPEG keeps its coded
// picture byte for byte (the APPn and COM segments and anything after the
// end of the image go), a PNG its image chunks
// (text, EXIF, time and ICC chunks go), a WebP its bitstream (EXIF, XMP and
// ICC chunks go). A JPEG shown upright only through its orientation tag is
// turned in the coefficients, which is lossless where its size is a whole
// number of blocks. Synchronous and stateless, safe on worker threads.
#include <QByteArray>
#include <QString>

#include <optional>

namespace orvel {

// The bytes of a clean copy in the same format (key as sniffImageFormat
// gives it: "jpg", "png" or "webp"); none when the data is of another
// format, cannot be walked, or would need decoding to stay upright (the
// caller then re-encodes).
std::optional<QByteArray> withoutMetadataLossless(const QByteArray& bytes, const QString& key);

} // namespace orvel
