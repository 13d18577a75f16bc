#include "services/sheets/formula_refs.h"

#include "services/office/spreadsheet_document.h"

#include <QRegularExpression>

namespace orvel {

namespace {

// The regular expressions compile once per thread that uses them, so the
// writer's worker never shares a matcher with the main thread.
const QRegularExpression& refPattern()
{
    // Character ranges run to U+10FFFF: the pattern is matched on code
    // points, and a supplementary character must count as a name character
    // just as its two UTF-16 halves would.
    thread_local const QRegularExpression pattern(
        QStringLiteral("(\"(?:[^\"]|\"\")*\")"
                       "|(\\[\\d+\\](?:'(?:[^']|'')+'|[A-Za-z0-9_.]+)!\\$?[A-Za-z]{1,3}\\$?\\d+(?::\\$?[A-Za-z]{1,3}\\$?\\d+)?)"
                       "|(\\[(?:[^\\[\\]]|\\[[^\\]]*\\])*\\])"
                       "|(?<![A-Za-z0-9_.$'\\x{00A0}-\\x{10FFFF}])"
                       "((?:'(?:[^']|'')+'|[A-Za-z_\\x{00A0}-\\x{10FFFF}][A-Za-z0-9_.\\x{00A0}-\\x{10FFFF}]*)!)?"
                       "(?:(\\$?[A-Za-z]{1,3}\\$?\\d+)(?::(\\$?[A-Za-z]{1,3}\\$?\\d+))?"
                       "|(\\$?\\d+):(\\$?\\d+)"
                       "|(\\$?[A-Za-z]{1,3}):(\\$?[A-Za-z]{1,3}))"
                       "(?![A-Za-z0-9_(\\[!.])"));
    return pattern;
}

struct CellParts {
    bool columnDollar = false;
    QString letters;
    bool rowDollar = false;
    qint64 row = 0; // -1 when the digits do not fit
};

std::optional<CellParts> readCell(QStringView text)
{
    CellParts parts;
    qsizetype i = 0;
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        parts.columnDollar = true;
        ++i;
    }
    const qsizetype lettersStart = i;
    while (i < text.size() && i - lettersStart < 4 && text[i].isLetter() && text[i].unicode() < 128) {
        ++i;
    }
    const qsizetype letterCount = i - lettersStart;
    if (letterCount < 1 || letterCount > 3) {
        return std::nullopt;
    }
    parts.letters = text.mid(lettersStart, letterCount).toString();
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        parts.rowDollar = true;
        ++i;
    }
    const QStringView digits = text.mid(i);
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    parts.row = digits.toLongLong(&ok);
    if (!ok) {
        parts.row = -1;
    }
    return parts;
}

// "$12" into (dollar, 12); row -1 when the digits do not fit.
std::pair<bool, qint64> readRowEnd(QStringView text)
{
    const bool dollar = text.startsWith(QLatin1Char('$'));
    bool ok = false;
    const qint64 row = text.mid(dollar ? 1 : 0).toLongLong(&ok);
    return {dollar, ok ? row : -1};
}

QString withRow(const CellParts& cell, qint64 row)
{
    return (cell.columnDollar ? QStringLiteral("$") : QString()) + cell.letters
           + (cell.rowDollar ? QStringLiteral("$") : QString()) + QString::number(row);
}

QString withDollar(bool dollar, const QString& text)
{
    return dollar ? QLatin1Char('$') + text : text;
}

const QString refError = QStringLiteral("#REF!");

// A lone surrogate would make the matcher refuse the whole text; in its
// place U+FFFD is a name character just as the half was, and keeps offsets.
QString matchableText(const QString& text)
{
    QString copy;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        bool lone = false;
        if (c.isHighSurrogate()) {
            lone = i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
            if (!lone) {
                ++i;
                continue;
            }
        } else if (c.isLowSurrogate()) {
            lone = true;
        }
        if (lone) {
            if (copy.isNull()) {
                copy = text;
            }
            copy[i] = QChar(0xFFFD);
        }
    }
    return copy.isNull() ? text : copy;
}

} // namespace

int columnIndexOf(const QString& letters)
{
    qint64 value = 0;
    for (const QChar c : letters) {
        value = value * 26 + (c.toUpper().unicode() - 'A' + 1);
        if (value > sheetGrid::columns * 27LL) {
            break; // far past the grid already; keeps the sum small
        }
    }
    return int(value - 1);
}

