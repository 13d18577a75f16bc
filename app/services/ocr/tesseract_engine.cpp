// Part of the vision library (app/CMakeLists.txt), not of the services
// library: the one place that calls Tesseract.
#include "core/text_recognition_data.h"
#include "services/ocr/text_recognition_engine.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QFileInfo>

#include <memory>
#include <optional>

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
        _osd.End();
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
        if (_api.Init(folder.constData(), textRecognitionLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
            return false;
        }
        // The script detection is optional: without its data the words alone tell.
        if (QFileInfo(dataFolder + QStringLiteral("/osd.traineddata")).size() > 0) {
            _hasOsd = _osd.Init(folder.constData(), "osd", tesseract::OEM_TESSERACT_ONLY) == 0;
            if (_hasOsd) {
                _osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
            }
        }
        return true;
    }

    QList<OcrLine> readLines(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout, int dpi,
                             ScriptDetection detection) override;
    OcrText readText(const QImage& image, const std::atomic_bool* cancelled, int dpi,
                     ScriptDetection detection) override;

private:
    bool recognize(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout, int dpi);
    // The script the detection is sure the picture's text is in, or empty;
    // read is the length of the text recognised in it.
    QString detectedScript(const QImage& grey, qsizetype read);

    tesseract::TessBaseAPI _api;
    tesseract::TessBaseAPI _osd;
    bool _hasOsd = false;
    QImage _grey; // the picture last recognised, for the script detection
};

// Below this the detection guesses (a few lines of either script have come
// out as the other at under 1); a page of text scores in the tens.
constexpr float sureScriptConfidence = 2.0f;
constexpr qsizetype minDetectedText = 24;

QString TesseractEngine::detectedScript(const QImage& grey, qsizetype read)
{
    // On a few words the detection is never sure (and says so on the console).
    if (!_hasOsd || read < minDetectedText) {
        return {};
    }
    // The detection reads the resolution off the picture itself, not off
    // SetSourceResolution: a bare picture counts as 70 dpi.
    Pix* pix = pixCreate(grey.width(), grey.height(), 8);
    if (!pix) {
        return {};
    }
    pixSetResolution(pix, 300, 300);
    l_uint32* data = pixGetData(pix);
    const int wordsPerLine = pixGetWpl(pix);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        l_uint32* line = data + qsizetype(y) * wordsPerLine;
        for (int x = 0; x < grey.width(); ++x) {
            SET_DATA_BYTE(line, x, row[x]);
        }
    }
    _osd.SetImage(pix);
    int degrees = 0;
    float orientationConfidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    const bool found = _osd.DetectOrientationScript(&degrees, &orientationConfidence, &script, &scriptConfidence);
    _osd.Clear();
    pixDestroy(&pix);
    if (!found || !script || scriptConfidence < sureScriptConfidence) {
        return {};
    }
    return QString::fromUtf8(script);
}

// The word the iterator stands at, into evidence.
void addWords(tesseract::ResultIterator& it, ScriptEvidence& evidence)
{
    const auto text = ownedOcrText(it.GetUTF8Text(tesseract::RIL_WORD));
    if (text) {
        evidence.addWord(QString::fromUtf8(text.get()), it.Confidence(tesseract::RIL_WORD), it.WordIsFromDictionary());
    }
}

bool TesseractEngine::recognize(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout, int dpi)
{
    singleThreadedRecognizers();
    const QImage grey =
        image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // Rows as one block: as one column, the rules a till prints between a
    // receipt's parts split its prices off into a column of their own.
    _api.SetPageSegMode(layout == TextLayout::rows ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    _grey = grey;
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
                                          int dpi, ScriptDetection detection)
{
    QList<OcrLine> lines;
    if (!recognize(image, cancelled, layout, dpi)) {
        _api.Clear();
        _grey = QImage();
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(_api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        // Word by word: a line is taken at its first word, and its words
        // counted until the next line begins.
        std::optional<OcrLine> current;
        const auto flush = [&] {
            if (current) {
                lines.append(std::move(*current));
                current.reset();
            }
        };
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                flush();
                const auto text = ownedOcrText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (text && it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
                    QString line = QString::fromUtf8(text.get());
                    // The recogniser ends every line with its own line break.
                    while (line.endsWith(QLatin1Char('\n'))) {
                        line.chop(1);
                    }
                    if (!line.trimmed().isEmpty()) {
                        current = OcrLine{line, double(left), double(top), double(right - left), double(bottom - top)};
                    }
                }
            }
            if (current) {
                addWords(*it, current->script);
            }
        } while (it->Next(tesseract::RIL_WORD));
        flush();
    }
    if (detection == ScriptDetection::ask) {
        qsizetype letters = 0;
        for (const OcrLine& line : lines) {
            letters += line.text.size();
        }
        const QString script = detectedScript(_grey, letters);
        for (OcrLine& line : lines) {
            line.script.detectedScript = script;
        }
    }
    _api.Clear();
    _grey = QImage();
    return lines;
}

OcrText TesseractEngine::readText(const QImage& image, const std::atomic_bool* cancelled, int dpi,
                                  ScriptDetection detection)
{
    OcrText read;
    if (recognize(image, cancelled, TextLayout::blocks, dpi)) {
        if (const auto utf8 = ownedOcrText(_api.GetUTF8Text())) {
            read.text = QString::fromUtf8(utf8.get());
        }
        std::unique_ptr<tesseract::ResultIterator> it(_api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            do {
                addWords(*it, read.script);
            } while (it->Next(tesseract::RIL_WORD));
        }
        if (detection == ScriptDetection::ask) {
            read.script.detectedScript = detectedScript(_grey, read.text.size());
        }
    }
    _api.Clear();
    _grey = QImage();
    return read;
}

} // namespace

extern "C" TextRecognitionEngine* orvel_new_text_recognition_engine(const QString& dataFolder)
{
    auto engine = std::make_unique<TesseractEngine>();
    return engine->init(dataFolder) ? engine.release() : nullptr;
}

} // namespace orvel
