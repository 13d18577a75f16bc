#include "services/image/metadata_strip.h"

#include "services/image/codec_library.h"
#include "services/image/image_codec.h"
#include "services/image/image_codec_calls.h"

#include <array>

namespace orvel {
namespace {

// A PNG chunk's big-endian length field at p.
quint32 pngChunkLength(const QByteArray& b, qsizetype p)
{
    const auto* d = reinterpret_cast<const uchar*>(b.constData()) + p;
    return (quint32(d[0]) << 24) | (quint32(d[1]) << 16) | (quint32(d[2]) << 8) | d[3];
}

int orientationOf(const QByteArray& bytes)
{
    const auto orientation = readExifFacts(extractExif(bytes)).orientation;
    return orientation && *orientation >= 1 && *orientation <= 8 ? *orientation : 1;
}

// The segments up to the first scan with every APPn but JFIF (APP0) and
// Adobe (APP14, which says how the colours are coded) and every comment
// left out, then the scans as they are up to the end of the image: data a
// camera appends after it (a second, preview picture) goes too.
std::optional<QByteArray> jpegWithoutSegments(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    QByteArray out = bytes.left(2);
    qsizetype p = 2;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) {
            return std::nullopt;
        }
        const uchar marker = d[p + 1];
        if (marker == 0xFF) {
            ++p; // fill byte
            continue;
        }
        const qsizetype length = (qsizetype(d[p + 2]) << 8) | d[p + 3];
        if (length < 2 || p + 2 + length > n) {
            return std::nullopt;
        }
        if (marker == 0xDA) {
            for (qsizetype q = p + 2 + length; q + 1 < n; ++q) {
                if (d[q] == 0xFF && d[q + 1] == 0xD9) {
                    out.append(bytes.constData() + p, q + 2 - p);
                    return out;
                }
            }
            return std::nullopt; // no end of image: cut short
        }
        const bool metadata = (marker >= 0xE1 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE;
        if (!metadata) {
            out.append(bytes.constData() + p, 2 + length);
        }
        p += 2 + length;
    }
    return std::nullopt;
}

std::optional<QByteArray> cleanJpeg(const QByteArray& bytes)
{
    const int orientation = orientationOf(bytes);
    if (orientation == 1) {
        // Upright already: only segments go, the coded picture stays byte
        // for byte, so the copy is never larger.
        return jpegWithoutSegments(bytes);
    }
    // Turned in the coefficients by TurboJPEG, in the codec library.
    static const auto turn = codecFunction<decltype(orvel_jpeg_turn_upright)>("orvel_jpeg_turn_upright");
    return turn ? turn(bytes, orientation) : std::nullopt;
}

std::optional<QByteArray> cleanPng(const QByteArray& bytes)
{
    if (orientationOf(bytes) != 1) {
        return std::nullopt;
    }
    // What the picture needs to look as it does: the image and palette,
    // transparency, colour rendering hints, density and the animation.
    // Text, EXIF, time, ICC profiles and every other chunk go.
    static const std::array<const char*, 14> kept = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM",
                                                     "sRGB", "sBIT", "bKGD", "pHYs", "acTL", "fcTL", "fdAT"};
    QByteArray out = bytes.left(8);
    qsizetype p = 8;
    while (p + 12 <= bytes.size()) {
        const quint32 length = pngChunkLength(bytes, p);
        if (length > 0x7FFFFFFFu || qsizetype(length) > bytes.size() - p - 12) {
            return std::nullopt;
        }
        const QByteArray type = bytes.mid(p + 4, 4);
        const qsizetype chunkSize = 12 + qsizetype(length);
        for (const char* name : kept) {
            if (type == name) {
                out.append(bytes.constData() + p, chunkSize);
                break;
            }
        }
        p += chunkSize;
        if (type == "IEND") {
            return out;
        }
    }
    return std::nullopt; // no IEND: a cut-short file is not passed on as clean
}

std::optional<QByteArray> cleanWebp(const QByteArray& bytes)
{
    if (orientationOf(bytes) != 1) {
        return std::nullopt;
    }
    static const auto strip = codecFunction<decltype(orvel_webp_without_metadata)>("orvel_webp_without_metadata");
    return strip ? strip(bytes) : std::nullopt;
}

} // namespace

std::optional<QByteArray> withoutMetadataLossless(const QByteArray& bytes, const QString& key)
{
    if (sniffImageFormat(bytes) != key) {
        return std::nullopt;
    }
    if (key == u"jpg") {
        return cleanJpeg(bytes);
    }
    if (key == u"png") {
        return cleanPng(bytes);
    }
    if (key == u"webp") {
        return cleanWebp(bytes);
    }
    return std::nullopt;
}

} // namespace orvel
