#pragma once
// Text functions that keep formulas and range lists pointing at the same
// cells when a row is inserted or deleted, and that move shared formulas to
// their other cells. Formulas are not parsed: one scan over the text finds
// cell, range, whole-row and whole-column references with an optional sheet
// prefix, and skips string literals, references into other workbooks and
// structured (table) references whole, so nothing inside them is ever
// touched. A formula without a reference to change is not copied.
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace orvel {

// One recorded row insertion or deletion. sheet is the position in
// XlsxModel::sheets; row (zero-based) refers to the sheet as it was after the
// operations recorded before it.
struct RowOp {
    int sheet = 0;
    int row = 0;
    bool insert = false;
    bool operator==(const RowOp&) const = default;
};

namespace sheetGrid {
inline constexpr int rows = 1048576;
inline constexpr int columns = 16384;
} // namespace sheetGrid

// "cell" (a cell or a cell range), "row" (3:7) or "col" (A:C).
enum class RefKind { cell, row, col };

// sheet (unquoted, none without a prefix), first part, second part (none for
// a single cell), kind; returns the new text of the reference without its
// prefix, or none to keep it.
using RefRewriter = std::function<std::optional<QString>(
    const std::optional<QString>& sheet, const QString& first, const std::optional<QString>& second, RefKind kind)>;

QString rewriteRefs(const QString& formula, const RefRewriter& rewrite);

// The formula after row (zero-based) of targetSheet was inserted or deleted;
// references without a prefix belong to currentSheet (none: they are left).
QString shiftFormulaRows(const QString& formula, int row, const std::optional<QString>& currentSheet, bool insert,
                         const QString& targetSheet);

// The same for many formulas: whether references without a prefix belong to
// targetSheet is the caller's to say, once; none when the formula stays as
// it is.
std::optional<QString> shiftedFormulaRows(const QString& formula, int row, bool insert, bool ownSheetMoves,
                                          const QString& targetSheet);

// The formula as it reads rowDelta rows and columnDelta columns away.
QString translateFormula(const QString& formula, int rowDelta, int columnDelta);

// One-based first and last rows after the zero-based row was inserted or
// deleted; none when the range was the deleted row alone.
std::optional<std::pair<qint64, qint64>> moveRange(qint64 first, qint64 last, int row, bool insert);

// A space-separated list of ranges after the row operation; none when no
// range remains. Whole-row and whole-column pieces are kept as they are.
std::optional<QString> shiftSqref(const QString& sqref, int row, bool insert);

bool sameSheet(const QString& a, const QString& b);
int columnIndexOf(const QString& letters);
QString unquoteSheet(const QString& prefix);

// Whether the formula holds a reference that the row functions leave as
// written although it may point at moved rows: a structured reference, a
// reference into another workbook, or cell addresses given as text to
// INDIRECT.
bool hasUnfollowableRefs(const QString& formula);

// A block of cells a formula reads: zero-based, inclusive; sheet as written
// (unquoted), none for the formula's own sheet.
struct FormulaInput {
    std::optional<QString> sheet;
    qint64 firstRow = 0;
    qint64 lastRow = 0;
    int firstCol = 0;
    int lastCol = 0;
};

// The cells a defined name reads as a formula uses it: prefix is the sheet
// written before the name (unquoted), none without one. None when the name
// is unknown or what it reads cannot be told.
using NameInputs =
    std::function<std::optional<QList<FormulaInput>>(const QString& name, const std::optional<QString>& prefix)>;

// What a formula reads besides cells that a caller who knows the workbook
// can still account for.
struct FormulaBeyondCells {
    bool otherWorkbook = false; // references into another workbook, which no edit here reaches
    bool tables = false; // structured references, which read the workbook's tables
    bool position = false; // ROW, COLUMN, ROWS, COLUMNS: their value changes only when rows move
};

// The cells the formula reads, or none when they cannot be told from its
// text: a defined name names does not resolve (every name without names),
// INDIRECT, OFFSET, functions of time, chance or the formula's own position,
// structured references, other workbooks. Error values such as #REF! read
// nothing. Given beyond, references into other workbooks, structured
// references and the position functions are noted there instead, and the
// cells returned are the rest.
std::optional<QList<FormulaInput>> formulaInputs(const QString& formula, const NameInputs& names = {},
                                                 FormulaBeyondCells* beyond = nullptr);

// The cells a defined name's text reads when every reference in it is
// absolute (cells, ranges, whole rows or columns, with or without a sheet)
// and it names no other name; none otherwise (a relative reference reads
// another cell for every formula that uses the name).
std::optional<QList<FormulaInput>> definedNameInputs(const QString& text);

} // namespace orvel
