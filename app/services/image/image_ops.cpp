/*
 * Turns image files into upright working pictures within fixed limits, and working pictures back
 * into checked files. Bytes pass the size limit and a header probe before the codec decodes them;
 * the result is then shrunk to the working budget, turned by its EXIF orientation and stripped of
 * that tag. On the way out a picture is encoded, its bytes are checked, and only then is the
 * target file replaced. The size planners repeat the decode's arithmetic from the header alone, so
 * rounding, shrinking and side swapping must change in both places together.
 */
#include "services/image/image_ops.h"

#include "core/app_exception.h"
#include "core/preference_store.h"
#include "services/image/image_codec.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvel {

namespace {

// OpenError alone does not tell a missing file from another failure to open, so the path is looked
// up again. A permission error keeps its own kind and everything else is general.
FileSystemErrorKind kindOf(QFileDevice::FileError error, const QString& path)
{
    if (error == QFileDevice::OpenError && !QFileInfo::exists(path)) {
        return FileSystemErrorKind::pathNotFound;
    }
    if (error == QFileDevice::PermissionsError) {
        return FileSystemErrorKind::accessDenied;
    }
    return FileSystemErrorKind::general;
}

// limit: read at most one byte more than this, so that a file grown since its
// size was checked is still refused (decodeImageBytes) without reading it all.
QByteArray readWholeFile(const QString& path, qint64 limit = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(kindOf(file.error(), path), path, file.errorString());
    }
    // A negative limit reads everything. The read can return partial data when it fails, so the
    // file's error state is checked afterwards rather than the length.
    QByteArray bytes = limit < 0 ? file.readAll() : file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(FileSystemErrorKind::general, path, file.errorString());
    }
    return bytes;
}

// A plain char may be signed, in which case 0xFF would read as -1 and never equal 0xFF; the cast
// gives 0 to 255.
quint8 byteAt(const QByteArray& b, qsizetype i)
{
    return quint8(b[i]);
}

// Bounds-checked reader for the hand walk of the JPEG markers: any read past
// the end ends the walk.
struct OutOfData {};

// Rounds down so that rounding cannot lift the product of the two sides over the budget, and stops
// at 1 so that no side vanishes. With s = 0.5 a side of 10001 becomes 5000.
int scaledSide(int side, double s)
{
    return std::max(1, int(std::floor(side * s)));
}

} // namespace

bool isImageOutputFormat(const QString& key)
{
    for (const auto& [k, label] : imageOutputFormats()) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- limits

void checkImageFileSize(const QString& path)
{
    // A missing file passes here; reporting it is left to the caller or to the read that follows.
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxImageFileBytes) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
}

// Refuses a picture by its header, before a decode allocates memory for it. A header that cannot
// be read or gives no usable size passes, since the decode then decides.
void checkImagePixels(const QByteArray& bytes)
{
    std::optional<ImageHeader> header;
    try {
        header = readImageHeader(bytes);
    } catch (...) {
        return; // a failing probe leaves the decision to the full decode
    }
    if (!header || header->width < 1 || header->height < 1) {
        return;
    }
    const qint64 frames = std::max(header->frames, 1);
    // The product is formed in 64 bits: 50000 x 50000 is 2.5 billion, already past a 32-bit int.
    // The larger of canvas times frames and the header's own pixel count is held to the limit.
    const qint64 pixels = std::max(qint64(header->width) * qint64(header->height) * frames, header->pixels);
    if (frames > maxImageFrames || pixels > maxDecodedPixels) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
    // JPEG coefficients have a budget of their own besides the pixels. An unknown amount counts as
    // 0 and passes.
    if (header->format == u"jpg" && jpegCoefficientBytes(bytes).value_or(0) > maxJpegCoefficientBytes) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
}

// ---------------------------------------------------------------- decoding

QImage orientedImage(const QImage& image, int orientation)
{
    // Values 5 to 8 exchange width and height, which workingSize and jpegDecodeReduction rely on.
    // For 5, the clockwise quarter turn moves (x, y) to (h-1-y, x) and the mirroring then gives
    // (y, x), a plain transposition; 7 is the same across the other diagonal. The turn must come
    // before the mirroring.
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image.copy();
    }
}

