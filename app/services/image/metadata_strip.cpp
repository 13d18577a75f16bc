#include "services/image/metadata_strip.h"

#include "services/image/image_codec.h"

#include <turbojpeg.h>
#include <webp/mux.h>

#include <array>
#include <cstring>
#include <memory>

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
    // The turn that makes each orientation upright, as the decoder applies it.
    static constexpr std::array<int, 9> turns = {TJXOP_NONE,   TJXOP_NONE,       TJXOP_HFLIP,
                                                 TJXOP_ROT180, TJXOP_VFLIP,      TJXOP_TRANSPOSE,
                                                 TJXOP_ROT90,  TJXOP_TRANSVERSE, TJXOP_ROT270};
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), &tjDestroy);
    if (!handle) {
        return std::nullopt;
    }
    tjtransform transform;
    std::memset(&transform, 0, sizeof transform);
    transform.op = turns[size_t(orientation)];
    // PERFECT refuses a turn that would leave edge blocks where they were;
    // COPYNONE writes none of the source's extra segments; a progressive
    // copy has Huffman tables made for its data, so the turn does not grow
    // a file whose tables were.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE | TJXOPT_PROGRESSIVE;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                               static_cast<unsigned long>(bytes.size()), 1, &out, &outSize, &transform, 0);
    std::optional<QByteArray> clean;
    if (rc == 0 && out && outSize > 0) {
        clean = QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
    }
    tjFree(out);
    return clean;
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
    const WebPData source{reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&source, 1), &WebPMuxDelete);
    if (!mux) {
        return std::nullopt;
    }
    for (const char* chunk : {"EXIF", "XMP ", "ICCP"}) {
        const WebPMuxError error = WebPMuxDeleteChunk(mux.get(), chunk);
        if (error != WEBP_MUX_OK && error != WEBP_MUX_NOT_FOUND) {
            return std::nullopt;
        }
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    std::optional<QByteArray> clean;
    if (WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK) {
        clean = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    }
    WebPDataClear(&assembled);
    return clean;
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
