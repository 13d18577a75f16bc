#pragma once
// TextRecognizer: one Tesseract instance loaded with the Latin-script model.
// An instance is not thread-safe: it is used by one thread at a time (the
// pool hands each worker its own). Every call blocks; run it on a worker.
// Tesseract itself lives in the vision library, which the first recogniser
// loads (services/vision/vision_library.h).
#include "services/ocr/ocr_line.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

namespace orvel {

class TextRecognitionEngine;

// How the lines of a picture are found: blocks and columns as on a page, or
// one block whose rows are read whole, as on a till receipt or a card,
// where a price far to the right of its item belongs to the item's row (read
// as blocks, such a right-hand column loses its first characters; read as
// one column, a receipt's printed rules split it off).
enum class TextLayout { blocks, rows };

// Whether a reading of lines also asks the script detection what script the
// text is in (a sixth of a page's work, on a page of its own): the lines of
// a text layer need no answer, only a reader that tells the user does.
enum class ScriptDetection { ask, skip };

class TextRecognizer {
public:
    // The resolution a picture of unknown resolution is read at: a scan's.
    static constexpr int assumedDpi = 300;

    // Loads the model from dataFolder; TextRecognitionUnavailable when it
    // or the vision library cannot.
    explicit TextRecognizer(const QString& dataFolder);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The text lines of image in reading order, block by block; lines whose
    // text is blank are left out. cancelled, when given, stops the work early
    // (the lines found so far are returned; the caller checks the flag).
    // dpi is the picture's resolution, where known (a rendered page). With
    // ScriptDetection::skip the lines carry their words' evidence only.
    QList<OcrLine> readLines(const QImage& image, const std::atomic_bool* cancelled = nullptr,
                             TextLayout layout = TextLayout::blocks, int dpi = assumedDpi,
                             ScriptDetection detection = ScriptDetection::ask);
    // The whole text of image, lines and paragraphs as the recogniser laid
    // them out. Lines and text carry what their words showed of their script
    // (ScriptEvidence): the script detection's sure answer where its data is
    // installed (unless detection skips it), and the words' confidence and
    // letter case.
    OcrText readText(const QImage& image, const std::atomic_bool* cancelled = nullptr, int dpi = assumedDpi,
                     ScriptDetection detection = ScriptDetection::ask);

    // The picture in a file or in encoded bytes, upright (EXIF orientation
    // applied), as 8-bit grey; refuses pictures above 40,000,000 pixels by
    // header. A null image when it cannot be read.
    static QImage loadFile(const QString& path);
    static QImage loadBytes(const QByteArray& bytes);
    // The picture of bare RGB rows (width * 3 bytes each, as the engine
    // renders a page), as 8-bit grey; null when the rows do not fill width x
    // height or exceed the same limit.
    static QImage loadRows(const QByteArray& rows, int width, int height);

private:
    std::unique_ptr<TextRecognitionEngine> _engine;
};

} // namespace orvel