QImage rotatedQuarterTurns(const QImage& image, int quarterTurns)
{
    // Masking with 3 also handles negative and large counts: -1 becomes 3, a turn of 270 degrees
    // clockwise, and 5 becomes 1.
    const int t = quarterTurns & 3;
    if (t == 0) {
        return image;
    }
    return image.transformed(QTransform().rotate(90.0 * t));
}

namespace {

// decodeImageBytes with a JPEG decoded at jpegReduction (decodeWithCodec).
WorkingImage decodeUpright(const QByteArray& bytes, int jpegReduction)
{
    if (bytes.size() > maxImageFileBytes) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
    // Must run before the codec, because it is what keeps an oversized picture from being decoded
    // at all.
    checkImagePixels(bytes);
    WorkingImage image = decodeWithCodec(bytes, jpegReduction);
    const qint64 pixels = qint64(image.width()) * image.height();
    // There are two pixel limits: past maxDecodedPixels a picture is refused, while one between
    // that and maxWorkingPixels is accepted and made smaller. The square root spreads the
    // reduction over both sides, so four times the budget halves each side.
    if (pixels > maxWorkingPixels) {
        // The sides here are the stored ones; the orientation comes after.
        const double s = std::sqrt(double(maxWorkingPixels) / double(pixels));
        const int width = scaledSide(image.width(), s);
        const int height = scaledSide(image.height(), s);
        image = image.mapFrames([&](const QImage& frame) { return resizeArea(frame, width, height); });
    }
    const auto facts = readExifFacts(image.exif);
    if (facts.orientation) {
        // A value outside 1 to 8 counts as upright, so the pixels stay as they are.
        const int orientation = *facts.orientation >= 1 && *facts.orientation <= 8 ? *facts.orientation : 1;
        if (orientation != 1) {
            image = image.mapFrames([&](const QImage& frame) { return orientedImage(frame, orientation); });
        }
        // The tag is dropped once the pixels are upright, even if its value was invalid. If it
        // stayed, whoever reads the saved EXIF would turn the picture a second time.
        image.exif = exifWithoutOrientation(image.exif);
    }
    return image;
}

// The EXIF orientation decodeImageBytes applies, 1 to 8.
int uprightOrientation(const QByteArray& exif)
{
    const int orientation = readExifFacts(exif).orientation.value_or(1);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The size decodeImageBytes gives a picture whose header says stored and
// whose EXIF orientation is orientation: at most maxWorkingPixels, upright.
ImageSize workingSize(QSize stored, int orientation)
{
    // Follows decodeUpright step by step: shrink the stored sides first, swap them after.
    // Stitching lays out its canvas from these sizes before it decodes anything.
    int width = stored.width();
    int height = stored.height();
    const qint64 pixels = qint64(width) * height;
    if (pixels > maxWorkingPixels) {
        const double s = std::sqrt(double(maxWorkingPixels) / double(pixels));
        width = scaledSide(width, s);
        height = scaledSide(height, s);
    }
    if (orientation >= 5 && orientation <= 8) {
        std::swap(width, height);
    }
    // ImageSize takes the height first; exchanging the two would compile without complaint.
    return {height, width};
}

} // namespace

WorkingImage decodeImageBytes(const QByteArray& bytes)
{
    return decodeUpright(bytes, 1);
}

// Finds the strongest reduction that still leaves both upright sides at least as large as the
// target, so the later resize never enlarges. Stored 4000 x 3000 with orientation 6 stands 3000
// wide and 4000 high; for a target 1000 wide and 1333 high, 8 gives 375 and 4 gives 750, both too
// narrow, so 2 is chosen with 1500 x 2000.
int jpegDecodeReduction(QSize stored, int orientation, ImageSize target)
{
    const bool turned = orientation >= 5 && orientation <= 8;
    const int uprightWidth = turned ? stored.height() : stored.width();
    const int uprightHeight = turned ? stored.width() : stored.height();
    for (const int reduction : {8, 4, 2}) {
        // Both stored sides must divide evenly, otherwise the reduced picture would have rounded
        // sides and slightly different proportions.
        if (stored.width() % reduction == 0 && stored.height() % reduction == 0
            && uprightWidth / reduction >= target.width && uprightHeight / reduction >= target.height) {
            return reduction;
        }
    }
    return 1;
}

WorkingImage decodeImageBytesAtMostWide(const QByteArray& bytes, int maxWidth)
{
    // The output's size is the full decode's, planned from the header; the
    // reduction only chooses how much of the picture is decoded to make it.
    const auto narrowed = [maxWidth](ImageSize full) {
        // The height follows the width: 3000 wide and 4000 high at maxWidth 1000 gives 1333.3,
        // rounded to 1333.
        return ImageSize{std::max(1, int(roundHalfAway(double(full.height) * maxWidth / full.width))), maxWidth};
    };
    std::optional<ImageSize> planned;
    int reduction = 1;
    const auto key = sniffImageFormat(bytes);
    // The header is read only for a JPEG with a positive maxWidth, as no other case can use a
    // reduction. A maxWidth of 0 or less means no width limit.
    const auto header = maxWidth > 0 && key && *key == u"jpg" ? readImageHeader(bytes) : std::nullopt;
    if (header && header->width >= 1 && header->height >= 1) {
        const QSize stored(header->width, header->height);
        const int orientation = uprightOrientation(extractExif(bytes));
        planned = workingSize(stored, orientation);
        if (maxWidth < planned->width) {
            reduction = jpegDecodeReduction(stored, orientation, narrowed(*planned));
        }
    }
    WorkingImage image = decodeUpright(bytes, reduction);
    // After a reduced decode the picture's own sides no longer tell the full size, so the planned
    // one is used; a reduction above 1 is only ever chosen once planned is set. Without a
    // reduction the decoded sides are exact.
    const ImageSize full = reduction > 1 ? *planned : ImageSize{image.height(), image.width()};
    if (maxWidth > 0 && maxWidth < full.width) {
        const ImageSize target = narrowed(full);
        image = image.mapFrames([&](const QImage& f) { return resizeBicubic(f, target.width, target.height); });
    }
    return image;
}

WorkingImage decodeImageFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        throw AppException(AppErrorCode::imageGone);
    }
    checkImageFileSize(path);
    // The file may grow between the size check and this read, hence the limit here as well;
    // decodeImageBytes refuses the extra byte.
    return decodeImageBytes(readWholeFile(path, maxImageFileBytes));
}

