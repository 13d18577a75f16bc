#pragma once
// The recogniser behind TextRecognizer: Tesseract with the Latin-script
// model, built into the vision library (services/vision/vision_library.h) so
// that only a process that recognises maps Tesseract. As TextRecognizer, an
// instance is used by one thread at a time and every call blocks.
#include "services/ocr/ocr_line.h"
#include "services/ocr/text_recognizer.h"

#include <QImage>
#include <QList>
#include <QString>

#include <atomic>

namespace orvel {

class TextRecognitionEngine {
public:
    virtual ~TextRecognitionEngine() = default;

    // The lines and the whole text of image (not null, any format) of dpi
    // dots per inch, as TextRecognizer::readLines and readText promise them,
    // each with what its words showed of their script.
    virtual QList<OcrLine> readLines(const QImage& image, const std::atomic_bool* cancelled, TextLayout layout,
                                     int dpi, ScriptDetection detection) = 0;
    virtual OcrText readText(const QImage& image, const std::atomic_bool* cancelled, int dpi,
                             ScriptDetection detection) = 0;
};

// The vision library's factory, looked up by its C name: a recogniser with
// the model of dataFolder loaded, owned by the caller, or nullptr when the
// model does not load.
extern "C" Q_DECL_EXPORT TextRecognitionEngine* orvel_new_text_recognition_engine(const QString& dataFolder);

} // namespace orvel
