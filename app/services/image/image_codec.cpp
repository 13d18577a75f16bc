#include "services/image/image_codec.h"

#include "core/app_exception.h"
#include "services/image/codec_library.h"
#include "services/image/image_codec_calls.h"
#include "services/image/image_ops.h"
#include "services/jobs/worker_cancel_scope.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace orvel {

namespace {

// Qt refuses rasters above its allocation limit (128 MB by default), which is
// below what the engine's own 40,000,000-pixel budget admits. The engine's
// header checks come first; this stays as the last guard.
void raiseQtAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(1024); });
}

// A reader given a format name still picks another handler by content when
// no handler of that name is there (QImageReader's format detection): an SVG
// or XPM would then be decoded as what it is, not as what its header said.
void confineToFormat(QImageReader& reader)
{
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
}

quint8 at(const QByteArray& b, qsizetype i)
{
    return i >= 0 && i < b.size() ? quint8(b[i]) : 0;
}

bool startsWith(const QByteArray& b, const char* magic, qsizetype len, qsizetype offset = 0)
{
    return b.size() >= offset + len && std::memcmp(b.constData() + offset, magic, size_t(len)) == 0;
}

// Whether every PNG chunk before the image data fits in the file. libpng
// allocates a chunk's declared length before reading it, so a few hundred
// bytes claiming a 700 MB text chunk cost that much memory just to find out
// the file is cut short.
bool pngChunksFit(const QByteArray& b)
{
    qsizetype p = 8;
    while (p + 8 <= b.size()) {
        const quint32 length = (quint32(at(b, p)) << 24) | (at(b, p + 1) << 16) | (at(b, p + 2) << 8) | at(b, p + 3);
        if (startsWith(b, "IDAT", 4, p + 4)) {
            return true;
        }
        const qsizetype room = b.size() - p - 12; // after the length, type and CRC
        if (room < 0 || length > quint64(room)) {
            return false;
        }
        p += 12 + qsizetype(length);
    }
    return true;
}

bool looksLikeTga(const QByteArray& b)
{
    if (b.size() < 18) {
        return false;
    }
    const quint8 colourMapType = at(b, 1);
    const quint8 type = at(b, 2);
    const int width = at(b, 12) | (at(b, 13) << 8);
    const int height = at(b, 14) | (at(b, 15) << 8);
    const quint8 depth = at(b, 16);
    const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return colourMapType <= 1 && typeOk && depthOk && width > 0 && height > 0
        && (colourMapType == 1) == (type == 1 || type == 9);
}

const char* qtFormatName(const QString& key)
{
    if (key == u"jpg") return "jpeg";
    if (key == u"png") return "png";
    if (key == u"gif") return "gif";
    if (key == u"webp") return "webp";
    if (key == u"tiff") return "tiff";
    if (key == u"bmp") return "bmp";
    if (key == u"pnm") return "ppm";
    if (key == u"tga") return "tga";
    if (key == u"ico") return "ico";
    return nullptr;
}

bool hasFrames(const QString& key)
{
    return key == u"gif" || key == u"webp" || key == u"tiff" || key == u"ico";
}

// Frames counted by a reader of their own: Qt's TIFF reader counts from
// wherever an earlier probe left the device and then finds a single page.
int frameCountOf(const QByteArray& bytes, const QString& key)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormatName(key));
    confineToFormat(reader);
    return reader.imageCount();
}

quint32 le32(const QByteArray& b, qsizetype i)
{
    return at(b, i) | (at(b, i + 1) << 8) | (at(b, i + 2) << 16) | (quint32(at(b, i + 3)) << 24);
}

quint32 be32(const QByteArray& b, qsizetype i)
{
    return (quint32(at(b, i)) << 24) | (at(b, i + 1) << 16) | (at(b, i + 2) << 8) | at(b, i + 3);
}

// A side read from a header field, as the decoder would take it: negative
// heights (top-down bitmaps) count by their magnitude, and nothing beyond
// what an int holds survives as a side.
int sideOf(qint64 value)
{
    return int(std::min<qint64>(value < 0 ? -value : value, std::numeric_limits<int>::max()));
}

