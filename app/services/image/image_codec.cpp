#include "services/image/image_codec.h"

#include "core/app_exception.h"
#include "services/image/image_ops.h"
#include "services/image/neu_quant.h"
#include "services/jobs/worker_cancel_scope.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <libexif/exif-data.h>
#include <gif_lib.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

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

// OpenEXR reads through a stream; this one reads from memory and fails with
// the library's own exception type past the end.
class MemoryStream : public Imf::IStream {
public:
    explicit MemoryStream(const QByteArray& bytes) : Imf::IStream("memory"), _bytes(bytes) {}
    bool read(char c[], int n) override
    {
        if (n < 0 || _pos + uint64_t(n) > uint64_t(_bytes.size())) {
            throw Iex::InputExc("Unexpected end of data.");
        }
        std::memcpy(c, _bytes.constData() + _pos, size_t(n));
        _pos += uint64_t(n);
        return _pos < uint64_t(_bytes.size());
    }
    uint64_t tellg() override { return _pos; }
    void seekg(uint64_t pos) override { _pos = pos; }

private:
    const QByteArray& _bytes;
    uint64_t _pos = 0;
};

std::optional<ImageHeader> exrHeader(const QByteArray& bytes)
{
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i window = file.dataWindow();
        ImageHeader header{QStringLiteral("exr"), window.max.x - window.min.x + 1, window.max.y - window.min.y + 1, 1};
        return header;
    } catch (...) {
        return std::nullopt;
    }
}

quint8 linearToSrgbByte(float v)
{
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 1.0f) {
        return 255;
    }
    const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return quint8(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
}

QImage decodeExr(const QByteArray& bytes)
{
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i window = file.dataWindow();
        const int width = window.max.x - window.min.x + 1;
        const int height = window.max.y - window.min.y + 1;
        if (width < 1 || height < 1 || qint64(width) * height > 40'000'000) {
            return {};
        }
        Imf::Array2D<Imf::Rgba> pixels(height, width);
        file.setFrameBuffer(&pixels[0][0] - window.min.x - qint64(window.min.y) * width, 1, size_t(width));
        file.readPixels(window.min.y, window.max.y);
        const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
        QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const Imf::Rgba& p = pixels[y][x];
                const float a = alpha ? std::clamp(float(p.a), 0.0f, 1.0f) : 1.0f;
                line[x] = qRgba(linearToSrgbByte(p.r), linearToSrgbByte(p.g), linearToSrgbByte(p.b),
                                int(std::lround(a * 255.0f)));
            }
        }
        return out;
    } catch (...) {
        return {};
    }
}

QImage decodeWithStb(const QByteArray& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()), int(bytes.size()),
                                          &width, &height, &channels, 4);
    if (!data) {
        return {};
    }
    QImage rgba(data, width, height, width * 4, QImage::Format_RGBA8888);
    const bool alpha = channels == 2 || channels == 4;
    QImage out = rgba.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    stbi_image_free(data);
    return out;
}

ExifData* loadExif(const QByteArray& exif)
{
    if (exif.isEmpty()) {
        return nullptr;
    }
    ExifData* data = exif_data_new();
    if (!data) {
        return nullptr;
    }
    // Read what is there; libexif would otherwise add the tags the standard
    // makes mandatory and count them as the file's own.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(exif.constData()), unsigned(exif.size()));
    return data;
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
        int w = 0, h = 0, n = 0;
        if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()), int(bytes.size()), &w, &h, &n)) {
            return std::nullopt;
        }
        return ImageHeader{*key, w, h, 1};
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
            int w = 0, h = 0, n = 0;
            if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()), int(bytes.size()), &w, &h, &n)) {
                return ImageHeader{*key, w, h, 1};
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
    ExifFacts facts;
    ExifData* data = loadExif(exif);
    if (!data) {
        return facts;
    }
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (data->ifd[i]) {
            facts.entries += int(data->ifd[i]->count);
        }
    }
    if (data->ifd[EXIF_IFD_GPS]) {
        facts.gpsEntries = int(data->ifd[EXIF_IFD_GPS]->count);
    }
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2 && entry->data) {
            facts.orientation = int(exif_get_short(entry->data, exif_data_get_byte_order(data)));
        }
    }
    exif_data_unref(data);
    return facts;
}

