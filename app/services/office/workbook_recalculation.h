#pragma once
// Values for the formula cells a workbook stores none for (an edit fed them,
// or the program that wrote the file computes nothing): the office suite
// reads a copy in the engine's sandbox and saves it with those values
// computed; the file itself is never written. Until the values arrive, and
// when the suite cannot give them, such a cell shows empty (SheetCell::
// pending), never its formula text. Main thread.
#include "services/office/spreadsheet_document.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class PdfService;
class StorageService;

// Whether any sheet holds a cell that waits for a computed value.
bool hasPendingFormulas(const QList<SheetData>& sheets);

// source (an XLSX file) read as the suite computes it; none when the suite
// cannot run or fails on it (the caller keeps its pending cells empty).
// Cancellation is never reported: the task simply gives none.
QCoro::Task<std::optional<SpreadsheetDocument>> recalculatedWorkbook(PdfService* pdf, StorageService* storage,
                                                                     QString source);

// Gives every pending cell of sheets the text computed holds at the same
// sheet (by position and name) and cell, or leaves it empty; returns
// whether a cell changed.
bool fillPendingFormulas(QList<SheetData>& sheets, const SpreadsheetDocument& computed);

// What pending cells showed before an edit made them wait (by sheet
// position, then cell key).
using HeldValues = QHash<qsizetype, QHash<qint64, SheetCell>>;

// How a fill went: whether a cell changed, and how many pending cells got
// no computed value (the suite gave none, or an error value over a value
// the cell held), so a screen can say so.
struct PendingFill {
    bool changed = false;
    int notComputed = 0;
};

// fillPendingFormulas where computed may be missing (the suite failed, or
// its copy could not be read) and where held gives the values cells showed
// before: a cell without a computed value, or whose computed value is an
// error value, gets its held value back rather than an empty cell or the
// error; one without a held value is left empty.
PendingFill fillPendingKeeping(QList<SheetData>& sheets, const std::optional<SpreadsheetDocument>& computed,
                               const HeldValues& held = {});

// "#NAME?", "#VALUE!", "#REF!", "#DIV/0!", "#N/A", "#NUM!", "#NULL!" and
// the other error values a suite writes.
bool isFormulaErrorValue(const QString& text);

} // namespace orvel