// An ICO sized by its entries' own headers. Qt's reader sizes an entry by its
// directory record alone, then decodes a PNG entry at whatever size the PNG
// says, so a record of 1 x 1 can hold a 15000 x 15000 picture. Each entry
// counts at the larger of its record's and its header's sides (the PNG's
// IHDR, or the BITMAPINFOHEADER, whose height covers the image and its mask);
// a header outside the file leaves the record's size. None when the
// directory itself does not fit in the data.
std::optional<ImageHeader> icoHeader(const QByteArray& b)
{
    const int count = at(b, 4) | (at(b, 5) << 8);
    if (count < 1 || b.size() < 6 + 16 * qsizetype(count)) {
        return std::nullopt;
    }
    ImageHeader header{QStringLiteral("ico"), 0, 0, count};
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * qsizetype(i);
        int width = at(b, entry) == 0 ? 256 : at(b, entry);
        int height = at(b, entry + 1) == 0 ? 256 : at(b, entry + 1);
        const qint64 offset = le32(b, entry + 12);
        if (offset + 24 <= b.size() && startsWith(b, "\x89PNG\r\n\x1a\n", 8, qsizetype(offset))
            && startsWith(b, "IHDR", 4, qsizetype(offset) + 12)) {
            width = std::max(width, sideOf(be32(b, qsizetype(offset) + 16)));
            height = std::max(height, sideOf(be32(b, qsizetype(offset) + 20)));
        } else if (offset + 12 <= b.size() && le32(b, qsizetype(offset)) >= 40) {
            width = std::max(width, sideOf(qint32(le32(b, qsizetype(offset) + 4))));
            height = std::max(height, sideOf(qint32(le32(b, qsizetype(offset) + 8))) / 2);
        } else if (offset + 8 <= b.size() && le32(b, qsizetype(offset)) == 12) { // the OS/2 header's 16-bit sides
            width = std::max(width, at(b, qsizetype(offset) + 4) | (at(b, qsizetype(offset) + 5) << 8));
            height = std::max(height, (at(b, qsizetype(offset) + 6) | (at(b, qsizetype(offset) + 7) << 8)) / 2);
        }
        if (i == 0) {
            header.width = width;
            header.height = height;
        }
        // Each term is below 2^62, so the sum saturates well before it overflows.
        header.pixels = std::min(header.pixels + qint64(width) * height, std::numeric_limits<qint64>::max() / 2);
    }
    return header;
}

// The canvas a GIF's screen descriptor or a WebP's VP8X chunk declares, or
// the size of an ICO's first entry by its own header; empty for other data.
// Qt allocates the whole canvas to decode such a file.
QSize declaredCanvas(const QByteArray& b, const QString& key)
{
    if (key == u"ico") {
        const auto header = icoHeader(b);
        return header ? QSize(header->width, header->height) : QSize();
    }
    if (key == u"gif" && b.size() >= 10) {
        return QSize(at(b, 6) | (at(b, 7) << 8), at(b, 8) | (at(b, 9) << 8));
    }
    if (key == u"webp" && b.size() >= 30 && startsWith(b, "VP8X", 4, 12)) {
        const int width = 1 + (at(b, 24) | (at(b, 25) << 8) | (at(b, 26) << 16));
        const int height = 1 + (at(b, 27) | (at(b, 28) << 8) | (at(b, 29) << 16));
        return QSize(width, height);
    }
    return {};
}