// Walks the JPEG segments by hand to the first EXIF block and reads the orientation from its first
// directory. Whatever is missing, malformed or cut short yields 1, so the caller never has to
// handle an error.
int jpegExifOrientation(const QByteArray& b)
{
    const qsizetype n = b.size();
    // Every read in the walk goes through this check, including those at offsets taken from the
    // file, so a wild offset ends in OutOfData instead of reading outside the buffer.
    auto u8 = [&](qsizetype i) -> int {
        if (i < 0 || i >= n) {
            throw OutOfData{};
        }
        return byteAt(b, i);
    };
    try {
        if (n < 4 || u8(0) != 0xFF || u8(1) != 0xD8) {
            return 1;
        }
        qsizetype p = 2;
        for (;;) {
            if (p + 4 > n) {
                return 1;
            }
            if (u8(p) != 0xFF) {
                return 1;
            }
            const int m = u8(p + 1);
            // Past the end marker or the start of the scan no more header segments are looked for.
            if (m == 0xD9 || m == 0xDA) {
                return 1;
            }
            // A marker may be preceded by extra 0xFF fill bytes; one is skipped at a time.
            if (m == 0xFF) {
                p += 1;
                continue;
            }
            const int length = u8(p + 2) * 256 + u8(p + 3);
            // The length counts its own two bytes, so less than 2 is malformed. Skipping a segment
            // therefore takes length plus the 2 marker bytes.
            if (length < 2) {
                return 1;
            }
            // 16 is the least that holds the length field (2), the Exif header (6) and a TIFF
            // header (8).
            if (m == 0xE1 && length >= 16 && u8(p + 4) == 'E' && u8(p + 5) == 'x' && u8(p + 6) == 'i') {
                break;
            }
            p += length + 2;
        }
        // The TIFF header starts after marker, length and Exif header: 2 + 2 + 6 = 10. Offsets
        // inside the block count from here, and its first byte, 'I' or not, sets the byte order
        // for all later reads.
        const qsizetype t = p + 10;
        const bool little = u8(t) == 0x49;
        auto u16 = [&](qsizetype i) {
            return little ? u8(i) | (u8(i + 1) << 8) : (u8(i) << 8) | u8(i + 1);
        };
        auto u32 = [&](qsizetype i) -> qint64 {
            return little ? qint64(u16(i)) | (qint64(u16(i + 2)) << 16) : (qint64(u16(i)) << 16) | qint64(u16(i + 2));
        };
        // Bytes 4 to 7 of the TIFF header hold the offset of the first directory, which opens with
        // a two-byte entry count.
        const qsizetype d = t + qsizetype(u32(t + 4));
        const int entries = u16(d);
        for (int i = 0; i < entries; ++i) {
            // Each entry is 12 bytes with the tag first and the value at byte 8. Tag 274 is the
            // orientation, a 16-bit number stored in the value field itself.
            const qsizetype e = d + 2 + 12 * qsizetype(i);
            if (u16(e) == 274) {
                const int value = u16(e + 8);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
        return 1;
    } catch (const OutOfData&) {
        return 1;
    }
}

// The header's sides are those stored in the file, before any EXIF turn. capImageFileJob asks only
// for the longer side, which a turn does not change.
ImageSize readImageSize(const QString& path)
{
    const QByteArray bytes = readWholeFile(path);
    if (const auto header = readImageHeader(bytes); header && header->width >= 1 && header->height >= 1) {
        return {header->height, header->width};
    }
    const WorkingImage image = decodeImageBytes(bytes);
    return {image.height(), image.width()};
}

ImageInfo readImageInfo(const QString& path)
{
    checkImageFileSize(path);
    const QByteArray bytes = readWholeFile(path);
    checkImagePixels(bytes);
    ImageInfo info;
    const auto header = readImageHeader(bytes);
    // A JPEG is answered from its header and EXIF without a decode; other formats, and a JPEG
    // without a usable header, take the decode below.
    if (header && header->format == u"jpg" && header->width >= 1 && header->height >= 1) {
        const ExifFacts facts = readExifFacts(extractExif(bytes));
        const int orientation = facts.orientation.value_or(1);
        const bool swap = orientation >= 5 && orientation <= 8;
        info.width = swap ? header->height : header->width;
        info.height = swap ? header->width : header->height;
        info.hasExif = facts.entries > 0;
        info.hasGps = facts.gpsEntries > 0;
        return info;
    }
    WorkingImage image;
    try {
        // Calls the codec directly instead of decodeImageBytes, so the reported size is not cut to
        // the working budget and the EXIF still holds its orientation, which is applied to the
        // sides below.
        image = decodeWithCodec(bytes);
    } catch (const AppException&) {
        // Whatever the codec's own error code was, the caller sees one: unreadable.
        throw AppException(AppErrorCode::imageUnreadable);
    }
    const ExifFacts facts = readExifFacts(image.exif);
    const int orientation = facts.orientation.value_or(1);
    const bool swap = orientation >= 5 && orientation <= 8;
    info.width = swap ? image.height() : image.width();
    info.height = swap ? image.width() : image.height();
    info.hasExif = facts.entries > 0;
    info.hasGps = facts.gpsEntries > 0;
    return info;
}

// Plans from the header what decodeImageBytes would produce, and pays for a real decode only when
// the header gives no usable size.
ImageSize decodedSize(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        throw AppException(AppErrorCode::imageGone);
    }
    checkImageFileSize(path);
    const QByteArray bytes = readWholeFile(path);
    checkImagePixels(bytes);
    const auto header = readImageHeader(bytes);
    if (!header || header->width < 1 || header->height < 1) {
        const WorkingImage image = decodeImageBytes(bytes);
        return {image.height(), image.width()};
    }
    const int orientation = header->format == u"jpg" ? uprightOrientation(extractExif(bytes)) : 1;
    return workingSize(QSize(header->width, header->height), orientation);
}

// ---------------------------------------------------------------- encoding

QString normalizeImageFormat(const QString& format)
{
    // Lower-cases, drops the first dot and merges the spellings, so ".JPEG" becomes "jpg" and
    // "TIF" becomes "tiff". The encoder choice and checkEncoded both compare against these keys.
    QString key = format.toLower();
    const qsizetype dot = key.indexOf(u'.');
    if (dot >= 0) {
        key.remove(dot, 1);
    }
    if (key == u"jpeg") {
        return QStringLiteral("jpg");
    }
    if (key == u"tif") {
        return QStringLiteral("tiff");
    }
    return key;
}

QImage flattenOnWhite(const QImage& image)
{
    if (!image.hasAlphaChannel()) {
        return image;
    }
    // Painting over opaque white blends by alpha: black at alpha 128 comes out as a mid grey near
    // 127.
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, image);
    painter.end();
    return out;
}

