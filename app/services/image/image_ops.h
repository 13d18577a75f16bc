#pragma once
// The image layer and the image jobs of the engine.
//
// Everything here is a synchronous plain function over plain values, meant
// to run inside a background worker started by ImageService; blocking file
// input and output is the rule. Nothing touches the screen or a service, and
// nothing keeps state, so the functions are safe to run in several workers
// at once. Failures are AppExceptions (imageGone, imageFormat,
// imageUnreadable, imageTooManyPixels, saveFormat, needTwoImages) or
// FileSystemErrors of the platform's file operations.
//
// Limits: files above 104,857,600 bytes, images of more than 40,000,000
// pixels over all frames (by header, an ICO by each entry's own header, and
// again by each frame's own declared size before it is decoded), JPEGs whose
// coefficients libjpeg would hold whole above maxJpegCoefficientBytes and
// images of more than 1,000 frames are refused
// before decoding; a decoded frame above 24,000,000 pixels is scaled down;
// every decoded image stands upright (its EXIF orientation applied and
// removed). Decoding stops between frames when the job that runs it is
// cancelled (WorkerCancelScope).
#include "services/image/working_image.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orvel {

inline constexpr qint64 maxImageFileBytes = 104'857'600;
inline constexpr qint64 maxDecodedPixels = 40'000'000;
inline constexpr qint64 maxWorkingPixels = 24'000'000;
// libjpeg's coefficients of a picture it holds whole (a progressive JPEG):
// as many as a picture at the pixel budget has in three full-resolution
// components, 64 of 2 bytes for every 64 pixels of each.
inline constexpr qint64 maxJpegCoefficientBytes = maxDecodedPixels * 3 * 2;
inline constexpr int maxImageFrames = 1'000;
inline constexpr int maxIconSide = 256;
inline constexpr int defaultImageQuality = 88;

// The eight written formats, in the order pickers list them: key, label.
inline const QList<std::pair<QString, QString>>& imageOutputFormats()
{
    static const QList<std::pair<QString, QString>> formats{
        {QStringLiteral("jpg"), QStringLiteral("JPEG")}, {QStringLiteral("png"), QStringLiteral("PNG")},
        {QStringLiteral("webp"), QStringLiteral("WebP")}, {QStringLiteral("bmp"), QStringLiteral("BMP")},
        {QStringLiteral("gif"), QStringLiteral("GIF")},   {QStringLiteral("tiff"), QStringLiteral("TIFF")},
        {QStringLiteral("tga"), QStringLiteral("TGA")},   {QStringLiteral("ico"), QStringLiteral("ICO")},
    };
    return formats;
}
bool isImageOutputFormat(const QString& key);

