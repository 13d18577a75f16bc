#pragma once
// Row insertion, deletion and clearing on the workbook model, with the
// checks that refuse moves the sheet cannot take. The model's own formulas,
// array ranges and table ranges move at once; the caller records the move as
// a RowOp so the writer can replay it on the parts outside the model.
// Synchronous, on the session's thread; failures are DocEditException and
// leave the model unchanged.
#include "services/sheets/xlsx_model.h"

namespace orvel {

// Refuses an insertion or deletion at row (zero-based) of the sheet.
void checkRowOp(const XSheet& sheet, int row, bool insert);

// Turns every shared formula of the workbook into plain formulas, once.
void expandSharedFormulas(XlsxModel& model);

// Renumbers the rows of the sheet at position and moves every reference to
// them in every sheet's formulas, the sheet's array ranges and its tables.
// With unfollowed, names ("Sheet1!C4") every formula cell of the workbook
// whose references the move cannot follow (hasUnfollowableRefs), in the same
// walk over the cells.
void shiftRows(XlsxModel& model, int position, int row, bool insert, QStringList* unfollowed = nullptr);

// Empties one cell: only its style stays; an unstyled cell goes, and with
// it a row left without cells and attributes.
void clearCellContent(XSheet& sheet, int row, int col);

// Empties every cell of the row that has content; whether any had.
bool clearRowContent(XSheet& sheet, int row);

} // namespace orvel
