#pragma once
// The requests of the scan tools (the business card and receipt readers, the
// saves of what the recognition screens read, the scan import): plain values
// built once when a run is submitted from what the screen shows, handed to
// the tool's runner (scan_tool_runners.h), which knows no window. Each request
// is the home of its tool's rules: whether its reading asks the script
// detection, what counts as no text found, and what a card needs to be saved.
// The card and receipt parsers run in the runners, on the main thread, once
// the recogniser gave its lines.
#include "services/ocr/ocr_line.h"
#include "services/ocr/text_recognizer.h"
#include "services/scan/business_card.h"
#include "services/scan/receipt.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

// What a reading of a photo found: text of its kind, no text at all, or text
// that is not of its kind (a card without a phone, e-mail or website; a
// receipt without an item or a total).
enum class ScanFound { read, noText, other };

// One photo of a business card read into a card.
struct BusinessCardRequest {
    QString photo;
    // The screen says when the card looks like a script the model does not read.
    ScriptDetection detection = ScriptDetection::ask;

    // Whether a card read from lines found a card, no text, or something else.
    static ScanFound found(const BusinessCard& card);
};

struct BusinessCardReading {
    BusinessCard card;
    ScanFound found = ScanFound::noText;
    // The lines look like a script the recogniser does not read.
    bool otherScript = false;
};

// One photo of a till receipt read into a receipt.
struct ReceiptRequest {
    QString photo;
    ScriptDetection detection = ScriptDetection::ask;

    // Whether lines and the receipt parsed from them found a receipt, no
    // text (every line blank), or something else.
    static ScanFound found(const QList<OcrLine>& lines, const Receipt& receipt);
};

struct ReceiptReading {
    Receipt receipt;
    ScanFound found = ScanFound::noText;
    bool otherScript = false;
};

// A card saved as a vCard, or as a row of the running card sheet (XLSX or
// CSV) headed by header, the sheet's eight column headings.
struct CardExportRequest {
    enum class Kind { vcard, row };

    BusinessCard card;
    Kind kind = Kind::vcard;
    QStringList header;
    bool xlsx = true;

    // A card is saved once it has a name, a company, a phone or an e-mail.
    static bool hasDetails(const BusinessCard& card);
};

// What a save of a card wrote, and how the result names it.
struct CardSaved {
    enum class Saved { vcard, rowAdded, rowStarted };

    QString file;
    Saved saved = Saved::vcard;
};

// The receipt as a one-sheet workbook in "Exports", in the words of labels.
struct ReceiptExportRequest {
    Receipt receipt;
    ReceiptLabels labels;
};

// A text read from source saved as "<source stem>-text.txt" in "Exports".
struct ScanTextRequest {
    QString text;
    QString source;
};

// The picked files imported as page pictures (ScannerService::importPicked).
struct ImportScansRequest {
    QStringList files;
};

} // namespace orvel