int exifOrientationOf(const WorkingImage& image)
{
    const auto orientation = readExifFacts(image.exif).orientation;
    return orientation && *orientation >= 1 && *orientation <= 8 ? *orientation : 1;
}

QByteArray exifWithoutOrientation(const QByteArray& exif)
{
    ExifData* data = loadExif(exif);
    if (!data) {
        return {};
    }
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        exif_content_remove_entry(data->ifd[EXIF_IFD_0], entry);
    }
    int entries = 0;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (data->ifd[i]) {
            entries += int(data->ifd[i]->count);
        }
    }
    QByteArray out;
    if (entries > 0) {
        unsigned char* saved = nullptr;
        unsigned int size = 0;
        exif_data_save_data(data, &saved, &size);
        if (saved) {
            out = exifPayload(QByteArray(reinterpret_cast<const char*>(saved), qsizetype(size)));
            free(saved);
        }
    }
    exif_data_unref(data);
    return out;
}

QByteArray encodeJpeg(const WorkingImage& image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(false);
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

namespace {

// One frame into a WebP picture in ARGB, the layout both encoders take.
bool importWebpPicture(const QImage& frame, bool alpha, WebPPicture* picture)
{
    const QImage src = frame.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture->use_argb = 1;
    picture->width = src.width();
    picture->height = src.height();
    // ARGB32 lies in memory as B, G, R, A on little-endian machines.
    return alpha ? WebPPictureImportBGRA(picture, src.constBits(), int(src.bytesPerLine())) != 0
                 : WebPPictureImportBGRX(picture, src.constBits(), int(src.bytesPerLine())) != 0;
}

// An opaque picture for the lossy encoder: the encoder reads the frame's own
// pixels (RGB32 is the ARGB it takes) and converts them to the YUV planes it
// codes, so no whole ARGB copy is made. It writes into ARGB pixels only where
// they are transparent, and these are all opaque. src keeps the pixels alive.
// False when a pixel's alpha byte is not 255 (RGB32 written around Qt),
// which the import sets as an opaque picture needs.
bool viewWebpPicture(const QImage& src, WebPPicture* picture)
{
    for (int y = 0; y < src.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    picture->use_argb = 1;
    picture->width = src.width();
    picture->height = src.height();
    // Not owned by the picture: WebPPictureFree leaves it alone.
    picture->argb = reinterpret_cast<uint32_t*>(const_cast<uchar*>(src.constBits()));
    picture->argb_stride = int(src.bytesPerLine() / 4);
    return true;
}

QByteArray encodeWebpStill(const QImage& frame, bool alpha, const WebPConfig& config)
{
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return {};
    }
    const QImage opaque = !alpha && !config.lossless ? frame.convertToFormat(QImage::Format_RGB32) : QImage();
    if (!(!opaque.isNull() && viewWebpPicture(opaque, &picture)) && !importWebpPicture(frame, alpha, &picture)) {
        WebPPictureFree(&picture);
        return {};
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    QByteArray out = ok ? QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size)) : QByteArray();
    WebPMemoryWriterClear(&writer);
    return out;
}

// Every frame at its delay (100 ms where none is known), looping forever as
// GIF output does; a frame of another size is scaled to the canvas.
QByteArray encodeWebpAnimation(const WorkingImage& image, const WebPConfig& config)
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        return {};
    }
    options.anim_params.loop_count = 0;
    const std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
        WebPAnimEncoderNew(image.width(), image.height(), &options), &WebPAnimEncoderDelete);
    if (!encoder) {
        return {};
    }
    QList<QImage> frames{image.image};
    frames.append(image.moreFrames);
    int timestamp = 0;
    for (qsizetype f = 0; f < frames.size(); ++f) {
        checkWorkerCancelled();
        const QImage& frame = frames[f].size() == image.image.size() ? frames[f] : frames[f].scaled(image.image.size());
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            return {};
        }
        const bool added = importWebpPicture(frame, image.hasAlpha(), &picture)
            && WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config) != 0;
        WebPPictureFree(&picture);
        if (!added) {
            return {};
        }
        const int delay = f < image.frameDelays.size() ? image.frameDelays[f] : 100;
        timestamp += delay > 0 ? delay : 100;
    }
    WebPData data;
    WebPDataInit(&data);
    QByteArray out;
    if (WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)
        && WebPAnimEncoderAssemble(encoder.get(), &data)) {
        out = QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    }
    WebPDataClear(&data);
    return out;
}

} // namespace

