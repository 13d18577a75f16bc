/*
 * Turns recognised text, cards and receipts into files by asking the storage service for a path,
 * building the content in memory and writing it there. New files go through an atomic write, while
 * card rows can also be added to an existing sheet. That path starts from a file name kept in the
 * preferences. If the append reports false or throws one of three caught exception types, control
 * falls through to creating a new sheet, whose path then replaces the remembered one. Cell
 * formatting is left to the sheet writers, which decide by the type held in each QVariant.
 */
#include "services/scan/scan_export_service.h"

#include "core/file_system_error.h"
#include "core/preference_store.h"
#include "core/run_on_worker.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"
#include "services/office/doc_edit_exception.h"
#include "services/office/office_loaders.h"
#include "services/office/office_preview_exception.h"
#include "services/sheets/sheet_edit_session.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace orvel {

namespace {

const QString scanExportsFolder = QStringLiteral("Exports");

// Each cell holds a QString, so the writers treat digits as text: a postcode such as 01234 keeps
// its leading zero in the file.
SheetRow cardTextRow(const QStringList& texts)
{
    SheetRow row;
    for (const QString& text : texts) {
        row.append(text);
    }
    return row;
}

// A missing amount becomes an invalid QVariant, which both sheet writers leave blank, so an unread
// price is not mistaken for 0.
QVariant receiptAmountCell(const std::optional<double>& amount)
{
    return amount ? QVariant(*amount) : QVariant();
}

// The whole file written through a staging file and renamed into place; on a worker.
void writeExportText(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!replaceFileAtomically(path, bytes, &error, 0666)) {
        throw FileSystemError(FileSystemErrorKind::general, path, error);
    }
}

// Appends bytes to the end of path; the file is closed also when writing
// fails. On a worker.
void appendExportBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw FileSystemError(FileSystemErrorKind::general, path, file.errorString());
    }
    // QFile buffers writes, so the flush is what brings a failure such as a full disk to light
    // here. The error text is copied before close(), which resets it.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString error = file.errorString();
    file.close();
    if (!written) {
        throw FileSystemError(FileSystemErrorKind::general, path, error);
    }
}

// Whether the last byte of path's content is a line break, or the file is
// empty (nothing to end). On a worker.
bool exportEndsWithLineBreak(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(FileSystemErrorKind::general, path, file.errorString());
    }
    // An empty file has no last byte to seek to, and a row appended to it needs no line break in
    // front.
    if (file.size() == 0) {
        return true;
    }
    file.seek(file.size() - 1);
    const QByteArray last = file.read(1);
    return last == "\n" || last == "\r";
}

} // namespace

// One width per column: eight for the card headings, and three for a receipt's name, quantity and
// price.
const QList<double> ScanExportService::cardSheetWidths = {22, 22, 24, 26, 30, 28, 40, 30};
const QList<double> ScanExportService::receiptWidths = {36, 8, 14};

ScanExportService::ScanExportService(StorageService* storage, PreferenceStore* preferences)
    : _storage(storage), _preferences(preferences)
{
}

