#include "services/office/spreadsheet_document.h"

#include "services/office/odf_reader.h"
#include "services/office/office_zip.h"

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

std::optional<std::pair<qint64, int>> parseCellRef(QStringView text)
{
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && t[i] == QLatin1Char('$')) {
        ++i;
    }
    qint64 column = 0;
    const qsizetype lettersStart = i;
    while (i < t.size() && i - lettersStart < 4) {
        const char16_t c = t[i].unicode();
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
    if (i < t.size() && t[i] == QLatin1Char('$')) {
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 row = 0;
    while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        if (row > (INT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        row = row * 10 + (t[i].unicode() - '0');
        ++i;
    }
    if (i == digitsStart || i != t.size()) {
        return std::nullopt;
    }
    if (column < 1 || column > sheetColumnLimit || row < 1) {
        return std::nullopt;
    }
    return std::pair<qint64, int>{row - 1, int(column - 1)};
}

SpreadsheetDocument loadSpreadsheet(const QString& path)
{
    const QByteArray bytes = readViewerFile(path);
    if (path.toLower().endsWith(QLatin1String(".ods"))) {
        return parseOds(bytes);
    }
    return parseXlsx(bytes);
}

} // namespace orvel