QString unquoteSheet(const QString& prefix)
{
    QString name = prefix.endsWith(QLatin1Char('!')) ? prefix.chopped(1) : prefix;
    if (name.size() > 1 && name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\''))) {
        name = name.mid(1, name.size() - 2);
        name.replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    return name;
}

bool sameSheet(const QString& a, const QString& b)
{
    return a.toLower() == b.toLower();
}

QString rewriteRefs(const QString& formula, const RefRewriter& rewrite)
{
    // Quick exit: a reference needs a digit or a colon.
    bool candidate = false;
    for (const QChar c : formula) {
        if (c == QLatin1Char(':') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            candidate = true;
            break;
        }
    }
    if (!candidate) {
        return formula;
    }
    const QString subject = matchableText(formula);
    QString out;
    qsizetype copied = 0;
    auto it = refPattern().globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.hasCaptured(1) || match.hasCaptured(2) || match.hasCaptured(3)) {
            continue;
        }
        RefKind kind = RefKind::col;
        QString first;
        std::optional<QString> second;
        if (match.hasCaptured(5)) {
            kind = RefKind::cell;
            first = match.captured(5);
            if (match.hasCaptured(6)) {
                second = match.captured(6);
            }
            bool name = columnIndexOf(readCell(first)->letters) >= sheetGrid::columns;
            if (second) {
                name = name || columnIndexOf(readCell(*second)->letters) >= sheetGrid::columns;
            }
            if (name) {
                continue;
            }
        } else if (match.hasCaptured(7)) {
            kind = RefKind::row;
            first = match.captured(7);
            second = match.captured(8);
        } else {
            first = match.captured(9);
            second = match.captured(10);
        }
        std::optional<QString> sheet;
        if (match.hasCaptured(4)) {
            sheet = unquoteSheet(formula.mid(match.capturedStart(4), match.capturedLength(4)));
        }
        const std::optional<QString> replacement = rewrite(sheet, first, second, kind);
        if (!replacement) {
            continue;
        }
        const qsizetype referenceStart = match.hasCaptured(4) ? match.capturedEnd(4) : match.capturedStart(0);
        out += QStringView(formula).mid(copied, referenceStart - copied);
        out += *replacement;
        copied = match.capturedEnd(0);
    }
    if (copied == 0) {
        return formula;
    }
    out += QStringView(formula).mid(copied);
    return out;
}

std::optional<std::pair<qint64, qint64>> moveRange(qint64 first, qint64 last, int row, bool insert)
{
    const qint64 r = qint64(row) + 1;
    if (insert) {
        return std::pair{first >= r ? first + 1 : first, last >= r ? last + 1 : last};
    }
    if (first == r && last == r) {
        return std::nullopt;
    }
    return std::pair{first > r ? first - 1 : first, last >= r ? last - 1 : last};
}

QString shiftFormulaRows(const QString& formula, int row, const std::optional<QString>& currentSheet, bool insert,
                         const QString& targetSheet)
{
    const qint64 r = qint64(row) + 1;
    return rewriteRefs(formula, [&](const std::optional<QString>& sheet, const QString& first,
                                    const std::optional<QString>& second, RefKind kind) -> std::optional<QString> {
        if (kind == RefKind::col) {
            return std::nullopt;
        }
        const std::optional<QString>& owner = sheet ? sheet : currentSheet;
        if (!owner || !sameSheet(*owner, targetSheet)) {
            return std::nullopt;
        }
        if (kind == RefKind::row) {
            const auto [firstDollar, firstRow] = readRowEnd(first);
            const auto [lastDollar, lastRow] = readRowEnd(*second);
            if (firstRow < 0 || lastRow < 0) {
                return std::nullopt;
            }
            const auto moved = moveRange(firstRow, lastRow, row, insert);
            if (!moved) {
                return refError;
            }
            // Rows pushed past the grid are gone; the range keeps the rest.
            if (moved->first > sheetGrid::rows && moved->second > sheetGrid::rows) {
                return refError;
            }
            return withDollar(firstDollar, QString::number(qMin<qint64>(moved->first, sheetGrid::rows))) + QLatin1Char(':')
                   + withDollar(lastDollar, QString::number(qMin<qint64>(moved->second, sheetGrid::rows)));
        }
        const CellParts a = *readCell(first);
        if (a.row < 0) {
            return std::nullopt;
        }
        if (!second) {
            qint64 n = a.row;
            if (insert) {
                if (n >= r) {
                    ++n;
                }
            } else if (n == r) {
                return refError;
            } else if (n > r) {
                --n;
            }
            if (n == a.row) {
                return std::nullopt;
            }
            if (n > sheetGrid::rows) {
                return refError;
            }
            return withRow(a, n);
        }
        const CellParts b = *readCell(*second);
        if (b.row < 0) {
            return std::nullopt;
        }
        const auto moved = moveRange(a.row, b.row, row, insert);
        if (!moved) {
            return refError;
        }
        if (moved->first == a.row && moved->second == b.row) {
            return std::nullopt;
        }
        if (moved->first > sheetGrid::rows && moved->second > sheetGrid::rows) {
            return refError;
        }
        // A range written bottom-up keeps its order; an end that passed the
        // grid stops at its last row.
        return withRow(a, qMin<qint64>(moved->first, sheetGrid::rows)) + QLatin1Char(':')
               + withRow(b, qMin<qint64>(moved->second, sheetGrid::rows));
    });
}