QImage normalizedFrame(const QImage& frame)
{
    return frame.convertToFormat(frame.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// The calls into the codec libraries go through the codec library
// (image_codec_calls.h), each looked up at its first call.
std::optional<ImageHeader> exrHeader(const QByteArray& bytes)
{
    static const auto size = codecFunction<decltype(orvel_exr_size)>("orvel_exr_size");
    const std::optional<QSize> window = size ? size(bytes) : std::nullopt;
    if (!window) {
        return std::nullopt;
    }
    return ImageHeader{QStringLiteral("exr"), window->width(), window->height(), 1};
}

QImage decodeExr(const QByteArray& bytes)
{
    static const auto decode = codecFunction<decltype(orvel_exr_decode)>("orvel_exr_decode");
    return decode ? decode(bytes) : QImage();
}

std::optional<QSize> stbSize(const QByteArray& bytes)
{
    static const auto size = codecFunction<decltype(orvel_stb_size)>("orvel_stb_size");
    return size ? size(bytes) : std::nullopt;
}

QImage decodeWithStb(const QByteArray& bytes)
{
    static const auto decode = codecFunction<decltype(orvel_stb_decode)>("orvel_stb_decode");
    return decode ? decode(bytes) : QImage();
}

QByteArray exifPayload(const QByteArray& tiff)
{
    if (tiff.startsWith(QByteArrayLiteral("Exif\0\0"))) {
        return tiff;
    }
    return QByteArrayLiteral("Exif\0\0") + tiff;
}

QImageWriter& prepared(QImageWriter& writer)
{
    raiseQtAllocationLimit();
    return writer;
}

QByteArray writeWithQt(const QImage& image, const char* format, int quality = -1, int compression = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    prepared(writer);
    if (quality >= 0) {
        writer.setQuality(quality);
    }
    if (compression >= 0) {
        writer.setCompression(compression);
    }
    if (!writer.write(image)) {
        return {};
    }
    return out;
}

// Puts an APP1 EXIF segment into a JPEG, after its JFIF APP0 when it has one.
QByteArray withJpegExif(const QByteArray& jpeg, const QByteArray& exif)
{
    if (exif.isEmpty() || exif.size() + 2 > 0xFFFF || jpeg.size() < 4) {
        return jpeg;
    }
    qsizetype insertAt = 2;
    if (at(jpeg, 2) == 0xFF && at(jpeg, 3) == 0xE0 && jpeg.size() >= 6) {
        insertAt = 4 + ((at(jpeg, 4) << 8) | at(jpeg, 5));
    }
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1));
    const int length = int(exif.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(exif);
    QByteArray out = jpeg;
    out.insert(insertAt, segment);
    return out;
}

} // namespace

bool openFormatReader(QImageReader& reader, QIODevice* device, const QString& key)
{
    const char* name = qtFormatName(key);
    if (!name) {
        return false;
    }
    raiseQtAllocationLimit();
    reader.setDevice(device);
    reader.setFormat(name);
    confineToFormat(reader);
    return true;
}

std::optional<qint64> jpegCoefficientBytes(const QByteArray& b)
{
    if (b.size() < 4 || at(b, 0) != 0xFF || at(b, 1) != 0xD8) {
        return std::nullopt;
    }
    struct Component {
        int h = 0;
        int v = 0;
    };
    QList<Component> components;
    int width = 0;
    int height = 0;
    bool wholeBuffer = false;
    bool scanned = false;
    qsizetype p = 2;
    while (p < b.size()) {
        // As libjpeg does: bytes before a marker are skipped, and so are fill bytes.
        while (p < b.size() && at(b, p) != 0xFF) {
            ++p;
        }
        while (p < b.size() && at(b, p) == 0xFF) {
            ++p;
        }
        if (p >= b.size()) {
            return std::nullopt;
        }
        const quint8 m = at(b, p++);
        if (m == 0xD9) {
            return std::nullopt;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            continue; // no length
        }
        if (p + 2 > b.size()) {
            return std::nullopt;
        }
        const int length = (at(b, p) << 8) | at(b, p + 1);
        if (length < 2 || p + length > b.size()) {
            return std::nullopt;
        }
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame) {
            if (!components.isEmpty() || length < 8) {
                return std::nullopt; // libjpeg refuses a second frame header
            }
            height = (at(b, p + 3) << 8) | at(b, p + 4);
            width = (at(b, p + 5) << 8) | at(b, p + 6);
            const int count = at(b, p + 7);
            if (count < 1 || length < 8 + 3 * count) {
                return std::nullopt;
            }
            for (int i = 0; i < count; ++i) {
                const quint8 factors = at(b, p + 8 + 3 * i + 1);
                components.append({factors >> 4, factors & 0x0F});
            }
            // Progressive frames (Huffman or arithmetic) keep every coefficient.
            wholeBuffer = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
        } else if (m == 0xDA) {
            if (components.isEmpty() || length < 3) {
                return std::nullopt;
            }
            // A first scan without every component makes a multi-scan file:
            // libjpeg buffers the whole picture for it too.
            wholeBuffer = wholeBuffer || at(b, p + 2) < components.size();
            scanned = true;
            break;
        }
        p += length;
    }
    if (!scanned || width < 1 || height < 1) {
        return std::nullopt;
    }
    if (!wholeBuffer) {
        return qint64(0);
    }
    int hMax = 1;
    int vMax = 1;
    for (const Component& c : components) {
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) {
            return std::nullopt; // libjpeg refuses these sampling factors
        }
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    const auto ceilDiv = [](qint64 a, qint64 d) { return (a + d - 1) / d; };
    qint64 bytes = 0;
    for (const Component& c : components) {
        // Blocks of the component, rounded up to whole sampling units as
        // libjpeg's coefficient buffer holds them; 64 coefficients of 2 bytes.
        const qint64 across = ceilDiv(ceilDiv(qint64(width) * c.h, qint64(hMax) * 8), c.h) * c.h;
        const qint64 down = ceilDiv(ceilDiv(qint64(height) * c.v, qint64(vMax) * 8), c.v) * c.v;
        bytes += across * down * 128;
    }
    return bytes;
}

