#pragma once
// Values for the formula cells a workbook stores none for (an edit fed them,
// or the program that wrote the file computes nothing): the office suite
// reads a copy in the engine's sandbox and saves it with those values
// computed; the file itself is never written. Until the values arrive, and
// when the suite cannot give them, such a cell shows empty (SheetCell::
// pending), never its formula text. Main thread.
#include "services/office/spreadsheet_document.h"

#include <QCoroTask>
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

} // namespace orvel
