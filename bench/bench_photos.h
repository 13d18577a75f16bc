#pragma once
// Camera-like JPEGs for the image benchmarks: smooth colour fields with
// sensor noise, so that their sizes and decoding times are a phone photo's.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>

namespace orvel::bench {

inline QByteArray photoJpeg(int width, int height, int seed, int quality = 88)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24u)) - 12;
            line[3 * x] = uchar(std::clamp((x * 255 / width + seed * 40) % 256 + noise, 0, 255));
            line[3 * x + 1] = uchar(std::clamp((y * 255 / height) + noise, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(((x + y) / 30 * 17 + seed * 90) % 256 + noise, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

} // namespace orvel::bench
