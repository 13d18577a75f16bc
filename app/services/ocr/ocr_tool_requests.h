#pragma once
// The requests of the recognition tools that read for the user (Extract text,
// Make searchable, Handwriting to text): plain values built once when a run
// is submitted from what the screen shows, handed to the tool's runner
// (ocr_tool_runners.h), which knows no window. Each request is the home of
// its tool's rules: whether its readings ask the script detection, and what
// counts as no text found. The recogniser has one model (the Latin-script
// one, textRecognitionLanguage), so no request names a language; a machine
// without it fails every run with TextRecognitionUnavailable. The outputs are
// named by the services after the input: "<name>-searchable.pdf".
#include "services/ocr/ocr_service.h"
#include "services/ocr/text_recognizer.h"
#include "services/pdf/single_pdf_requests.h"

#include <QString>
#include <QStringList>

namespace orvel {

// The text of one PDF (its first OcrService::maxRecognizedPages pages) or of
// one image.
struct ExtractTextRequest {
    QString input;
    InputPasswords passwords;
    // The screen says when the text looks like a script the model does not
    // read, so its readings ask.
    ScriptDetection detection = ScriptDetection::ask;

    // Pages are reported for a PDF only: an image is one step.
    bool reportsPages() const;
    // No page read gave any text (OcrResult::isEmpty).
    static bool foundNoText(const OcrResult& result) { return result.isEmpty(); }
    // The PDF has more pages than were read.
    static bool truncated(const OcrResult& result) { return result.pages.size() < result.pageCount; }
};

// One PDF, or photos (not both), as a new PDF with the recognised lines as
// invisible text over each page.
struct SearchablePdfRequest {
    QStringList inputs;
    InputPasswords passwords;
    // A text layer has no use for the text's script: the detection, about a
    // sixth of a page's reading, is skipped.
    ScriptDetection detection = ScriptDetection::skip;

    // A searchable PDF without a recognised character found no text (the
    // file is written all the same).
    static bool foundNoText(const SearchableResult& result) { return result.characters == 0; }
};

// One photo of handwriting read into one text.
struct HandwritingRequest {
    QString photo;
    // The screen tells nothing of the text's script, so its reading skips
    // the detection.
    ScriptDetection detection = ScriptDetection::skip;
};

// What a handwriting reading gave: the text (trimmed) and whether it found any.
struct HandwritingResult {
    QString text;
    bool found = false;
};

} // namespace orvel
