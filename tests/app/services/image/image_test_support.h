#pragma once
// Builders of test images: rasters with known colours, EXIF payloads written
// by hand, JPEGs that carry them, and file headers that claim sizes their
// data does not have.
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <array>
#include <cstdlib>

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

} // namespace orvel::testing