std::optional<QString> sniffImageFormat(const QByteArray& b)
{
    if (b.size() >= 3 && at(b, 0) == 0xFF && at(b, 1) == 0xD8 && at(b, 2) == 0xFF) return QStringLiteral("jpg");
    if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) return QStringLiteral("png");
    if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6)) return QStringLiteral("gif");
    if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8)) return QStringLiteral("webp");
    if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4)) return QStringLiteral("tiff");
    if (startsWith(b, "8BPS", 4)) return QStringLiteral("psd");
    if (startsWith(b, "\x76\x2f\x31\x01", 4)) return QStringLiteral("exr");
    if (startsWith(b, "BM", 2) && b.size() >= 26) return QStringLiteral("bmp");
    if (b.size() >= 3 && at(b, 0) == 'P' && at(b, 1) >= '1' && at(b, 1) <= '6'
        && (at(b, 2) == ' ' || at(b, 2) == '\n' || at(b, 2) == '\r' || at(b, 2) == '\t')) {
        return QStringLiteral("pnm");
    }
    if (looksLikeTga(b)) return QStringLiteral("tga");
    if (b.size() >= 6 && at(b, 0) == 0 && at(b, 1) == 0 && at(b, 2) == 1 && at(b, 3) == 0
        && (at(b, 4) | (at(b, 5) << 8)) > 0) {
        return QStringLiteral("ico");
    }
    return std::nullopt;
}

std::optional<ImageHeader> readImageHeader(const QByteArray& bytes)
{
    const auto key = sniffImageFormat(bytes);
    if (!key) {
        return std::nullopt;
    }
    if (*key == u"exr") {
        return exrHeader(bytes);
    }
    if (*key == u"psd") {
        const auto size = stbSize(bytes);
        if (!size) {
            return std::nullopt;
        }
        return ImageHeader{*key, size->width(), size->height(), 1};
    }
    if (*key == u"png" && !pngChunksFit(bytes)) {
        return std::nullopt;
    }
    if (*key == u"ico") {
        return icoHeader(bytes);
    }
    raiseQtAllocationLimit();
    QByteArray copy = bytes; // shares the data; QBuffer needs a non-const array
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormatName(*key));
    confineToFormat(reader);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    const QSize canvas = declaredCanvas(bytes, *key);
    if (!size.isValid() || size.width() < 1 || size.height() < 1) {
        // Qt gives no size for a canvas it will not allocate; the canvas
        // itself still tells how large the picture is.
        if (!canvas.isEmpty()) {
            return ImageHeader{*key, canvas.width(), canvas.height(), 1};
        }
        if (*key == u"tga") {
            if (const auto stb = stbSize(bytes)) {
                return ImageHeader{*key, stb->width(), stb->height(), 1};
            }
        }
        return std::nullopt;
    }
    int frames = 1;
    if (hasFrames(*key)) {
        frames = std::max(1, frameCountOf(bytes, *key));
    }
    return ImageHeader{*key, std::max(size.width(), canvas.width()), std::max(size.height(), canvas.height()), frames};
}

