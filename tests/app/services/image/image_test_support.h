#pragma once
// Builders of test images: rasters with known colours, EXIF payloads written
// by hand, JPEGs that carry them, and file headers that claim sizes their
// data does not have.
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSize>
#include <QPainter>
#include <QString>

#include <array>
#include <cstdlib>
#include <iterator>

namespace orvel::testing {

// A width x height raster in four solid quadrants: red top-left, green
// top-right, blue bottom-left, white bottom-right.
inline QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
    return image;
}

inline WorkingImage working(const QImage& image, QByteArray exif = {})
{
    WorkingImage w;
    w.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    w.exif = std::move(exif);
    return w;
}

// Channels differ by at most tolerance (JPEG noise).
inline bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// "Exif\0\0" + a TIFF structure with the orientation (when 1..65535) and,
// when gps, one GPS entry.
inline QByteArray exifPayload(int orientation, bool gps = false, bool bigEndian = false)
{
    QByteArray t;
    auto u16 = [&](int v) {
        if (bigEndian) {
            t.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
        } else {
            t.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
    };
    auto u32 = [&](quint32 v) {
        if (bigEndian) {
            u16(int(v >> 16));
            u16(int(v & 0xFFFF));
        } else {
            u16(int(v & 0xFFFF));
            u16(int(v >> 16));
        }
    };
    t.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    const int entries = (orientation > 0 ? 1 : 0) + (gps ? 1 : 0);
    u16(entries);
    const quint32 gpsOffset = 8 + 2 + 12 * entries + 4;
    if (orientation > 0) {
        u16(274);
        u16(3); // SHORT
        u32(1);
        u16(orientation);
        u16(0);
    }
    if (gps) {
        u16(0x8825);
        u16(4); // LONG
        u32(1);
        u32(gpsOffset);
    }
    u32(0);
    if (gps) {
        u16(1);
        u16(0); // GPSVersionID
        u16(1); // BYTE
        u32(4);
        t.append(char(2)).append(char(2)).append(char(0)).append(char(0));
        u32(0);
    }
    return QByteArrayLiteral("Exif\0\0") + t;
}

inline QByteArray jpegWithExif(const QImage& image, QByteArray exif, int quality = 95)
{
    return encodeJpeg(working(image, std::move(exif)), quality);
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::abort();
    }
    file.write(bytes);
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline void appendBigEndian(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char((v >> 16) & 0xFF)).append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
}

// A PNG signature, a valid IHDR claiming width x height, a few bytes of
// image data and an IEND: a header whose data does not hold those pixels.
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    appendBigEndian(ihdr, width);
    appendBigEndian(ihdr, height);
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendBigEndian(png, 13);
    png.append(ihdr);
    appendBigEndian(png, crc32(ihdr));
    // The start of a deflate stream, as a real file's first data chunk.
    const QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9c\x63\x60\x00\x00", 6);
    appendBigEndian(png, quint32(idat.size() - 4));
    png.append(idat);
    appendBigEndian(png, crc32(idat));
    appendBigEndian(png, 0);
    png.append("IEND");
    appendBigEndian(png, crc32("IEND"));
    return png;
}

inline void appendLittleEndian(QByteArray& out, quint32 v, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i) {
        out.append(char((v >> (8 * i)) & 0xFF));
    }
}

// An ICO whose directory records each say side x side (256 for 0) over
// entries, each entry's data as stored.
inline QByteArray icoHolding(const QList<QByteArray>& entries, int side = 1)
{
    QByteArray ico("\0\0\1\0", 4);
    appendLittleEndian(ico, quint32(entries.size()), 2);
    quint32 offset = 6 + 16 * quint32(entries.size());
    QByteArray data;
    for (const QByteArray& entry : entries) {
        ico.append(char(side & 0xFF)).append(char(side & 0xFF)).append(char(0)).append(char(0));
        appendLittleEndian(ico, 1, 2); // planes
        appendLittleEndian(ico, 32, 2); // bits per pixel
        appendLittleEndian(ico, quint32(entry.size()));
        appendLittleEndian(ico, offset + quint32(data.size()));
        data.append(entry);
    }
    return ico + data;
}

