#pragma once
// The bytes of a picture saved in a format Qt writes ("PNG", "JPEG", ...),
// as a file of that kind holds them; quality -1 is Qt's default.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace orvel::testing {

inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture of one colour, encoded in format.
inline QByteArray plainImage(QSize size, QColor colour, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encodedImage(image, format);
}

} // namespace orvel::testing