struct ImageSize {
    int height = 0;
    int width = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

struct ImageInfo {
    bool hasExif = false;
    bool hasGps = false;
    int height = 0;
    int width = 0;
};

// ---- decoding, probes, limits ----
WorkingImage decodeImageFile(const QString& path);
WorkingImage decodeImageBytes(const QByteArray& bytes);
// decodeImageBytes, then narrowed with resizeBicubic to maxWidth where it is
// wider (the height in proportion, rounded); maxWidth 0 narrows nothing. The
// size is the full decode's, planned from the header, but a JPEG is decoded
// at jpegDecodeReduction for it, so the full raster is never held.
WorkingImage decodeImageBytesAtMostWide(const QByteArray& bytes, int maxWidth);
// The largest reduction (8, 4 or 2) that divides both stored sides of a JPEG
// and leaves it, upright under its EXIF orientation, at least target large;
// 1 when none does.
int jpegDecodeReduction(QSize stored, int orientation, ImageSize target);
// Refuses with imageTooManyPixels bytes whose header (readImageHeader) claims
// more than maxImageFrames frames or maxDecodedPixels pixels over all of
// them, or a JPEG whose whole coefficient buffer (jpegCoefficientBytes) would
// pass maxJpegCoefficientBytes. A header it cannot read passes: the decode
// after it decides.
void checkImagePixels(const QByteArray& bytes);
void checkImageFileSize(const QString& path);
int jpegExifOrientation(const QByteArray& bytes);
ImageSize readImageSize(const QString& path);
ImageInfo readImageInfo(const QString& path);
ImageSize decodedSize(const QString& path);

// ---- encoding and writing ----
QString normalizeImageFormat(const QString& format);
QByteArray encodeImage(const WorkingImage& image, const QString& format, int quality = defaultImageQuality);
void checkEncoded(const QByteArray& bytes, const QString& key, int width, int height);
void writeImageFile(const WorkingImage& image, const QString& path, const QString& format,
                    int quality = defaultImageQuality);
// Writes bytes over path through a staging file of its own
// (replaceFileAtomically, a new file of the user's): whatever stood at path,
// a link included, is replaced by a regular file and never written through.
// Empty bytes are an imageFormat error; a missing folder is not made.
void writeFileAtomicSync(const QString& path, const QByteArray& bytes);

// ---- raster helpers ----
WorkingImage flattenOnWhite(const WorkingImage& image);
QImage flattenOnWhite(const QImage& image);
WorkingImage fitIcon(const WorkingImage& image);
WorkingImage capLongSide(const WorkingImage& image, int maxSide);
QImage capLongSide(const QImage& image, int maxSide);
WorkingImage withoutMetadata(const WorkingImage& image);
// Applies an EXIF orientation value (1 to 8) to the pixels.
QImage orientedImage(const QImage& image, int orientation);
QImage rotatedQuarterTurns(const QImage& image, int quarterTurns);

// Resampling: area averaging (each target pixel the mean of the source pixels
// it covers), bilinear and bicubic (Keys, a = -0.5, widened when shrinking so
// that it averages rather than skips).
QImage resizeArea(const QImage& image, int width, int height);
QImage resizeBilinear(const QImage& image, int width, int height);
QImage resizeBicubic(const QImage& image, int width, int height);
// The longer side becomes side, the other follows in proportion (rounded).
QImage resizeLongSideBicubic(const QImage& image, int side);
// The size resizeTo gives a picture of iw x ih (sides below 1 count as none).
ImageSize resizedSize(int iw, int ih, std::optional<int> width, std::optional<int> height, bool keepAspect);
WorkingImage resizeTo(const WorkingImage& image, std::optional<int> width, std::optional<int> height,
                      bool keepAspect);

// ---- jobs ----
struct CapImageFileMessage {
    QString input;
    int maxLongSide = 0;
    QString output;
};
bool capImageFileJob(const CapImageFileMessage& message);

struct ConvertImageMessage {
    QString format;
    QString input;
    QString output;
    int quality = defaultImageQuality;
};
void convertImageJob(const ConvertImageMessage& message);

struct EditImageMessage {
    double brightness = 1.0;
    double contrast = 1.0;
    bool flipHorizontal = false;
    QString format;
    std::optional<int> height;
    QString input;
    bool keepAspect = true;
    QString output;
    int quality = defaultImageQuality;
    int quarterTurns = 0;
    double saturation = 1.0;
    std::optional<int> width;
};
void editImageJob(const EditImageMessage& message);
// The colour step of editImageJob on every frame; neutral factors copy.
WorkingImage adjustColours(const WorkingImage& image, double brightness, double contrast, double saturation);

// A copy without metadata: JPEG, PNG and WebP keep their encoded picture
// (withoutMetadataLossless); other formats, and a JPEG that cannot be turned
// upright in its blocks, are encoded afresh at quality 94.
struct StripMetadataMessage {
    QString format;
    QString input;
    QString output;
};
void stripMetadataJob(const StripMetadataMessage& message);

struct PreparePortraitMessage {
    QString input;
    int maxSide = 0;
    QString output;
};
ImageSize preparePortraitJob(const PreparePortraitMessage& message);

struct RotatePngMessage {
    int degrees = 0;
    QString input;
    QString output;
};
void rotatePngJob(const RotatePngMessage& message);

bool imageHasTransparency(const QString& path);

struct CompressToTargetMessage {
    bool allowBelowFloor = false;
    QString input;
    QString output;
    bool png = false;
    qint64 targetBytes = 0;
};
struct CompressToTargetAnswer {
    qint64 bytes = 0;
    bool reached = false;
    bool stoppedAtFloor = false;
};
CompressToTargetAnswer compressToTargetJob(const CompressToTargetMessage& message);

struct StitchImagesMessage {
    int gap = 0;
    QStringList inputs;
    QString output;
    bool vertical = true;
};
void stitchImagesJob(const StitchImagesMessage& message);

struct BatchImagesMessage {
    QString format;
    QStringList inputs;
    std::optional<int> maxWidth;
    QStringList outputs;
    int quality = defaultImageQuality;
    bool stripMetadata = false;
};
void batchImagesJob(const BatchImagesMessage& message);

// Rounds half away from zero, as all image arithmetic does.
inline long long roundHalfAway(double v)
{
    return v < 0 ? -static_cast<long long>(-v + 0.5) : static_cast<long long>(v + 0.5);
}

} // namespace orvel