WorkingImage flattenOnWhite(const WorkingImage& image)
{
    // A picture without alpha comes back as it is, with its EXIF and colour space; one that is
    // flattened loses both.
    if (!image.hasAlpha()) {
        return image;
    }
    WorkingImage out = image.mapFrames([](const QImage& frame) {
        QImage flat = flattenOnWhite(frame);
        flat.setColorSpace(QColorSpace());
        return flat;
    });
    out.exif.clear();
    return out;
}

WorkingImage fitIcon(const WorkingImage& image)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= maxIconSide && h <= maxIconSide) {
        return image;
    }
    // The longer side becomes maxIconSide and the other keeps the proportion, at least 1: a
    // picture twice as wide as high gets half of maxIconSide as its height. Equal sides take the
    // second branch and stay equal.
    int nw;
    int nh;
    if (w < h) {
        nh = maxIconSide;
        nw = std::max(1, int(roundHalfAway(double(w) * maxIconSide / h)));
    } else {
        nw = maxIconSide;
        nh = std::max(1, int(roundHalfAway(double(h) * maxIconSide / w)));
    }
    return image.mapFrames([&](const QImage& frame) { return resizeArea(frame, nw, nh); });
}

QByteArray encodeImage(const WorkingImage& image, const QString& format, int quality)
{
    // Only JPEG and WebP use the quality; the other encoders ignore it.
    const int q = std::clamp(quality, 1, 100);
    const QString key = normalizeImageFormat(format);
    if (key == u"jpg") {
        // JPEG has no alpha channel, so transparency is put on white before encoding.
        return encodeJpeg(flattenOnWhite(image), q);
    }
    if (key == u"png") {
        return encodePng(image, 6);
    }
    if (key == u"webp") {
        return encodeWebp(image, q);
    }
    if (key == u"bmp") {
        return encodeBmp(image);
    }
    if (key == u"gif") {
        return encodeGif(image);
    }
    if (key == u"tiff") {
        return encodeTiff(image);
    }
    if (key == u"tga") {
        return encodeTga(image);
    }
    if (key == u"ico") {
        return encodeIco(fitIcon(image));
    }
    throw AppException(AppErrorCode::saveFormat, key);
}