QByteArray encodeWebp(const WorkingImage& image, int quality)
{
    WebPConfig config;
    if (quality >= 100) {
        // Lossless effort 1 of 0..9: files a few per cent above the slowest
        // setting's at a fraction of its time (batches convert many photos).
        if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 1)) {
            return {};
        }
    } else if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, float(std::clamp(quality, 1, 99)))) {
        return {};
    }
    if (!WebPValidateConfig(&config)) {
        return {};
    }
    QByteArray out = image.frameCount() > 1 ? encodeWebpAnimation(image, config)
                                            : encodeWebpStill(image.image, image.hasAlpha(), config);
    const QByteArray icc = image.image.colorSpace().isValid() ? image.image.colorSpace().iccProfile() : QByteArray();
    QByteArray exif = image.exif;
    if (exif.startsWith(QByteArrayLiteral("Exif\0\0"))) {
        exif = exif.mid(6); // WebP's EXIF chunk holds the TIFF structure itself
    }
    if (out.isEmpty() || (icc.isEmpty() && exif.isEmpty())) {
        return out;
    }
    const WebPData bitstream{reinterpret_cast<const uint8_t*>(out.constData()), size_t(out.size())};
    WebPMux* mux = WebPMuxCreate(&bitstream, 1);
    if (!mux) {
        return out;
    }
    bool muxed = true;
    if (!icc.isEmpty()) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(icc.constData()), size_t(icc.size())};
        muxed = muxed && WebPMuxSetChunk(mux, "ICCP", &chunk, 1) == WEBP_MUX_OK;
    }
    if (!exif.isEmpty()) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(exif.constData()), size_t(exif.size())};
        muxed = muxed && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
        out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    }
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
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
    const bool alpha = image.hasAlpha();
    const int comp = alpha ? 4 : 3;
    const QImage src = image.image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int width = src.width();
    const int height = src.height();
    std::vector<unsigned char> tight(size_t(width) * size_t(height) * size_t(comp));
    for (int y = 0; y < height; ++y) {
        std::memcpy(tight.data() + size_t(y) * size_t(width) * size_t(comp), src.constScanLine(y),
                    size_t(width) * size_t(comp));
    }
    QByteArray out;
    auto sink = [](void* context, void* data, int size) {
        static_cast<QByteArray*>(context)->append(static_cast<const char*>(data), size);
    };
    if (!stbi_write_tga_to_func(sink, &out, width, height, comp, tight.data())) {
        return {};
    }
    return out;
}