// Each format has its own key, so the CSV and XLSX sheets grow independently of each other.
QString ScanExportService::cardSheetKey(bool xlsx)
{
    return QStringLiteral("scan.cardSheet.") + (xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"));
}

// Takes the first candidate that is more than white space, trimmed: a name of two spaces falls
// through to the company, then to the first e-mail.
QString ScanExportService::baseName(const BusinessCard& card)
{
    const QStringList candidates{card.name, card.company, card.emails.isEmpty() ? QString() : card.emails.first()};
    for (const QString& candidate : candidates) {
        if (!candidate.trimmed().isEmpty()) {
            return candidate.trimmed();
        }
    }
    return QStringLiteral("Contact");
}

// The row order is relied on by saveReceiptXlsx, which bolds index 3 (the headings) and the last
// row (the total). Items start at index 4; with two items and a tax the blank row is 6, the tax 7
// and the total 8.
QList<SheetRow> ScanExportService::receiptRows(const Receipt& receipt, const ReceiptLabels& labels)
{
    QList<SheetRow> rows{
        {labels.merchant, receipt.merchant},
        {labels.date, receipt.date},
        {},
        {labels.item, labels.quantity, labels.price},
    };
    for (const ReceiptItem& item : receipt.items) {
        rows.append(SheetRow{item.name, item.quantity, receiptAmountCell(item.price)});
    }
    rows.append(SheetRow{});
    // Only the tax row is optional. The total row is written even when the total is unknown, so
    // the last row is the total in either case.
    if (receipt.tax) {
        rows.append(SheetRow{labels.tax, QVariant(), *receipt.tax});
    }
    rows.append(SheetRow{labels.total, QVariant(), receiptAmountCell(receipt.total)});
    return rows;
}

// The parameters of these coroutines are taken by value because the coroutine frame then owns
// them; a reference could dangle once the caller goes on during a co_await.
JobTask<QString> ScanExportService::saveText(QString text, QString sourceFile, JobContext job)
{
    const QString name = derivedName(sourceFile, QStringLiteral("text"), QStringLiteral("txt"));
    const NewFileOptions options{true, true, std::move(job)};
    const QString file = co_await _storage->newFile(name, scanExportsFolder, options);
    QCoro::Task<void> writing = runOnWorker(nullptr, &writeExportText, file, text.toUtf8());
    co_await std::move(writing);
    co_return file;
}

JobTask<QString> ScanExportService::saveVcard(BusinessCard card, JobContext job)
{
    const QString fileName = baseName(card) + QStringLiteral(".vcf");
    const NewFileOptions options{true, true, std::move(job)};
    const QString file = co_await _storage->newFile(fileName, scanExportsFolder, options);
    const QByteArray vcard = card.toVcard().toUtf8();
    co_await writeBytesAtomic(file, vcard);
    co_return file;
}

JobTask<QString> ScanExportService::saveReceiptXlsx(Receipt receipt, ReceiptLabels labels, JobContext job)
{
    const QList<SheetRow> rows = receiptRows(receipt, labels);
    const QString merchant = receipt.merchant.trimmed();
    const QString name = merchant.isEmpty() ? labels.sheet : merchant;
    const QString fileName = name + QStringLiteral(".xlsx");
    const NewFileOptions options{true, true, std::move(job)};
    const QString file = co_await _storage->newFile(fileName, scanExportsFolder, options);
    // Bold rows are zero-based indexes into rows, so they must be changed together with the layout
    // in receiptRows.
    const QByteArray bytes = buildXlsx(rows, receiptWidths, labels.sheet, {3, int(rows.size()) - 1});
    co_await writeBytesAtomic(file, bytes);
    co_return file;
}

// Failures leave as FileSystemError, which addCardRow catches; the returned value is true whenever
// the append finishes.
JobTask<bool> ScanExportService::appendCsv(QString file, QStringList row)
{
    QCoro::Task<bool> checking = runOnWorker(nullptr, &exportEndsWithLineBreak, file);
    const bool ended = co_await std::move(checking);
    // If the last line was left open, as in a file ending in "a,b", a line break goes first;
    // otherwise the new card would continue that line.
    const QByteArray line = ((ended ? QString() : QStringLiteral("\r\n")) + csvLine(cardTextRow(row))
                             + QStringLiteral("\r\n"))
                                .toUtf8();
    QCoro::Task<void> appending = runOnWorker(nullptr, &appendExportBytes, file, line);
    co_await std::move(appending);
    co_return true;
}

// The file is loaded once to learn its row count and then opened again as an edit session, which
// is saved over the same path.
JobTask<bool> ScanExportService::appendXlsx(QString file, QStringList row)
{
    const SpreadsheetDocument workbook = co_await loadSpreadsheetInIsolate(file);
    if (workbook.sheets.isEmpty()) {
        co_return false;
    }
    // The row count serves as the index of the new row: with a header and one card the count is 2,
    // and the next card goes to index 2.
    const int next = int(workbook.sheets.first().rowCount);
    const std::unique_ptr<SheetEditSession> session = co_await SheetEditSession::open(file);
    for (qsizetype c = 0; c < row.size(); ++c) {
        // Empty fields are skipped, but c still counts them, so later fields stay under their
        // headings.
        if (!row.at(c).isEmpty()) {
            session->setCellText(0, next, int(c), row.at(c));
        }
    }
    co_await session->save(file);
    co_return true;
}

// The header is used only when a new sheet is started. Exceptions other than the three types
// caught here end the call without starting one.
JobTask<CardSheetResult> ScanExportService::addCardRow(BusinessCard card, QStringList header, bool xlsx, JobContext job)
{
    const QString key = cardSheetKey(xlsx);
    const QStringList row = card.toRow();
    if (_preferences) {
        const std::optional<QString> remembered = _preferences->getString(key);
        // The user may have moved or deleted the sheet since the last card, so the path is checked
        // before use.
        if (remembered && !remembered->isEmpty() && QFileInfo(*remembered).isFile()) {
            bool appended = false;
            try {
                if (xlsx) {
                    appended = co_await appendXlsx(*remembered, row);
                } else {
                    appended = co_await appendCsv(*remembered, row);
                }
            } catch (const DocEditException&) {
            } catch (const OfficePreviewException&) {
            } catch (const FileSystemError&) {
                // The sheet cannot take the row: a new one is started below.
            }
            if (appended) {
                co_return CardSheetResult{*remembered, true};
            }
        }
    }

    const QString extension = xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv");
    const QString fileName = QStringLiteral("Business cards.") + extension;
    const NewFileOptions options{true, true, std::move(job)};
    const QString file = co_await _storage->newFile(fileName, scanExportsFolder, options);
    const QList<SheetRow> rows{cardTextRow(header), cardTextRow(row)};
    QByteArray bytes;
    if (xlsx) {
        bytes = buildXlsx(rows, cardSheetWidths, QStringLiteral("Cards"));
    } else {
        // The UTF-8 byte order mark lets spreadsheet programs such as Excel recognise the
        // encoding. It belongs only at the start of the file, so appendCsv adds none.
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + buildCsv(rows).toUtf8();
    }
    co_await writeBytesAtomic(file, bytes);
    // The path is stored only after the write has succeeded; a failed write leaves the earlier
    // entry in place.
    if (_preferences) {
        co_await _preferences->setString(key, file);
    }
    co_return CardSheetResult{file, false};
}

} // namespace orvel
