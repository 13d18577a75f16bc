#pragma once
// Writes an edited workbook back by patching the package it was opened
// from: worksheets that need it get a new sheetData generated from the
// model, recorded row moves are replayed on everything outside sheetData
// that points at rows (merges, conditional formats, validations, hyperlinks,
// filters, tables, drawings, charts, defined names), the workbook asks for
// recalculation on load and the calculation chain goes. Formulas keep their
// cached values but those an edit may have changed (formula_feeds.h), which
// are written without one. Every other part is copied as stored. Pure; runs in a background worker.
#include "services/sheets/formula_refs.h"
#include "services/sheets/xlsx_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvel {

QByteArray writeXlsx(const QByteArray& opened, const XlsxModel& model, const QList<RowOp>& ops);

// The complete sheetData element of the sheet, every name with prefix.
QString sheetDataXml(const XSheet& sheet, const QString& prefix);
// "A1:D20" over all cells, "A1" for a sheet without cells.
QString sheetDimension(const XSheet& sheet);

QString escapeXmlText(QString text);
QString escapeXmlAttr(QString text);
QString unescapeXml(QString text);

} // namespace orvel