// Reads the encoded bytes back through the header probe, so that a truncated or mis-sized result
// is caught before it replaces a file. width and height are the sides the finished file must show.
void checkEncoded(const QByteArray& bytes, const QString& key, int width, int height)
{
    if (bytes.isEmpty()) {
        throw AppException(AppErrorCode::imageFormat);
    }
    // For these two only emptiness is checked. An icon may also have been made smaller by fitIcon,
    // so its sides need not match the picture's.
    if (key == u"ico" || key == u"tga") {
        return;
    }
    const auto header = readImageHeader(bytes);
    if (!header || header->width != width || header->height != height) {
        throw AppException(AppErrorCode::imageFormat);
    }
    const qsizetype n = bytes.size();
    if (key == u"jpg") {
        // A complete JPEG ends with the marker FF D9; a cut-off one normally does not.
        if (n <= 4 || byteAt(bytes, n - 2) != 0xFF || byteAt(bytes, n - 1) != 0xD9) {
            throw AppException(AppErrorCode::imageFormat);
        }
    } else if (key == u"png") {
        // A PNG closes with the 12-byte IEND chunk: length (4), type (4) and checksum (4). The
        // type therefore starts 8 bytes before the end.
        if (n <= 12 || bytes[n - 8] != 'I' || bytes[n - 7] != 'E') {
            throw AppException(AppErrorCode::imageFormat);
        }
    }
}

