#pragma once
// ScanExportService saves what the scan tools read as files in the library's
// "Exports" folder: text files, vCards, receipt workbooks, and business cards
// one row at a time into a running card sheet (CSV or XLSX) that grows with
// every card. The running sheet of each format is remembered in the
// preference store ("scan.cardSheet.csv", "scan.cardSheet.xlsx"); a sheet
// that is gone or cannot take the row is replaced by a new one. Main thread,
// inside the caller's job; reading and saving a workbook run in workers.
#include "services/jobs/job_context.h"
#include "services/scan/business_card.h"
#include "services/scan/receipt.h"
#include "services/scan/scan_sheet_writers.h"

#include <QString>
#include <QStringList>

namespace orvel {

class PreferenceStore;
class StorageService;

struct CardSheetResult {
    QString file;
    bool appended = false; // false: a new sheet was started
};

class ScanExportService {
public:
    static const QList<double> cardSheetWidths;
    static const QList<double> receiptWidths;

    // preferences may be null: no running sheet is read or remembered then.
    explicit ScanExportService(StorageService* storage, PreferenceStore* preferences = nullptr);
    StorageService* storage() const { return _storage; }

    // Each new file is an output of job, the job the export runs as.
    // text as UTF-8 in "<source stem>-text.txt".
    JobTask<QString> saveText(QString text, QString sourceFile, JobContext job);
    // The card's vCard in "<name, company or first e-mail>.vcf" ("Contact").
    JobTask<QString> saveVcard(BusinessCard card, JobContext job);
    // The receipt as a one-sheet workbook named after its merchant (or the
    // sheet label).
    JobTask<QString> saveReceiptXlsx(Receipt receipt, ReceiptLabels labels, JobContext job);
    // The card as a row of the running sheet, or of a new one headed by
    // header (the eight column headings).
    JobTask<CardSheetResult> addCardRow(BusinessCard card, QStringList header, bool xlsx, JobContext job);

    static QString baseName(const BusinessCard& card);
    static QList<SheetRow> receiptRows(const Receipt& receipt, const ReceiptLabels& labels);
    static QString cardSheetKey(bool xlsx);

private:
    static JobTask<bool> appendCsv(QString file, QStringList row);
    static JobTask<bool> appendXlsx(QString file, QStringList row);

    StorageService* _storage;
    PreferenceStore* _preferences;
};

} // namespace orvel
