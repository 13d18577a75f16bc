#pragma once
// The display model of a workbook (SpreadsheetDocument of SheetData with
// sparse SheetCells keyed row * 16384 + column), the A1-style cell names, the
// XLSX reader and the workbook loaders. The model holds what a viewer draws:
// the shown text, a number flag, bold, a fill, column widths, merges, frozen
// panes and direction; never formulas or raw values.
//
// Worksheets and shared strings are read with XmlByteScanner (a streaming
// reader, so a sheet is never held as a tree and deep nesting costs no
// stack); the small parts (workbook, relationships, styles) through pugixml.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

inline constexpr int sheetColumnLimit = 16384;

inline qint64 cellKey(qint64 row, int column) { return row * sheetColumnLimit + column; }

struct SheetCell {
    QString text;
    bool numeric = false;
    bool bold = false;
    std::optional<quint32> fill; // ARGB
    // A formula the file holds no value for: shown empty until the suite's
    // value arrives (workbook_recalculation.h).
    bool pending = false;

    friend bool operator==(const SheetCell&, const SheetCell&) = default;
};

struct MergedRange {
    qint64 firstRow = 0;
    int firstColumn = 0;
    qint64 lastRow = 0;
    int lastColumn = 0;

    friend bool operator==(const MergedRange&, const MergedRange&) = default;
};

struct SheetData {
    QString name;
    int frozenRows = 0;
    int frozenColumns = 0;
    qint64 rowCount = 0;
    int columnCount = 0;
    QHash<qint64, SheetCell> cells;
    QMap<int, double> columnWidths; // character units; 0 hidden
    QList<MergedRange> merges;
    bool rightToLeft = false;
    bool truncated = false; // fewer cells than the file: a cell cap, a cut or broken part, a damaged string table

    std::optional<SheetCell> cellAt(qint64 row, int column) const;
    double widthOf(int column) const; // 8.43 without an entry
};

struct SpreadsheetDocument {
    QList<SheetData> sheets;
};

namespace sheetLimits {
inline constexpr qint64 workbookCells = 1000000;
inline constexpr qint64 sheetCells = 200000;
inline constexpr qint64 mergeCells = 100000;
// The most cells a conversion for viewing or printing lays out in one
// workbook (some 4,000 pages): a small file can claim the whole grid.
inline constexpr qint64 convertedArea = 2000000;
// The text one cell, one sheet and the whole workbook may hold, as the file
// gives it (a repeated cell counted once): a small ODS builds long text from
// repeated spaces. More is refused as too large.
inline constexpr qint64 cellChars = 1048576;
inline constexpr qint64 sheetChars = 16777216;
inline constexpr qint64 workbookChars = 67108864;
} // namespace sheetLimits

// The block from A1 to the last row and the last column that hold a value:
// what a conversion to pages lays out. 0 for a sheet without values.
qint64 usedArea(const SheetData& sheet);

// The merges a sheet keeps: first cell within the stored cells, at most
// 100,000 cells covered; in file order.
QList<MergedRange> shownMerges(const QList<MergedRange>& merges, qint64 highestRow, int highestColumn);

// "A".."XFD" in bijective base 26; "" for a negative column.
QString columnLetters(int column);
// "AB10" for (9, 27).
QString cellName(qint64 row, int column);
// (row, column) of "$C$7", "xfd1048576"; none for ranges, sheet names,
// columns past XFD, row 0 and anything else.
std::optional<std::pair<qint64, int>> parseCellRef(QStringView text);
std::optional<std::pair<qint64, int>> parseCellRef(QByteArrayView text);

// XLSX bytes into displayed sheets; OfficePreviewException on bad input.
SpreadsheetDocument parseXlsx(const QByteArray& bytes);

// Reads the file (50 MiB at most) and parses it as ODS when the lower-case
// path ends in ".ods", else as XLSX; the name alone decides.
SpreadsheetDocument loadSpreadsheet(const QString& path);

} // namespace orvel
