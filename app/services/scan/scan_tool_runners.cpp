/*
 * Defines the rules declared on the scan tool requests and the coroutines that carry those
 * requests out. A reading run awaits the recogniser's lines, parses them, and then classes the
 * outcome; an export or import run passes its request and the job to one service call and returns
 * that call's result. The runners catch nothing, so a failure or cancellation thrown by a service
 * reaches whoever awaits the run.
 */
#include "services/scan/scan_tool_runners.h"

#include "services/ocr/ocr_service.h"
#include "services/scan/scan_export_service.h"
#include "services/scan/scanner_service.h"

#include <algorithm>
#include <utility>

namespace orvel {

ScanFound BusinessCardRequest::found(const BusinessCard& card)
{
    // The blank test comes first, which leaves "other" for a card that holds something but no
    // contact.
    if (card.isBlank()) {
        return ScanFound::noText;
    }
    return card.hasContact() ? ScanFound::read : ScanFound::other;
}

ScanFound ReceiptRequest::found(const QList<OcrLine>& lines, const Receipt& receipt)
{
    // all_of is true for an empty list, so a photo that gave no lines counts as no text, just like
    // one whose lines hold only spaces.
    const bool blank =
        std::all_of(lines.cbegin(), lines.cend(), [](const OcrLine& line) { return line.text.trimmed().isEmpty(); });
    if (blank) {
        return ScanFound::noText;
    }
    return receipt.looksLikeReceipt() ? ScanFound::read : ScanFound::other;
}

bool CardExportRequest::hasDetails(const BusinessCard& card)
{
    // One of the four is enough; a card holding none of them is refused, whatever else was read.
    return !card.name.isEmpty() || !card.company.isEmpty() || !card.phones.isEmpty() || !card.emails.isEmpty();
}

JobTask<BusinessCardReading> runBusinessCard(OcrService* ocr, BusinessCardRequest request, JobContext job)
{
    JobTask<QList<OcrLine>> reading = ocr->readPhotoLines(request.photo, request.detection, job);
    const QList<OcrLine> lines = co_await std::move(reading);
    BusinessCardReading result;
    result.card = parseBusinessCard(lines);
    result.found = BusinessCardRequest::found(result.card);
    // Judged from the raw lines and not from the parsed card, so it can be true whichever value
    // found has.
    result.otherScript = showsUnreadScript(lines);
    co_return result;
}

JobTask<ReceiptReading> runReceipt(OcrService* ocr, ReceiptRequest request, JobContext job)
{
    JobTask<QList<OcrLine>> reading = ocr->readPhotoLines(request.photo, request.detection, job);
    const QList<OcrLine> lines = co_await std::move(reading);
    ReceiptReading result;
    result.receipt = parseReceipt(lines);
    result.found = ReceiptRequest::found(lines, result.receipt);
    result.otherScript = showsUnreadScript(lines);
    co_return result;
}

JobTask<CardSaved> runCardExport(ScanExportService* exports, CardExportRequest request, JobContext job)
{
    if (request.kind == CardExportRequest::Kind::vcard) {
        JobTask<QString> saving = exports->saveVcard(request.card, job);
        const QString file = co_await std::move(saving);
        co_return CardSaved{file, CardSaved::Saved::vcard};
    }
    JobTask<CardSheetResult> adding = exports->addCardRow(request.card, request.header, request.xlsx, job);
    const CardSheetResult added = co_await std::move(adding);
    // The sheet service tells the two cases apart: appended means the row joined a sheet already
    // there, otherwise the row started one.
    co_return CardSaved{added.file, added.appended ? CardSaved::Saved::rowAdded : CardSaved::Saved::rowStarted};
}

JobTask<QString> runReceiptExport(ScanExportService* exports, ReceiptExportRequest request, JobContext job)
{
    JobTask<QString> saving = exports->saveReceiptXlsx(request.receipt, request.labels, job);
    const QString file = co_await std::move(saving);
    co_return file;
}

JobTask<QString> runScanText(ScanExportService* exports, ScanTextRequest request, JobContext job)
{
    JobTask<QString> saving = exports->saveText(request.text, request.source, job);
    const QString file = co_await std::move(saving);
    co_return file;
}

JobTask<QStringList> runImportScans(ScannerService* scanner, ImportScansRequest request, JobContext job)
{
    // The progress callback is taken from the job and passed beside it, because importPicked also
    // serves callers that bring their own.
    JobTask<QStringList> importing = scanner->importPicked(request.files, job.progress(), job);
    const QStringList files = co_await std::move(importing);
    co_return files;
}

} // namespace orvel
