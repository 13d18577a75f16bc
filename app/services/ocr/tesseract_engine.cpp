// Part of the vision library (app/CMakeLists.txt), not of the services
// library: the one place that calls Tesseract.
#include "core/text_recognition_data.h"
#include "services/ocr/text_recognition_engine.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace orvel {

namespace {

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

std::unique_ptr<char[]> ownedOcrText(char* text)
{
    return std::unique_ptr<char[]>(text);
}

class TesseractEngine final : public TextRecognitionEngine {
public:
    ~TesseractEngine() override
    {
        _api.End();
        // Tesseract keeps the model's word list (most of the Latin model,
        // about 90 MiB) for the whole process after its last user ends;
        // this drops what no recogniser uses any more.
        tesseract::TessBaseAPI::ClearPersistentCache();
    }

    // False when the model of dataFolder does not load.
    bool init(const QString& dataFolder)
    {
        singleThreadedRecognizers();
        const QByteArray folder = dataFolder.toLocal8Bit();
        return _api.Init(folder.constData(), textRecognitionLanguage, tesseract::OEM_LSTM_ONLY) == 0;
    }

    QList<OcrLine> readLines(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout,
                             int dpi) override;
    QString readText(const QImage& image, const std::atomic_bool* cancelled, int dpi) override;

private:
    bool recognize(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout, int dpi);

    tesseract::TessBaseAPI _api;
};

bool TesseractEngine::recognize(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout, int dpi)
{
    singleThreadedRecognizers();
    const QImage grey =
        image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // Rows as one block: as one column, the rules a till prints between a
    // receipt's parts split its prices off into a column of their own.
    _api.SetPageSegMode(layout == TextLayout::rows ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    _api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    _api.SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    if (cancelled) {
        monitor.cancel_this = const_cast<std::atomic_bool*>(cancelled);
        monitor.cancel = [](void* flag, int) { return static_cast<std::atomic_bool*>(flag)->load(); };
    }
    return _api.Recognize(&monitor) == 0;
}

QList<OcrLine> TesseractEngine::readLines(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout,
                                          int dpi)
{
    QList<OcrLine> lines;
    if (!recognize(image, cancelled, layout, dpi)) {
        _api.Clear();
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(_api.GetIterator());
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
    _api.Clear();
    return lines;
}

QString TesseractEngine::readText(const QImage& image, const std::atomic_bool* cancelled, int dpi)
{
    QString text;
    if (recognize(image, cancelled, TextLayout::blocks, dpi)) {
        if (const auto utf8 = ownedOcrText(_api.GetUTF8Text())) {
            text = QString::fromUtf8(utf8.get());
        }
    }
    _api.Clear();
    return text;
}

} // namespace

extern "C" TextRecognitionEngine* orvel_new_text_recognition_engine(const QString& dataFolder)
{
    auto engine = std::make_unique<TesseractEngine>();
    return engine->init(dataFolder) ? engine.release() : nullptr;
}

} // namespace orvel
