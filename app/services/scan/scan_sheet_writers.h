#pragma once
// The file writers of the scan exports: rows of values as CSV text, and a
// minimal one-sheet XLSX workbook written by hand. A value is a string, an
// integer, a real or nothing (a null QVariant); anything else is written by
// its text form. Pure functions: writing the file is the caller's job.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvel {

using SheetRow = QList<QVariant>;

// Every row through csvLine, each ended by CR LF.
QString buildCsv(const QList<SheetRow>& rows);
// The row's fields joined with ",".
QString csvLine(const SheetRow& row);
// One field: strings guarded against formula execution in spreadsheet
// programs (an apostrophe in front) and quoted when they hold a comma, a
// quote or a line break; numbers as they are.
QString csvCell(const QVariant& value);

// A ZIP package of six parts: one sheet named sheetName of rows, the columns
// widthed from the first on, the cells of boldRows (0-based) in bold.
QByteArray buildXlsx(const QList<SheetRow>& rows, const QList<double>& columnWidths, const QString& sheetName,
                     const QSet<int>& boldRows = {0});

namespace sheet_writers {
// Exposed for the tests: a legal worksheet name, and text for an XML text
// node or attribute value (cut to 32,767 units, characters XML forbids
// dropped, & " < > escaped).
QString sheetName(const QString& name);
QString xmlText(const QString& text);
// The column letters of a 1-based column number: 1 "A", 27 "AA".
QString columnLetters(int column);
} // namespace sheet_writers

} // namespace orvel
