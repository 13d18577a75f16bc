#pragma once
// Which formula cells an edit may have changed the value of: those reading an
// edited cell, directly, through a range or through other such formulas, and
// those whose inputs their text does not show (INDIRECT, functions of time or
// position, names that are not fixed cells). A defined name of absolute
// references reads those cells, and an error value such as #REF! reads none.
// Every other formula keeps its cached value when the workbook is written, so
// a viewer that shows cached values loses nothing.
#include "services/sheets/xlsx_model.h"

#include <QSet>

namespace orvel {

class StaleFormulas {
public:
    bool contains(int sheet, int row, int col) const { return _cells.contains(keyOf(sheet, row, col)); }
    bool isEmpty() const { return _cells.isEmpty(); }
    void insert(int sheet, int row, int col) { _cells.insert(keyOf(sheet, row, col)); }

private:
    static quint64 keyOf(int sheet, int row, int col)
    {
        return (quint64(quint32(sheet)) << 35) | (quint64(quint32(row)) << 14) | quint64(quint32(col) & 0x3FFF);
    }
    QSet<quint64> _cells;
};

// sheet is the position in model.sheets.
StaleFormulas staleFormulas(const XlsxModel& model);

} // namespace orvel
