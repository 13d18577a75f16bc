#pragma once
// Raster work behind scanned pages: the page filters of ScanFilter, the job
// that renders one edited page, the job that lays pages out N-up on A4, and
// the white share of a rendered page. Pure computation on decoded images,
// run in background workers; no state.
#include "services/image/image_ops.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvel {

enum class ScanFilter { original, document, grayscale, blackWhite };
QString toString(ScanFilter filter);
std::optional<ScanFilter> scanFilterFromString(const QString& name);

struct ScanEditMessage {
    double brightness = 0.0;
    double contrast = 0.0;
    ScanFilter filter = ScanFilter::original;
    QString input;
    QString output;
    int quarterTurns = 0;
};
void scanEditJob(const ScanEditMessage& message);

struct ComposeNupPageMessage {
    QStringList inputs;
    QString output;
    int perPage = 1;
    int quality = 90;
};
void composeNupPageJob(const ComposeNupPageMessage& message);

inline constexpr int nupPageWidth = 1654;  // A4 at 200 dpi
inline constexpr int nupPageHeight = 2339;
inline constexpr int nupGap = 83;

double whiteRatio(const QByteArray& bytes);

QImage adjustBrightnessContrast(const QImage& image, double brightness, double contrast);
QImage adaptiveBlackWhite(const QImage& image);
int bradleyWindow(int width);
std::vector<quint8> lumaPlane(const QImage& image);
QImage documentFilter(const QImage& image);
QImage flattenIllumination(const QImage& image);
QImage& stretchLevels(QImage& image);
std::vector<quint8> maxFilter(const std::vector<quint8>& plane, int width, int height, int radius);
QImage grayscale(const QImage& image);
// HSV saturation scaled by factor, each channel clamped.
QImage adjustSaturation(const QImage& image, double factor);
QImage gaussianBlur(const QImage& image, int radius);

} // namespace orvel
