#pragma once
// Reads an XLSX package into the editable model. Only what editing needs is
// parsed: the workbook, its relationships, the number formats of the styles,
// the shared strings, each worksheet's sheetData element (cut out of the
// worksheet bytes and streamed into the model without a document tree; a
// large one in pieces of whole rows on several threads) and the table parts;
// pivot cache definitions are searched as text. Synchronous and pure; runs
// in the edit session's background worker. Fails with DocEditException.
#include "services/sheets/xlsx_model.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <utility>

namespace orvel {

class EditPackage;

namespace xlsxLimits {
inline constexpr int sheetNonEmptyCells = 200000;
inline constexpr int sheetStoredCells = 1000000;
inline constexpr int workbookNonEmptyCells = 1000000;
} // namespace xlsxLimits

XlsxModel readXlsx(const QByteArray& bytes);

// Fills the sheet's rows from its worksheet text; the number of non-empty
// cells read.
int readSheetRows(XSheet& sheet, const QString& worksheet);
// The same from the worksheet's bytes as stored, which must be valid UTF-8.
int readSheetRows(XSheet& sheet, QByteArrayView worksheet);

// Relationship id to (type, target part); targets resolved against part
// unless external. Empty when the part has no relationships part.
using XlsxRels = QHash<QString, std::pair<QString, QString>>;
XlsxRels partRels(const EditPackage& package, const QString& part);
QString resolvePart(const QString& source, const QString& target);
QString stripBom(QString text);

// The opening sheetData tag of a worksheet with any prefix; group 1 is "/"
// for a self-closing element.
const QRegularExpression& sheetDataStart();
const QRegularExpression& sheetDataEnd();

} // namespace orvel