namespace {

int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// Floyd-Steinberg error diffusion of one frame onto the palette.
std::vector<GifByteType> ditherFrame(const QImage& frame, NeuQuant& quant, int transparentIndex)
{
    const int width = frame.width();
    const int height = frame.height();
    std::vector<GifByteType> indices(size_t(width) * size_t(height));
    std::vector<float> errCur(size_t(width + 2) * 3, 0.0f);
    std::vector<float> errNext(size_t(width + 2) * 3, 0.0f);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        std::fill(errNext.begin(), errNext.end(), 0.0f);
        for (int x = 0; x < width; ++x) {
            const QRgb px = line[x];
            if (transparentIndex >= 0 && qAlpha(px) < 128) {
                indices[size_t(y) * size_t(width) + size_t(x)] = GifByteType(transparentIndex);
                continue;
            }
            float* e = &errCur[size_t(x + 1) * 3];
            const int r = std::clamp(int(std::lround(qRed(px) + e[0])), 0, 255);
            const int g = std::clamp(int(std::lround(qGreen(px) + e[1])), 0, 255);
            const int b = std::clamp(int(std::lround(qBlue(px) + e[2])), 0, 255);
            const int index = quant.lookup(r, g, b);
            indices[size_t(y) * size_t(width) + size_t(x)] = GifByteType(index);
            const auto colour = quant.colour(index);
            const float dr = float(r - colour[0]);
            const float dg = float(g - colour[1]);
            const float db = float(b - colour[2]);
            const float d[3] = {dr, dg, db};
            for (int c = 0; c < 3; ++c) {
                errCur[size_t(x + 2) * 3 + size_t(c)] += d[c] * 7.0f / 16.0f;
                errNext[size_t(x) * 3 + size_t(c)] += d[c] * 3.0f / 16.0f;
                errNext[size_t(x + 1) * 3 + size_t(c)] += d[c] * 5.0f / 16.0f;
                errNext[size_t(x + 2) * 3 + size_t(c)] += d[c] * 1.0f / 16.0f;
            }
        }
        std::swap(errCur, errNext);
    }
    return indices;
}

} // namespace

QByteArray encodeGif(const WorkingImage& image)
{
    QList<QImage> frames{image.image};
    frames.append(image.moreFrames);
    const int width = image.width();
    const int height = image.height();

    // One global palette learnt from (a sample of) all frames.
    bool transparent = false;
    std::vector<unsigned char> samples;
    const qint64 totalPixels = qint64(width) * height * frames.size();
    const qint64 stride = std::max<qint64>(1, totalPixels / 4'000'000);
    qint64 counter = 0;
    for (const QImage& frame : frames) {
        for (int y = 0; y < frame.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x, ++counter) {
                if (image.hasAlpha() && qAlpha(line[x]) < 128) {
                    transparent = true;
                    continue;
                }
                if (counter % stride == 0) {
                    samples.push_back(static_cast<unsigned char>(qRed(line[x])));
                    samples.push_back(static_cast<unsigned char>(qGreen(line[x])));
                    samples.push_back(static_cast<unsigned char>(qBlue(line[x])));
                }
            }
        }
    }
    if (samples.empty()) {
        samples = {0, 0, 0};
    }
    const int colours = transparent ? 255 : 256;
    NeuQuant quant(colours, 10);
    quant.learn(samples.data(), int(samples.size() / 3));
    const int transparentIndex = transparent ? 255 : -1;

    GifColorType palette[256];
    for (int i = 0; i < 256; ++i) {
        if (i < colours) {
            const auto c = quant.colour(i);
            palette[i] = {GifByteType(c[0]), GifByteType(c[1]), GifByteType(c[2])};
        } else {
            palette[i] = {0, 0, 0};
        }
    }

    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) {
        return {};
    }
    ColorMapObject* map = GifMakeMapObject(256, palette);
    EGifSetGifVersion(gif, true);
    bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    const bool animated = frames.size() > 1;
    if (ok && animated) {
        const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof(netscape), netscape) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof(loop), loop) == GIF_OK
            && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (qsizetype f = 0; ok && f < frames.size(); ++f) {
        const QImage frame = frames[f].width() == width && frames[f].height() == height
            ? frames[f]
            : frames[f].scaled(width, height);
        if (animated || transparent) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = animated ? DISPOSE_BACKGROUND : DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            const int delayMs = f < image.frameDelays.size() ? image.frameDelays[f] : 100;
            gcb.DelayTime = std::max(0, delayMs) / 10;
            gcb.TransparentColor = transparent ? transparentIndex : NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
        }
        std::vector<GifByteType> indices = ditherFrame(frame, quant, transparentIndex);
        ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; ++y) {
            ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(width), width) == GIF_OK;
        }
    }
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok || !closed) {
        return {};
    }
    return out;
}

} // namespace orvel
