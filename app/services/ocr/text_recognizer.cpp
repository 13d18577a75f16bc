#include "services/ocr/text_recognizer.h"

#include "core/app_exception.h"
#include "core/text_recognition_data.h"
#include "services/image/picture_reader.h"
#include "services/ocr/text_recognition_engine.h"
#include "services/ocr/text_recognition_unavailable.h"
#include "services/vision/vision_library.h"

#include <mutex>

namespace orvel {

namespace {

constexpr qint64 maxRecognizedPixels = 40'000'000;

// The whole picture, upright and grey; null where the picture entry refuses
// it (its pixel budget is the recognition's own) or the raster is larger.
QImage forOcr(const QImage& image)
{
    if (image.isNull() || qint64(image.width()) * image.height() > maxRecognizedPixels) {
        return {};
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TextRecognizer::TextRecognizer(const QString& dataFolder)
{
    if (!hasTextRecognitionData(dataFolder)) {
        throw TextRecognitionUnavailable();
    }
    const auto create =
        visionFunction<decltype(orvel_new_text_recognition_engine)>("orvel_new_text_recognition_engine");
    if (create) {
        // One model loads at a time: a load holds three copies of the model
        // file at once (about 270 MiB for the Latin one), so the workers of a
        // pool starting together would otherwise stack them.
        static std::mutex loading;
        const std::lock_guard lock(loading);
        _engine.reset(create(dataFolder));
    }
    if (!_engine) {
        throw TextRecognitionUnavailable();
    }
}

TextRecognizer::~TextRecognizer() = default;

QList<OcrLine> TextRecognizer::readLines(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout,
                                         int dpi, ScriptDetection detection)
{
    return image.isNull() ? QList<OcrLine>{} : _engine->readLines(image, cancelled, layout, dpi, detection);
}

OcrText TextRecognizer::readText(const QImage& image, const std::atomic_bool* cancelled, int dpi,
                                 ScriptDetection detection)
{
    return image.isNull() ? OcrText{} : _engine->readText(image, cancelled, dpi, detection);
}

QImage TextRecognizer::loadFile(const QString& path)
{
    return forOcr(readPicture(path));
}

QImage TextRecognizer::loadRows(const QByteArray& rows, int width, int height)
{
    if (width <= 0 || height <= 0 || qint64(width) * height > maxRecognizedPixels
        || rows.size() < qint64(width) * 3 * height) {
        return {};
    }
    const QImage image(reinterpret_cast<const uchar*>(rows.constData()), width, height, qsizetype(width) * 3,
                       QImage::Format_RGB888);
    return image.convertToFormat(QImage::Format_Grayscale8);
}

QImage TextRecognizer::loadBytes(const QByteArray& bytes)
{
    try {
        return forOcr(decodePicture(bytes));
    } catch (const AppException&) {
        return {};
    }
}

} // namespace orvel
