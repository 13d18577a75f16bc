/*
 * Small operations on the sheet model and its A1-style names, and the loader that picks a parser
 * by the ending of the path. Rows and columns count from 0 in the model and from 1 in names, so
 * cellName and parseCellRef shift by one in opposite directions. Cells sit in a sparse hash under
 * one packed key, which cellAt builds with cellKey and usedArea takes apart again.
 */
#include "services/office/spreadsheet_document.h"

#include "services/office/odf_reader.h"
#include "services/office/office_zip.h"

#include <algorithm>
#include <string_view>

namespace orvel {

std::optional<SheetCell> SheetData::cellAt(qint64 row, int column) const
{
    const auto it = cells.constFind(cellKey(row, column));
    if (it == cells.cend()) {
        return std::nullopt;
    }
    return *it;
}

double SheetData::widthOf(int column) const
{
    return columnWidths.value(column, 8.43);
}

QList<MergedRange> shownMerges(const QList<MergedRange>& merges, qint64 highestRow, int highestColumn)
{
    QList<MergedRange> kept;
    for (const auto& merge : merges) {
        // Both corners belong to the range, hence the added ones: A1:C2 covers 2 * 3 = 6 cells.
        const qint64 covered = (merge.lastRow - merge.firstRow + 1) * qint64(merge.lastColumn - merge.firstColumn + 1);
        if (merge.firstRow <= highestRow && merge.firstColumn <= highestColumn && covered <= sheetLimits::mergeCells) {
            kept.append(merge);
        }
    }
    return kept;
}

QString columnLetters(int column)
{
    QString letters;
    if (column < 0) {
        return letters;
    }
    // Counting starts at 1 because the letters have no zero digit: column 27 gives n = 28, so 27 %
    // 26 = 1 is B, then n = 1 gives A, and the name is AB.
    qint64 n = qint64(column) + 1;
    while (n >= 1) {
        letters.prepend(QChar(char16_t('A' + (n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return letters;
}

QString cellName(qint64 row, int column)
{
    return columnLetters(column) + QString::number(row + 1);
}

namespace {

// One parser for both kinds of text: references are ASCII.
template <typename View>
std::optional<std::pair<qint64, int>> parseCellRefIn(View t)
{
    const qsizetype size = qsizetype(t.size());
    qsizetype i = 0;
    if (i < size && t[i] == '$') {
        ++i;
    }
    qint64 column = 0;
    const qsizetype lettersStart = i;
    // A fourth letter is still consumed, so that the count below can tell three letters from too
    // many.
    while (i < size && i - lettersStart < 4) {
        const auto c = t[i];
        if (c >= 'a' && c <= 'z') {
            column = column * 26 + (c - 'a' + 1);
        } else if (c >= 'A' && c <= 'Z') {
            column = column * 26 + (c - 'A' + 1);
        } else {
            break;
        }
        ++i;
    }
    const qsizetype letters = i - lettersStart;
    if (letters < 1 || letters > 3) {
        return std::nullopt;
    }
    if (i < size && t[i] == '$') {
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 row = 0;
    while (i < size && t[i] >= '0' && t[i] <= '9') {
        // Stops before another digit could overflow the 64-bit row.
        if (row > (INT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        row = row * 10 + (t[i] - '0');
        ++i;
    }
    if (i == digitsStart || i != size) {
        return std::nullopt;
    }
    // Three letters reach past the grid: XFE is 16385 and is refused here.
    if (column < 1 || column > sheetColumnLimit || row < 1) {
        return std::nullopt;
    }
    return std::pair<qint64, int>{row - 1, int(column - 1)};
}

} // namespace

std::optional<std::pair<qint64, int>> parseCellRef(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    return parseCellRefIn(std::u16string_view(trimmed.utf16(), size_t(trimmed.size())));
}

std::optional<std::pair<qint64, int>> parseCellRef(QByteArrayView text)
{
    const QByteArrayView trimmed = text.trimmed();
    return parseCellRefIn(std::string_view(trimmed.data(), size_t(trimmed.size())));
}

SpreadsheetDocument loadSpreadsheet(const QString& path)
{
    const QByteArray bytes = readViewerFile(path);
    if (path.toLower().endsWith(QLatin1String(".ods"))) {
        return parseOds(bytes);
    }
    return parseXlsx(bytes);
}

qint64 usedArea(const SheetData& sheet)
{
    qint64 lastRow = -1;
    qint64 lastColumn = -1;
    for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend(); ++it) {
        if (it->text.isEmpty()) {
            continue; // a fill alone is no value
        }
        // Undoes cellKey: B3 is stored as 2 * 16384 + 1 = 32769, which gives back row 2 and column
        // 1.
        lastRow = std::max(lastRow, it.key() / sheetColumnLimit);
        lastColumn = std::max(lastColumn, it.key() % sheetColumnLimit);
    }
    return lastRow < 0 ? 0 : (lastRow + 1) * (lastColumn + 1);
}

} // namespace orvel