void writeImageFile(const WorkingImage& image, const QString& path, const QString& format, int quality)
{
    const QString key = normalizeImageFormat(format);
    const QByteArray bytes = encodeImage(image, format, quality);
    // The check comes before the write, so a failed encoding leaves a file already at path
    // untouched.
    checkEncoded(bytes, key, image.width(), image.height());
    writeFileAtomicSync(path, bytes);
}

void writeFileAtomicSync(const QString& path, const QByteArray& bytes)
{
    // Empty bytes are refused here too, for callers that skip checkEncoded: compressToTargetJob
    // passes its best result straight in, and that is empty if no encoding succeeded.
    if (bytes.isEmpty()) {
        throw AppException(AppErrorCode::imageFormat);
    }
    // An output goes into a folder that is there already; none is made on the way.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, path, QStringLiteral("No such folder"));
    }
    QString error;
    if (!replaceFileAtomically(path, bytes, &error, 0666)) {
        // errno must still be the one left by the failed replacement, so no other call may come
        // between the two.
        const auto kind = errno == EACCES || errno == EPERM ? FileSystemErrorKind::accessDenied
            : errno == ENOENT                               ? FileSystemErrorKind::pathNotFound
                                                            : FileSystemErrorKind::general;
        throw FileSystemError(kind, path, error);
    }
}

// ---------------------------------------------------------------- rasters

WorkingImage capLongSide(const WorkingImage& image, int maxSide)
{
    // Never enlarges: a limit at or above the longer side returns the picture unchanged. Otherwise
    // both sides scale alike, so 3000 x 2000 at 1500 becomes 1500 x 1000.
    const int longSide = std::max(image.width(), image.height());
    if (maxSide >= longSide) {
        return image;
    }
    return image.mapFrames([&](const QImage& frame) { return capLongSide(frame, maxSide); });
}

QImage capLongSide(const QImage& image, int maxSide)
{
    const int longSide = std::max(image.width(), image.height());
    if (maxSide >= longSide) {
        return image;
    }
    const double s = double(maxSide) / longSide;
    const int w = std::max(1, int(roundHalfAway(image.width() * s)));
    const int h = std::max(1, int(roundHalfAway(image.height() * s)));
    return resizeArea(image, w, h);
}

WorkingImage withoutMetadata(const WorkingImage& image)
{
    // A fresh raster carries neither text entries nor a colour space.
    auto bare = [](const QImage& frame) {
        QImage out(frame.size(), frame.format());
        for (int y = 0; y < frame.height(); ++y) {
            // Rows are copied one by one, because the two images may pad their lines differently;
            // the smaller line length keeps the copy inside both.
            std::memcpy(out.scanLine(y), frame.constScanLine(y), size_t(std::min(frame.bytesPerLine(), out.bytesPerLine())));
        }
        return out;
    };
    WorkingImage out = image.mapFrames(bare);
    out.exif.clear();
    return out;
}

// Returns false without writing anything when the input is already upright and small enough, so
// the caller must go on using the input; true means the output exists.
bool capImageFileJob(const CapImageFileMessage& message)
{
    bool mustTurn = false;
    if (QFileInfo::exists(message.input)) {
        QFile file(message.input);
        if (file.open(QIODevice::ReadOnly)) {
            // A JPEG that needs turning is always rewritten, even below the limit, so that the
            // output's pixels stand upright. An input that is missing or cannot be opened leaves
            // mustTurn false, and readImageSize then throws the error.
            mustTurn = jpegExifOrientation(file.readAll()) != 1;
        }
    }
    if (!mustTurn) {
        const ImageSize size = readImageSize(message.input);
        if (message.maxLongSide >= std::max(size.width, size.height)) {
            return false;
        }
    }
    const WorkingImage image = capLongSide(decodeImageFile(message.input), message.maxLongSide);
    writeImageFile(image, message.output, QStringLiteral("jpg"), 92);
    return true;
}

} // namespace orvel
