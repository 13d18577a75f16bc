#pragma once
// Which formula cells an edit may have changed the value of: those reading an
// edited cell, directly, through a range or through other such formulas, and
// those whose inputs their text does not show (INDIRECT, functions of time or
// position, names that are not fixed cells). A defined name of absolute
// references reads those cells, and an error value such as #REF! reads none.
// Every other formula keeps its cached value when the workbook is written, so
// a viewer that shows cached values loses nothing. A reference into another
// workbook reads nothing an edit here reaches, and ROW() or COLUMN() change
// only when rows move.
//
// Of the stale ones, those that read another workbook (directly or through
// other such formulas) cannot be computed here: the office suite that
// computes values for the viewer cannot open that workbook. They keep the
// value the file held, and the save sheet names them.
#include "services/sheets/xlsx_model.h"

#include <QList>
#include <QSet>

#include <tuple>

namespace orvel {

class StaleFormulas {
public:
    bool contains(int sheet, int row, int col) const { return _cells.contains(keyOf(sheet, row, col)); }
    bool isEmpty() const { return _cells.isEmpty(); }
    void insert(int sheet, int row, int col) { _cells.insert(keyOf(sheet, row, col)); }
    bool cannotRecompute(int sheet, int row, int col) const { return _kept.contains(keyOf(sheet, row, col)); }
    void insertKept(int sheet, int row, int col) { _kept.insert(keyOf(sheet, row, col)); }
    // (sheet, row, column) of the stale formulas, and of those among them
    // that cannot be recomputed, by sheet, row and column.
    QList<std::tuple<int, int, int>> cells() const;
    QList<std::tuple<int, int, int>> keptCells() const;

private:
    static quint64 keyOf(int sheet, int row, int col)
    {
        return (quint64(quint32(sheet)) << 35) | (quint64(quint32(row)) << 14) | quint64(quint32(col) & 0x3FFF);
    }
    QSet<quint64> _cells;
    QSet<quint64> _kept;
};

// sheet is the position in model.sheets.
StaleFormulas staleFormulas(const XlsxModel& model);

// The formulas one edit of cells (of the sheet at that position) feeds, as
// if it were the only one.
StaleFormulas staleFormulasOf(const XlsxModel& model, int sheet, const XEditedRange& edit);

} // namespace orvel