// An ICO entry's BITMAPINFOHEADER of width x height pixels (its height field
// counts the mask too), with one 32-bit pixel and its mask row after it.
inline QByteArray bmpEntryClaiming(quint32 width, quint32 height)
{
    QByteArray bmp;
    appendLittleEndian(bmp, 40);
    appendLittleEndian(bmp, width);
    appendLittleEndian(bmp, height * 2);
    appendLittleEndian(bmp, 1, 2);
    appendLittleEndian(bmp, 32, 2);
    bmp.append(QByteArray(24, '\0')); // no compression, sizes and palette left to the reader
    bmp.append(QByteArray("\x20\x40\xc0\xff", 4)).append(QByteArray(4, '\0'));
    return bmp;
}

// A GIF of a width x height screen with frames 1 x 1 frames.
inline QByteArray gifWithFrames(int width, int height, int frames)
{
    QByteArray gif("GIF89a");
    gif.append(char(width & 0xFF)).append(char(width >> 8)).append(char(height & 0xFF)).append(char(height >> 8));
    gif.append(char(0x80)).append(char(0)).append(char(0));
    gif.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));
    for (int i = 0; i < frames; ++i) {
        gif.append(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8)); // 100 ms
        gif.append(QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10));
        gif.append(QByteArray("\x02\x02\x44\x01\x00", 5));
    }
    gif.append(char(0x3B));
    return gif;
}

// A little-endian TIFF with one uncompressed 8-bit grey page per size. Every
// page's strip points at the same 16 zero bytes, so a large page declares far
// more pixels than the file holds.
inline QByteArray tiffWithPages(const QList<QSize>& pages)
{
    QByteArray tiff("II*\0", 4);
    auto u16 = [&tiff](int v) { tiff.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&tiff](quint32 v) {
        for (int shift = 0; shift < 32; shift += 8) {
            tiff.append(char((v >> shift) & 0xFF));
        }
    };
    u32(24); // the first directory, after the strip
    tiff.append(QByteArray(16, '\0'));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QSize size = pages[i];
        const struct {
            int tag;
            int type; // 3 SHORT, 4 LONG
            quint32 value;
        } entries[] = {
            {256, 4, quint32(size.width())}, {257, 4, quint32(size.height())}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {273, 4, 8}, {277, 3, 1}, {278, 4, quint32(size.height())}, {279, 4, 16},
        };
        const int count = int(std::size(entries));
        u16(count);
        for (const auto& e : entries) {
            u16(e.tag);
            u16(e.type);
            u32(1);
            if (e.type == 3) {
                u16(int(e.value));
                u16(0);
            } else {
                u32(e.value);
            }
        }
        const bool last = i + 1 == pages.size();
        u32(last ? 0 : quint32(tiff.size() + 4));
    }
    return tiff;
}

// An animated WebP whose canvas is width x height, holding one 1 x 1 frame.
inline QByteArray webpWithCanvas(int width, int height)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    const QByteArray still = encodeWebpLossless(working(pixel));
    auto chunk = [](const char* tag, const QByteArray& data) {
        QByteArray out(tag, 4);
        const quint32 n = quint32(data.size());
        out.append(char(n & 0xFF)).append(char((n >> 8) & 0xFF)).append(char((n >> 16) & 0xFF)).append(char(n >> 24));
        out.append(data);
        if (n & 1) {
            out.append('\0');
        }
        return out;
    };
    auto u24 = [](int v) {
        return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF);
    };
    const QByteArray canvas = QByteArray("\x02\0\0\0", 4) + u24(width - 1) + u24(height - 1);
    const QByteArray frame = u24(0) + u24(0) + u24(0) + u24(0) + u24(100) + QByteArray(1, '\0') + still.mid(12);
    const QByteArray body = QByteArray("WEBP") + chunk("VP8X", canvas) + chunk("ANIM", QByteArray(6, '\0'))
        + chunk("ANMF", frame);
    QByteArray riff("RIFF");
    const quint32 n = quint32(body.size());
    riff.append(char(n & 0xFF)).append(char((n >> 8) & 0xFF)).append(char((n >> 16) & 0xFF)).append(char(n >> 24));
    return riff + body;
}

} // namespace orvel::testing