WorkingImage decodeWithCodec(const QByteArray& bytes, int jpegReduction)
{
    const auto key = sniffImageFormat(bytes);
    if (!key) {
        throw AppException(AppErrorCode::imageFormat);
    }
    WorkingImage out;
    if (*key == u"exr") {
        out.image = decodeExr(bytes);
    } else if (*key == u"psd") {
        out.image = decodeWithStb(bytes);
    } else {
        raiseQtAllocationLimit();
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, qtFormatName(*key));
        confineToFormat(reader);
        reader.setAutoTransform(false);
        const int count = hasFrames(*key) && *key != u"ico" ? std::max(1, frameCountOf(bytes, *key)) : 1;
        if (count > maxImageFrames) {
            throw AppException(AppErrorCode::imageTooManyPixels);
        }
        if (count > 1) {
            // This reader's own count too, while the device is still at the
            // start: the TIFF handler counts once and jumps pages by it.
            (void)reader.imageCount();
        }
        if (*key == u"jpg" && (jpegReduction == 2 || jpegReduction == 4 || jpegReduction == 8)) {
            const QSize stored = reader.size();
            if (stored.isValid() && stored.width() % jpegReduction == 0 && stored.height() % jpegReduction == 0) {
                // Asked for exactly 1/n of both sides, Qt's handler has libjpeg
                // decode at that DCT scale and scales nothing after it.
                reader.setScaledSize(stored / jpegReduction);
            }
        }
        const bool animated = reader.supportsAnimation();
        // An animation is decoded onto its whole canvas, whatever its frames declare.
        const QSize canvas = declaredCanvas(bytes, *key);
        qint64 pixels = 0;
        auto spend = [&pixels](QSize size) {
            pixels += qint64(std::max(0, size.width())) * std::max(0, size.height());
            if (pixels > maxDecodedPixels) {
                throw AppException(AppErrorCode::imageTooManyPixels);
            }
        };
        for (int i = 0; i < count; ++i) {
            checkWorkerCancelled();
            if (i > 0 && !animated && !reader.jumpToNextImage()) {
                break;
            }
            // Each frame's declared size counts before a pixel of it is
            // allocated: a small first page says nothing about the others.
            const QSize declared = reader.size();
            const qint64 before = pixels;
            spend(declared.expandedTo(canvas));
            QImage frame;
            if (!reader.read(&frame)) {
                break;
            }
            pixels = before;
            spend(frame.size().expandedTo(declared).expandedTo(canvas));
            if (i == 0) {
                out.image = normalizedFrame(frame);
            } else {
                out.moreFrames.append(normalizedFrame(frame));
            }
            if (animated) {
                out.frameDelays.append(reader.nextImageDelay());
            }
        }
        if (out.image.isNull() && *key == u"tga") {
            out.image = decodeWithStb(bytes);
        }
        if (*key == u"jpg" || *key == u"png" || *key == u"webp") {
            out.exif = extractExif(bytes);
        }
    }
    if (out.image.isNull() || out.image.width() < 1 || out.image.height() < 1) {
        throw AppException(AppErrorCode::imageFormat);
    }
    if (!out.frameDelays.isEmpty() && out.frameDelays.size() != out.frameCount()) {
        out.frameDelays.clear();
    }
    return out;
}

