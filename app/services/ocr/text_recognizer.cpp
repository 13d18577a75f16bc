#include "services/ocr/text_recognizer.h"

#include "core/app_exception.h"
#include "core/text_recognition_data.h"
#include "services/image/image_ops.h"
#include "services/ocr/text_recognition_unavailable.h"

#include <QBuffer>
#include <QImageReader>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace orvel {

namespace {

constexpr qint64 maxRecognizedPixels = 40'000'000;

// Tesseract splits each line over OpenMP threads of its own. The service runs
// one recogniser per worker thread instead; nested teams on top of that only
// oversubscribe the cores (and spin). The limit is an ICV of each thread, so
// every thread that recognises sets it once.
void singleThreadedRecognizers()
{
    thread_local bool done = false;
    if (!done) {
        omp_set_max_active_levels(0);
        done = true;
    }
}

QImage readUprightForOcr(QImageReader& reader)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxRecognizedPixels) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > maxRecognizedPixels) {
        return {};
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

std::unique_ptr<char[]> ownedOcrText(char* text)
{
    return std::unique_ptr<char[]>(text);
}

} // namespace

TextRecognizer::TextRecognizer(const QString& dataFolder)
{
    singleThreadedRecognizers();
    if (!hasTextRecognitionData(dataFolder)) {
        throw TextRecognitionUnavailable();
    }
    _api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray folder = dataFolder.toLocal8Bit();
    if (_api->Init(folder.constData(), textRecognitionLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        _api.reset();
        throw TextRecognitionUnavailable();
    }
}

TextRecognizer::~TextRecognizer()
{
    if (_api) {
        _api->End();
    }
}

bool TextRecognizer::recognize(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout)
{
    if (image.isNull()) {
        return false;
    }
    singleThreadedRecognizers();
    const QImage grey = image.format() == QImage::Format_Grayscale8 ? image
                                                                     : image.convertToFormat(QImage::Format_Grayscale8);
    // Rows as one block: as one column, the rules a till prints between a
    // receipt's parts split its prices off into a column of their own.
    _api->SetPageSegMode(layout == TextLayout::rows ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    _api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    _api->SetSourceResolution(300);
    tesseract::ETEXT_DESC monitor;
    if (cancelled) {
        monitor.cancel_this = const_cast<std::atomic_bool*>(cancelled);
        monitor.cancel = [](void* flag, int) { return static_cast<std::atomic_bool*>(flag)->load(); };
    }
    return _api->Recognize(&monitor) == 0;
}

QList<OcrLine> TextRecognizer::readLines(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout)
{
    QList<OcrLine> lines;
    if (!recognize(image, cancelled, layout)) {
        _api->Clear();
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(_api->GetIterator());
    if (it) {
        do {
            const auto text = ownedOcrText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) {
                continue;
            }
            QString line = QString::fromUtf8(text.get());
            // The recogniser ends every line with its own line break.
            while (line.endsWith(QLatin1Char('\n'))) {
                line.chop(1);
            }
            if (line.trimmed().isEmpty()) {
                continue;
            }
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
                continue;
            }
            lines.append(OcrLine{line, double(left), double(top), double(right - left), double(bottom - top)});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    _api->Clear();
    return lines;
}

QString TextRecognizer::readText(const QImage& image, const std::atomic_bool* cancelled)
{
    QString text;
    if (recognize(image, cancelled, TextLayout::blocks)) {
        if (const auto utf8 = ownedOcrText(_api->GetUTF8Text())) {
            text = QString::fromUtf8(utf8.get());
        }
    }
    _api->Clear();
    return text;
}

QImage TextRecognizer::loadFile(const QString& path)
{
    QImageReader reader(path);
    if (!readerFitsPixelBudget(reader, path)) {
        return {};
    }
    return readUprightForOcr(reader);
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
        checkImagePixels(bytes);
    } catch (const AppException&) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readUprightForOcr(reader);
}

} // namespace orvel
