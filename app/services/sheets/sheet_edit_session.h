#pragma once
// The cell-edit session of a spreadsheet file (XLSX, CSV or TSV): what each
// cell shows for editing, the user's input cell by cell, row insertion,
// deletion and clearing, a change count, and saving back atomically. Rows
// and columns are zero-based; a sheet argument indexes sheetNames. Lives on
// the main thread; opening and saving run their heavy work in background
// workers. Failures are DocEditException.
#include "services/office/edit_writer.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvel {

// A formula cell whose value an edit may have changed; sheet indexes
// sheetNames. computable: false when nothing here can compute it (it reads
// another workbook), so the value the file held stays.
struct FedFormula {
    int sheet = 0;
    int row = 0;
    int col = 0;
    bool computable = true;
    bool operator==(const FedFormula&) const = default;
};

class SheetEditSession {
public:
    virtual ~SheetEditSession() = default;

    // By the extension (any case): ".xlsx" an XlsxEditSession, ".csv" and
    // ".tsv" a CsvEditSession; anything else "unsupported".
    static QCoro::Task<std::unique_ptr<SheetEditSession>> open(QString file);

    virtual QStringList sheetNames() const = 0;
    virtual bool legacyEncoding() const { return false; }
    virtual int changeCount() const = 0;
    virtual QString inputText(int sheet, int row, int col) = 0;
    virtual bool isFormula(int sheet, int row, int col) const = 0;
    // What the user typed: "=B1*2" becomes a formula where the file holds
    // formulas.
    virtual void setCell(int sheet, int row, int col, const QString& text) = 0;
    // The same for text that did not come from the user's typing (a
    // recognised card field): it never becomes a formula.
    virtual void setCellText(int sheet, int row, int col, const QString& text) { setCell(sheet, row, col, text); }
    // The formula cells the last setCell or setCellText fed, directly or
    // through other formulas (none for a file without formulas).
    virtual QList<FedFormula> fedByLastEdit() const { return {}; }
    // Cells ("Sheet1!C4") whose formulas the edits fed but whose values
    // cannot be computed here: a save keeps the values the file held.
    virtual QStringList valuesNotRecomputed() const { return {}; }
    virtual void insertRow(int sheet, int row) = 0;
    virtual void deleteRow(int sheet, int row) = 0;
    virtual void clearRow(int sheet, int row) = 0;
    // Saving over the opened file refuses with "changedOnDisk" when another
    // program changed it since it was opened (or last saved).
    QCoro::Task<void> save(QString file) { return writer()(std::move(file)); }
    // The save of the cells as they are now, to be written later.
    virtual EditWriter writer() const = 0;
};

} // namespace orvel