QString translateFormula(const QString& formula, int rowDelta, int columnDelta)
{
    if (rowDelta == 0 && columnDelta == 0) {
        return formula;
    }
    return rewriteRefs(formula, [&](const std::optional<QString>&, const QString& first,
                                    const std::optional<QString>& second, RefKind kind) -> std::optional<QString> {
        if (kind == RefKind::cell) {
            QStringList parts;
            for (const QString* piece : {&first, second ? &*second : nullptr}) {
                if (!piece) {
                    continue;
                }
                const CellParts cell = *readCell(*piece);
                const qint64 column = columnIndexOf(cell.letters) + (cell.columnDollar ? 0 : columnDelta);
                const qint64 row = cell.row < 0 ? -1 : cell.row + (cell.rowDollar ? 0 : rowDelta);
                if (column < 0 || column >= sheetGrid::columns || row < 1 || row > sheetGrid::rows) {
                    return refError;
                }
                parts << withDollar(cell.columnDollar, columnLetters(int(column))) + withDollar(cell.rowDollar, QString::number(row));
            }
            return parts.join(QLatin1Char(':'));
        }
        if (kind == RefKind::row) {
            QStringList ends;
            for (const QString* piece : {&first, &*second}) {
                const auto [dollar, number] = readRowEnd(*piece);
                if (dollar) {
                    ends << *piece;
                    continue;
                }
                const qint64 moved = number < 0 ? -1 : number + rowDelta;
                if (moved < 1 || moved > sheetGrid::rows) {
                    return refError;
                }
                ends << QString::number(moved);
            }
            return ends.join(QLatin1Char(':'));
        }
        QStringList ends;
        for (const QString* piece : {&first, &*second}) {
            if (piece->startsWith(QLatin1Char('$'))) {
                ends << *piece;
                continue;
            }
            const qint64 moved = qint64(columnIndexOf(*piece)) + columnDelta;
            ends << (moved >= 0 && moved < sheetGrid::columns ? columnLetters(int(moved)) : *piece);
        }
        return ends.join(QLatin1Char(':'));
    });
}

std::optional<QString> shiftSqref(const QString& sqref, int row, bool insert)
{
    thread_local const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList kept;
    for (const QString& piece : sqref.split(blanks, Qt::SkipEmptyParts)) {
        const QStringList ends = piece.split(QLatin1Char(':'));
        if (ends.size() > 2) {
            kept << piece;
            continue;
        }
        const auto a = readCell(ends.first());
        const auto b = readCell(ends.last());
        if (!a || !b || a->row < 0 || b->row < 0) {
            kept << piece;
            continue;
        }
        const auto moved = moveRange(a->row, b->row, row, insert);
        if (!moved || (moved->first > sheetGrid::rows && moved->second > sheetGrid::rows)) {
            continue;
        }
        const qint64 first = qMin<qint64>(moved->first, sheetGrid::rows);
        const qint64 last = qMin<qint64>(moved->second, sheetGrid::rows);
        kept << (ends.size() == 1 ? withRow(*a, first) : withRow(*a, first) + QLatin1Char(':') + withRow(*b, last));
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return kept.join(QLatin1Char(' '));
}

bool hasUnfollowableRefs(const QString& formula)
{
    thread_local const QRegularExpression indirect(QStringLiteral("\\bINDIRECT\\s*\\("),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (indirect.match(formula).hasMatch()) {
        return true;
    }
    auto it = refPattern().globalMatch(matchableText(formula));
    while (it.hasNext()) {
        const auto match = it.next();
        // '[1]Book'!A1 is a reference into another workbook too.
        if (match.hasCaptured(2) || match.hasCaptured(3) || match.captured(4).startsWith(QLatin1String("'["))) {
            return true;
        }
    }
    return false;
}

} // namespace orvel