QByteArray extractExif(const QByteArray& b)
{
    const auto key = sniffImageFormat(b);
    if (!key) {
        return {};
    }
    if (*key == u"jpg") {
        qsizetype p = 2;
        while (p + 4 <= b.size()) {
            if (at(b, p) != 0xFF) {
                return {};
            }
            const quint8 m = at(b, p + 1);
            if (m == 0xD9 || m == 0xDA) {
                return {};
            }
            if (m == 0xFF) {
                ++p;
                continue;
            }
            const int length = (at(b, p + 2) << 8) | at(b, p + 3);
            if (length < 2) {
                return {};
            }
            if (m == 0xE1 && length >= 8 && startsWith(b, "Exif\0\0", 6, p + 4)) {
                if (p + 2 + length > b.size()) {
                    return {};
                }
                return b.mid(p + 4, length - 2);
            }
            p += length + 2;
        }
        return {};
    }
    if (*key == u"png") {
        qsizetype p = 8;
        while (p + 8 <= b.size()) {
            const quint32 length = (quint32(at(b, p)) << 24) | (at(b, p + 1) << 16) | (at(b, p + 2) << 8) | at(b, p + 3);
            if (length > quint32(b.size()) || p + 12 + qsizetype(length) > b.size()) {
                return {};
            }
            if (startsWith(b, "eXIf", 4, p + 4)) {
                return exifPayload(b.mid(p + 8, length));
            }
            if (startsWith(b, "IDAT", 4, p + 4) || startsWith(b, "IEND", 4, p + 4)) {
                // eXIf may follow the image data too; keep walking until IEND.
                if (startsWith(b, "IEND", 4, p + 4)) {
                    return {};
                }
            }
            p += 12 + qsizetype(length);
        }
        return {};
    }
    if (*key == u"webp") {
        qsizetype p = 12;
        while (p + 8 <= b.size()) {
            const quint32 length = at(b, p + 4) | (at(b, p + 5) << 8) | (at(b, p + 6) << 16) | (quint32(at(b, p + 7)) << 24);
            if (length > quint32(b.size()) || p + 8 + qsizetype(length) > b.size()) {
                return {};
            }
            if (startsWith(b, "EXIF", 4, p)) {
                return exifPayload(b.mid(p + 8, length));
            }
            p += 8 + qsizetype(length) + (length & 1);
        }
    }
    return {};
}

ExifFacts readExifFacts(const QByteArray& exif)
{
    // Most pictures have no EXIF: they never need the library.
    if (exif.isEmpty()) {
        return {};
    }
    static const auto facts = codecFunction<decltype(orvel_exif_facts)>("orvel_exif_facts");
    return facts ? facts(exif) : ExifFacts{};
}

int exifOrientationOf(const WorkingImage& image)
{
    const auto orientation = readExifFacts(image.exif).orientation;
    return orientation && *orientation >= 1 && *orientation <= 8 ? *orientation : 1;
}

QByteArray exifWithoutOrientation(const QByteArray& exif)
{
    if (exif.isEmpty()) {
        return {};
    }
    static const auto strip = codecFunction<decltype(orvel_exif_without_orientation)>("orvel_exif_without_orientation");
    // Without the library nothing is kept: a copy must never be turned twice.
    const QByteArray tiff = strip ? strip(exif) : QByteArray();
    return tiff.isEmpty() ? QByteArray() : exifPayload(tiff);
}

QByteArray encodeJpeg(const WorkingImage& image, int quality, bool optimizedCoding)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(optimizedCoding);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image.image.convertToFormat(QImage::Format_RGB32))) {
        return {};
    }
    return withJpegExif(out, image.exif);
}

QByteArray encodePng(const WorkingImage& image, int deflateLevel)
{
    // Qt's PNG writer takes the zlib level through its quality setting:
    // level = (100 - quality) * 9 / 91.
    const int level = std::clamp(deflateLevel, 0, 9);
    int quality = 100;
    for (int q = 0; q <= 100; ++q) {
        if ((100 - q) * 9 / 91 == level) {
            quality = q;
            break;
        }
    }
    return writeWithQt(image.image, "png", quality);
}

QByteArray encodeWebp(const WorkingImage& image, int quality)
{
    static const auto encode = codecFunction<decltype(orvel_webp_encode)>("orvel_webp_encode");
    return encode ? encode(image, quality, &checkWorkerCancelled) : QByteArray();
}

QByteArray encodeWebpLossless(const WorkingImage& image)
{
    return encodeWebp(image, 100);
}

QByteArray encodeBmp(const WorkingImage& image)
{
    return writeWithQt(image.image, "bmp");
}

QByteArray encodeTiff(const WorkingImage& image)
{
    return writeWithQt(image.image, "tiff", -1, 1); // LZW
}

QByteArray encodeIco(const WorkingImage& image)
{
    return writeWithQt(image.image, "ico");
}

QByteArray encodeTga(const WorkingImage& image)
{
    static const auto encode = codecFunction<decltype(orvel_tga_encode)>("orvel_tga_encode");
    return encode ? encode(image) : QByteArray();
}

QByteArray encodeGif(const WorkingImage& image)
{
    static const auto encode = codecFunction<decltype(orvel_gif_encode)>("orvel_gif_encode");
    return encode ? encode(image) : QByteArray();
}

} // namespace orvel
