#include "services/sheets/formula_refs.h"

#include "services/office/spreadsheet_document.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace orvel {

namespace {

// The scan over a formula's UTF-16 units. It finds what one pattern of
// alternatives would, left to right, each at the first place it fits:
//   a string literal "..." (doubled quotes inside),
//   a reference into another workbook [n]Name!A1 or [n]'Name'!A1:B2,
//   a structured reference [...] with one level of nested brackets,
//   a reference: an optional prefix 'Quoted'! or Name!, then a cell A1, a
//   cell range A1:B2, a row range 3:7 or a column range A:C (each end with
//   optional $ signs), not after a name character, $ or apostrophe, and not
//   before a letter, digit, "_", "(", "[", "!" or ".".
// Units from U+00A0 up (surrogate halves included) count as name
// characters, as supplementary characters and U+FFFD do. Nothing is
// allocated; the hot callers copy a formula only when a reference changes.

bool isLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// What a bare sheet name may hold after its first character.
bool isNameUnit(char16_t c)
{
    return isLetter(c) || isDigit(c) || c == u'_' || c == u'.' || c >= 0xA0;
}

bool isNameStart(char16_t c)
{
    return isLetter(c) || c == u'_' || c >= 0xA0;
}

// A reference never starts right after one of these...
bool blocksBefore(char16_t c)
{
    return isNameUnit(c) || c == u'$' || c == u'\'';
}

// ...nor ends right before one of these.
bool blocksAfter(char16_t c)
{
    return isLetter(c) || isDigit(c) || c == u'_' || c == u'(' || c == u'[' || c == u'!' || c == u'.';
}

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype size() const { return end - start; }
};

enum class TokenKind { text, external, structured, ref };

struct Token {
    TokenKind kind = TokenKind::text;
    Span whole;
    std::optional<Span> prefix; // with its "!"
    RefKind refKind = RefKind::cell;
    Span first;
    std::optional<Span> second;
};

class RefScanner {
public:
    explicit RefScanner(QStringView text) : _text(text), _units(text.utf16()), _size(text.size()) {}

    // The next string literal, external or structured reference, or
    // reference; false at the end.
    bool next(Token& token)
    {
        while (_at < _size) {
            const qsizetype p = _at;
            const char16_t c = _units[p];
            if (c == u'"') {
                if (const qsizetype end = stringEnd(p); end >= 0) {
                    token = Token{TokenKind::text, {p, end}, {}, RefKind::cell, {}, {}};
                    _at = end;
                    return true;
                }
            } else if (c == u'[') {
                if (const qsizetype end = externalEnd(p); end >= 0) {
                    token = Token{TokenKind::external, {p, end}, {}, RefKind::cell, {}, {}};
                    _at = end;
                    return true;
                }
                if (const qsizetype end = structuredEnd(p); end >= 0) {
                    token = Token{TokenKind::structured, {p, end}, {}, RefKind::cell, {}, {}};
                    _at = end;
                    return true;
                }
            } else if (reference(p, token)) {
                _at = token.whole.end;
                return true;
            }
            ++_at;
        }
        return false;
    }

    QStringView view(Span span) const { return _text.mid(span.start, span.size()); }

private:
    char16_t at(qsizetype i) const { return i < _size ? _units[i] : char16_t(0); }

    // Past the closing quote; -1 when none fits. Without a lone closing
    // quote the literal ends at the first quote of its last doubled pair.
    qsizetype stringEnd(qsizetype p) const
    {
        qsizetype lastPair = -1;
        for (qsizetype i = p + 1; i < _size;) {
            if (_units[i] != u'"') {
                ++i;
            } else if (at(i + 1) == u'"') {
                lastPair = i;
                i += 2;
            } else {
                return i + 1;
            }
        }
        return lastPair >= 0 ? lastPair + 1 : -1;
    }

    // 'name' with doubled apostrophes inside, at least one character: past
    // the closing apostrophe, -1 when none. (A prefix needs "!" after it, so
    // only a lone closing apostrophe can end one.)
    qsizetype quotedEnd(qsizetype p) const
    {
        for (qsizetype i = p + 1; i < _size;) {
            if (_units[i] != u'\'') {
                ++i;
            } else if (at(i + 1) == u'\'') {
                i += 2;
            } else {
                return i > p + 1 ? i + 1 : -1;
            }
        }
        return -1;
    }

    // $?letters{1,3}$?digits+ at i: its end, -1 when it is not one.
    qsizetype cellEnd(qsizetype i) const
    {
        if (at(i) == u'$') {
            ++i;
        }
        const qsizetype letters = i;
        while (isLetter(at(i))) {
            ++i;
        }
        if (i == letters || i - letters > 3) {
            return -1;
        }
        if (at(i) == u'$') {
            ++i;
        }
        const qsizetype digits = i;
        while (isDigit(at(i))) {
            ++i;
        }
        return i == digits ? -1 : i;
    }

    // $?digits+ or $?letters{1,3} at i: its end, -1 when it is not one.
    qsizetype runEnd(qsizetype i, bool (*unit)(char16_t), qsizetype most) const
    {
        if (at(i) == u'$') {
            ++i;
        }
        const qsizetype start = i;
        while (unit(at(i))) {
            ++i;
        }
        return i == start || i - start > most ? -1 : i;
    }

    qsizetype externalEnd(qsizetype p) const
    {
        qsizetype i = p + 1;
        const qsizetype digits = i;
        while (isDigit(at(i))) {
            ++i;
        }
        if (i == digits || at(i) != u']') {
            return -1;
        }
        ++i;
        if (at(i) == u'\'') {
            i = quotedEnd(i);
            if (i < 0) {
                return -1;
            }
        } else {
            const qsizetype name = i;
            while (isLetter(at(i)) || isDigit(at(i)) || at(i) == u'_' || at(i) == u'.') {
                ++i;
            }
            if (i == name) {
                return -1;
            }
        }
        if (at(i) != u'!') {
            return -1;
        }
        const qsizetype first = cellEnd(i + 1);
        if (first < 0) {
            return -1;
        }
        if (at(first) == u':') {
            if (const qsizetype second = cellEnd(first + 1); second >= 0) {
                return second;
            }
        }
        return first;
    }

    qsizetype structuredEnd(qsizetype p)
    {
        for (qsizetype i = p + 1; i < _size;) {
            const char16_t c = _units[i];
            if (c == u']') {
                return i + 1;
            }
            if (c == u'[') {
                const qsizetype close = closeFrom(i + 1);
                if (close < 0) {
                    return -1;
                }
                i = close + 1;
            } else {
                ++i;
            }
        }
        return -1;
    }

    // The next "]" from i. Remembered, so a run of unclosed brackets does
    // not search the rest of the formula once for each.
    qsizetype closeFrom(qsizetype i)
    {
        if (_closeSearched < 0 || i < _closeSearched || (_close >= 0 && i > _close)) {
            _closeSearched = i;
            _close = _text.indexOf(u']', i);
        }
        return _close;
    }

    // The reference after an optional prefix, at q.
    bool body(qsizetype q, Token& token) const
    {
        if (const qsizetype first = cellEnd(q); first >= 0) {
            if (at(first) == u':') {
                if (const qsizetype second = cellEnd(first + 1); second >= 0 && !blocksAfter(at(second))) {
                    token.refKind = RefKind::cell;
                    token.first = {q, first};
                    token.second = Span{first + 1, second};
                    token.whole.end = second;
                    return true;
                }
            }
            if (!blocksAfter(at(first))) {
                token.refKind = RefKind::cell;
                token.first = {q, first};
                token.second.reset();
                token.whole.end = first;
                return true;
            }
            return false;
        }
        for (const RefKind kind : {RefKind::row, RefKind::col}) {
            const auto unit = kind == RefKind::row ? isDigit : isLetter;
            const qsizetype most = kind == RefKind::row ? _size : 3;
            const qsizetype first = runEnd(q, unit, most);
            if (first < 0 || at(first) != u':') {
                continue;
            }
            const qsizetype second = runEnd(first + 1, unit, most);
            if (second < 0 || blocksAfter(at(second))) {
                continue;
            }
            token.refKind = kind;
            token.first = {q, first};
            token.second = Span{first + 1, second};
            token.whole.end = second;
            return true;
        }
        return false;
    }

    bool reference(qsizetype p, Token& token) const
    {
        if (p > 0 && blocksBefore(_units[p - 1])) {
            return false;
        }
        token = Token{TokenKind::ref, {p, p}, {}, RefKind::cell, {}, {}};
        qsizetype bang = -1;
        if (_units[p] == u'\'') {
            const qsizetype end = quotedEnd(p);
            if (end >= 0 && at(end) == u'!') {
                bang = end;
            }
        } else if (isNameStart(_units[p])) {
            qsizetype i = p + 1;
            while (isNameUnit(at(i))) {
                ++i;
            }
            if (at(i) == u'!') {
                bang = i;
            }
        }
        if (bang >= 0) {
            token.prefix = Span{p, bang + 1};
            if (body(bang + 1, token)) {
                return true;
            }
            token.prefix.reset();
        }
        return body(p, token);
    }

    QStringView _text;
    const char16_t* _units;
    qsizetype _size;
    qsizetype _at = 0;
    qsizetype _closeSearched = -1;
    qsizetype _close = -1;
};

// The one-based row of a cell part ($A$12) or row end ($12): its trailing
// digits, -1 when they do not fit.
qint64 rowOf(QStringView part)
{
    qsizetype i = part.size();
    while (i > 0 && isDigit(part[i - 1].unicode())) {
        --i;
    }
    qint64 row = 0;
    for (qsizetype k = i; k < part.size(); ++k) {
        const int digit = part[k].unicode() - u'0';
        if (row > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return -1;
        }
        row = row * 10 + digit;
    }
    return row;
}

// The zero-based column of a cell part's letters (up to three).
int columnOfPart(QStringView part)
{
    int value = 0;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        if (isLetter(u)) {
            value = value * 26 + ((u | 0x20) - u'a' + 1);
        }
    }
    return value - 1;
}

// A cell token whose column lies past XFD is a name, not a reference.
bool isNameLike(const RefScanner& scanner, const Token& token)
{
    if (token.refKind != RefKind::cell) {
        return false;
    }
    if (columnOfPart(scanner.view(token.first)) >= sheetGrid::columns) {
        return true;
    }
    return token.second && columnOfPart(scanner.view(*token.second)) >= sheetGrid::columns;
}

void appendNumber(QString& out, qint64 number)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    std::reverse(digits, digits + count);
    out += QLatin1StringView(digits, count);
}

// The part with its row replaced: everything before its trailing digits as
// written, then row.
void appendWithRow(QString& out, QStringView part, qint64 row)
{
    qsizetype i = part.size();
    while (i > 0 && isDigit(part[i - 1].unicode())) {
        --i;
    }
    out += part.first(i);
    appendNumber(out, row);
}

// The sheet a prefix names, compared with target as sameSheet does, without
// copying for plain ASCII names.
bool prefixNames(QStringView prefix, const QString& target)
{
    const QStringView name = prefix.chopped(1);
    if (!name.startsWith(u'\'')) {
        bool ascii = true;
        for (const QChar c : name) {
            ascii = ascii && c.unicode() < 0x80;
        }
        for (const QChar c : target) {
            ascii = ascii && c.unicode() < 0x80;
        }
        if (ascii) {
            return name.compare(target, Qt::CaseInsensitive) == 0;
        }
    }
    return sameSheet(unquoteSheet(prefix.toString()), target);
}

const QString refError = QStringLiteral("#REF!");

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

QString withRow(const CellParts& cell, qint64 row)
{
    return (cell.columnDollar ? QStringLiteral("$") : QString()) + cell.letters
           + (cell.rowDollar ? QStringLiteral("$") : QString()) + QString::number(row);
}

// Whether the text can hold a reference at all: every kind has a digit or
// a colon.
bool mayHoldReference(QStringView formula)
{
    for (const QChar c : formula) {
        if (c == u':' || isDigit(c.unicode())) {
            return true;
        }
    }
    return false;
}

// INDIRECT( in any letter case, as a word of its own, blanks allowed before
// the parenthesis; inside string literals too.
bool mentionsIndirect(QStringView formula)
{
    static constexpr char16_t word[] = u"indirect";
    constexpr qsizetype length = 8;
    const auto isWord = [](char16_t c) { return isLetter(c) || isDigit(c) || c == u'_'; };
    for (qsizetype i = 0; i + length <= formula.size(); ++i) {
        qsizetype k = 0;
        while (k < length && (formula[i + k].unicode() | 0x20) == word[k]) {
            ++k;
        }
        if (k < length || (i > 0 && isWord(formula[i - 1].unicode()))) {
            continue;
        }
        qsizetype j = i + length;
        while (j < formula.size() && QStringView(u" \t\n\v\f\r").contains(formula[j])) {
            ++j;
        }
        if (j < formula.size() && formula[j] == u'(') {
            return true;
        }
    }
    return false;
}

// One end of a reference moved for translateFormula; none when it leaves
// the grid (the whole reference is then "#REF!").
struct MovedEnd {
    bool columnDollar = false;
    qint64 column = -1; // -1: no column (a row end)
    bool rowDollar = false;
    qint64 row = -1;    // -1: no row (a column end)
    QStringView kept;   // written as it is when not empty
};

std::optional<MovedEnd> movedEnd(QStringView part, RefKind kind, int rowDelta, int columnDelta)
{
    MovedEnd end;
    const bool dollar = part.startsWith(u'$');
    if (kind == RefKind::row) {
        if (dollar) {
            end.kept = part;
            return end;
        }
        const qint64 row = rowOf(part);
        end.row = row < 0 ? -1 : row + rowDelta;
        if (end.row < 1 || end.row > sheetGrid::rows) {
            return std::nullopt;
        }
        return end;
    }
    if (kind == RefKind::col) {
        const qint64 column = qint64(columnOfPart(part)) + columnDelta;
        if (dollar || column < 0 || column >= sheetGrid::columns) {
            end.kept = part; // a column moved past the grid stays as written
        } else {
            end.column = column;
        }
        return end;
    }
    qsizetype letters = dollar ? 1 : 0;
    while (isLetter(part[letters].unicode())) {
        ++letters;
    }
    end.columnDollar = dollar;
    end.rowDollar = part[letters] == u'$';
    end.column = qint64(columnOfPart(part)) + (end.columnDollar ? 0 : columnDelta);
    const qint64 row = rowOf(part);
    end.row = row < 0 ? -1 : row + (end.rowDollar ? 0 : rowDelta);
    if (end.column < 0 || end.column >= sheetGrid::columns || end.row < 1 || end.row > sheetGrid::rows) {
        return std::nullopt;
    }
    return end;
}

void appendColumn(QString& out, qint64 column)
{
    char letters[8];
    int count = 0;
    for (qint64 n = column + 1; n >= 1 && count < 8; n = (n - 1) / 26) {
        letters[count++] = char('A' + (n - 1) % 26);
    }
    std::reverse(letters, letters + count);
    out += QLatin1StringView(letters, count);
}

void appendEnd(QString& out, const MovedEnd& end)
{
    if (!end.kept.isEmpty()) {
        out += end.kept;
        return;
    }
    if (end.column >= 0) {
        if (end.columnDollar) {
            out += u'$';
        }
        appendColumn(out, end.column);
    }
    if (end.row >= 0) {
        if (end.rowDollar) {
            out += u'$';
        }
        appendNumber(out, end.row);
    }
}

// The reference as it reads rowDelta rows and columnDelta columns away:
// relative parts move and are written in upper case, $ parts stay.
void appendTranslated(QString& out, QStringView first, QStringView second, const Token& token, int rowDelta,
                      int columnDelta)
{
    const auto a = movedEnd(first, token.refKind, rowDelta, columnDelta);
    const auto b = token.second ? movedEnd(second, token.refKind, rowDelta, columnDelta) : a;
    if (!a || !b) {
        out += refError;
        return;
    }
    appendEnd(out, *a);
    if (token.second) {
        out += u':';
        appendEnd(out, *b);
    }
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
    if (!mayHoldReference(formula)) {
        return formula;
    }
    RefScanner scanner(formula);
    QString out;
    qsizetype copied = 0;
    Token token;
    while (scanner.next(token)) {
        if (token.kind != TokenKind::ref || isNameLike(scanner, token)) {
            continue;
        }
        std::optional<QString> sheet;
        if (token.prefix) {
            sheet = unquoteSheet(scanner.view(*token.prefix).toString());
        }
        std::optional<QString> second;
        if (token.second) {
            second = scanner.view(*token.second).toString();
        }
        const std::optional<QString> replacement = rewrite(sheet, scanner.view(token.first).toString(), second, token.refKind);
        if (!replacement) {
            continue;
        }
        const qsizetype referenceStart = token.prefix ? token.prefix->end : token.whole.start;
        out += QStringView(formula).mid(copied, referenceStart - copied);
        out += *replacement;
        copied = token.whole.end;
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

std::optional<QString> shiftedFormulaRows(const QString& formula, int row, bool insert, bool ownSheetMoves,
                                          const QString& targetSheet)
{
    if (!mayHoldReference(formula)) {
        return std::nullopt;
    }
    RefScanner scanner(formula);
    QString out;
    qsizetype copied = -1; // nothing replaced yet
    const auto replace = [&](const Token& token) {
        if (copied < 0) {
            out.reserve(formula.size() + 8);
            copied = 0;
        }
        const qsizetype referenceStart = token.prefix ? token.prefix->end : token.whole.start;
        out += QStringView(formula).mid(copied, referenceStart - copied);
        copied = token.whole.end;
    };
    Token token;
    while (scanner.next(token)) {
        if (token.kind != TokenKind::ref || token.refKind == RefKind::col || isNameLike(scanner, token)) {
            continue;
        }
        if (!(token.prefix ? prefixNames(scanner.view(*token.prefix), targetSheet) : ownSheetMoves)) {
            continue;
        }
        const QStringView first = scanner.view(token.first);
        const qint64 a = rowOf(first);
        if (a < 0) {
            continue;
        }
        if (!token.second) {
            qint64 n = a;
            if (insert) {
                if (n > row) {
                    ++n;
                }
            } else if (n == qint64(row) + 1) {
                replace(token);
                out += refError;
                continue;
            } else if (n > row) {
                --n;
            }
            if (n == a) {
                continue;
            }
            replace(token);
            if (n > sheetGrid::rows) {
                out += refError;
            } else {
                appendWithRow(out, first, n);
            }
            continue;
        }
        const QStringView second = scanner.view(*token.second);
        const qint64 b = rowOf(second);
        if (b < 0) {
            continue;
        }
        // Rows pushed past the grid are gone; a range keeps the rest and
        // stops at the last row. A range written bottom-up keeps its order.
        const auto moved = moveRange(a, b, row, insert);
        const bool gone = !moved || (moved->first > sheetGrid::rows && moved->second > sheetGrid::rows);
        const qint64 newFirst = gone ? 0 : qMin<qint64>(moved->first, sheetGrid::rows);
        const qint64 newLast = gone ? 0 : qMin<qint64>(moved->second, sheetGrid::rows);
        if (!gone && newFirst == a && newLast == b) {
            continue;
        }
        replace(token);
        if (gone) {
            out += refError;
            continue;
        }
        appendWithRow(out, first, newFirst);
        out += u':';
        appendWithRow(out, second, newLast);
    }
    if (copied < 0) {
        return std::nullopt;
    }
    out += QStringView(formula).mid(copied);
    return out;
}

QString shiftFormulaRows(const QString& formula, int row, const std::optional<QString>& currentSheet, bool insert,
                         const QString& targetSheet)
{
    const bool ownSheetMoves = currentSheet && sameSheet(*currentSheet, targetSheet);
    return shiftedFormulaRows(formula, row, insert, ownSheetMoves, targetSheet).value_or(formula);
}

QString translateFormula(const QString& formula, int rowDelta, int columnDelta)
{
    if ((rowDelta == 0 && columnDelta == 0) || !mayHoldReference(formula)) {
        return formula;
    }
    RefScanner scanner(formula);
    QString out;
    out.reserve(formula.size() + 8);
    qsizetype copied = 0;
    Token token;
    while (scanner.next(token)) {
        if (token.kind != TokenKind::ref || isNameLike(scanner, token)) {
            continue;
        }
        const qsizetype referenceStart = token.prefix ? token.prefix->end : token.whole.start;
        out += QStringView(formula).mid(copied, referenceStart - copied);
        copied = token.whole.end;
        appendTranslated(out, scanner.view(token.first), token.second ? scanner.view(*token.second) : QStringView(), token,
                         rowDelta, columnDelta);
    }
    if (copied == 0) {
        return formula;
    }
    out += QStringView(formula).mid(copied);
    return out;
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
    if (mentionsIndirect(formula)) {
        return true;
    }
    // Each of the other kinds holds a bracket.
    if (!formula.contains(u'[')) {
        return false;
    }
    RefScanner scanner(formula);
    Token token;
    while (scanner.next(token)) {
        // '[1]Book'!A1 is a reference into another workbook too.
        if (token.kind == TokenKind::external || token.kind == TokenKind::structured
            || (token.kind == TokenKind::ref && token.prefix && scanner.view(*token.prefix).startsWith(u"'["))) {
            return true;
        }
    }
    return false;
}

namespace {

// Functions whose result follows something other than the cells they name.
bool isUnfollowedFunction(QStringView name)
{
    static const char* const names[] = {"INDIRECT", "OFFSET", "NOW", "TODAY", "RAND", "RANDBETWEEN", "RANDARRAY", "CELL", "INFO",
                                        "ROW", "ROWS", "COLUMN", "COLUMNS", "SHEET", "SHEETS", "FORMULATEXT", "ISFORMULA",
                                        "GETPIVOTDATA", "RTD", "CALL", "WEBSERVICE", "IMAGE", "LET", "LAMBDA"};
    QStringView bare = name;
    for (const char16_t* prefix : {u"_xlfn._xlws.", u"_xlfn.", u"_xlws."}) {
        if (bare.startsWith(QStringView(prefix), Qt::CaseInsensitive)) {
            bare = bare.mid(QStringView(prefix).size());
            break;
        }
    }
    for (const char* known : names) {
        if (bare.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool isFormulaWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'$' || c == u'\\';
}

// Functions of the formula's own place in the grid (or of the place of what
// they name), not of any cell's value.
bool isPositionFunction(QStringView name)
{
    for (const char* known : {"ROW", "COLUMN", "ROWS", "COLUMNS"}) {
        if (name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Past the bracket that closes the one at open, one level of nesting inside
// ([[#This Row],[Qty]]); -1 when it is not closed.
qsizetype bracketEnd(const QString& formula, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < formula.size(); ++i) {
        if (formula[i] == u'[') {
            ++depth;
        } else if (formula[i] == u']' && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// Whether the bracket group from open to end names another workbook rather
// than a table's columns: no table name before it, and a sheet name or "!"
// right after it ([1]Sheet1!A1, [other.xlsx]Sheet1!A1, [1]!Name).
bool opensOtherWorkbook(const QString& formula, qsizetype open, qsizetype end)
{
    if (open > 0 && (isFormulaWordChar(formula[open - 1]) || formula[open - 1] == u']')) {
        return false;
    }
    if (end >= formula.size()) {
        return false;
    }
    const QChar next = formula[end];
    return next == u'!' || next == u'\'' || next.isLetterOrNumber() || next == u'_';
}

// Past an error value at i ("#REF!", "#N/A", "#DIV/0!", "#NAME?"): it reads
// no cell.
qsizetype errorValueEnd(const QString& formula, qsizetype i)
{
    qsizetype j = i + 1;
    while (j < formula.size() && (isLetter(formula[j].unicode()) || isDigit(formula[j].unicode()) || formula[j] == u'/' || formula[j] == u'_')) {
        ++j;
    }
    if (j < formula.size() && (formula[j] == u'!' || formula[j] == u'?')) {
        ++j;
    }
    return j;
}

// Whether every word outside strings and sheet names is a function, a cell,
// row or column address, a sheet prefix, a truth value or a defined name
// that names resolves; the cells those names read go into nameInputs.
bool wordsResolve(const QString& formula, const NameInputs& names, QList<FormulaInput>& nameInputs,
                  FormulaBeyondCells* beyond)
{
    thread_local const QRegularExpression cell(QStringLiteral("^\\$?[A-Za-z]{1,3}\\$?[0-9]+$"));
    thread_local const QRegularExpression column(QStringLiteral("^\\$?[A-Za-z]{1,3}$"));
    // The sheet written right before the "!" at prefixEnd, for a name after it.
    std::optional<QString> prefix;
    qsizetype prefixEnd = -1;
    for (qsizetype i = 0; i < formula.size(); ++i) {
        const QChar c = formula[i];
        if (c == u'"' || c == u'\'') {
            // A string literal or a quoted sheet name; a doubled quote is one.
            qsizetype j = i + 1;
            while (j < formula.size()) {
                if (formula[j] == c) {
                    if (j + 1 < formula.size() && formula[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            if (c == u'\'' && j + 1 < formula.size() && formula[j + 1] == u'!') {
                prefix = unquoteSheet(formula.mid(i, j + 1 - i));
                prefixEnd = j + 1;
            }
            i = j;
            continue;
        }
        if (c == u'#') {
            i = errorValueEnd(formula, i) - 1;
            continue;
        }
        if (c == u'[') {
            if (!beyond) {
                return false; // structured reference or another workbook
            }
            const qsizetype close = bracketEnd(formula, i);
            if (close < 0) {
                return false;
            }
            if (!opensOtherWorkbook(formula, i, close)) {
                beyond->tables = true;
                i = close - 1;
                continue;
            }
            // [1]Sheet!A1, [other.xlsx]Sheet!$A$1:$B$2, [1]!Name: what it
            // names lies in the other workbook, whatever it is.
            beyond->otherWorkbook = true;
            qsizetype j = close;
            while (j < formula.size() && (isFormulaWordChar(formula[j]) && formula[j] != u'$')) {
                ++j;
            }
            if (j < formula.size() && formula[j] == u'!') {
                ++j;
            }
            while (j < formula.size() && (isFormulaWordChar(formula[j]) || formula[j] == u':')) {
                ++j;
            }
            i = j - 1;
            continue;
        }
        if (!(c.isLetter() || c == u'_' || c == u'\\') || (i > 0 && (isFormulaWordChar(formula[i - 1]) || formula[i - 1] == u'$'))) {
            continue;
        }
        qsizetype end = i;
        while (end < formula.size() && isFormulaWordChar(formula[end])) {
            ++end;
        }
        const QStringView word = QStringView(formula).mid(i, end - i);
        qsizetype next = end;
        while (next < formula.size() && formula[next] == u' ') {
            ++next;
        }
        const QChar after = next < formula.size() ? formula[next] : QChar();
        const QChar before = i > 0 ? formula[i - 1] : QChar();
        const qsizetype start = i;
        i = end - 1;
        if (after == u'(') {
            if (beyond && isPositionFunction(word)) {
                beyond->position = true;
                continue;
            }
            if (isUnfollowedFunction(word)) {
                return false;
            }
            continue;
        }
        if (beyond && after == u'[') {
            continue; // a table's name before its structured reference
        }
        if (after == u'!') {
            prefix = word.toString();
            prefixEnd = next;
            continue; // a sheet prefix
        }
        if (after == u':' || before == u':') {
            continue; // a piece of a range
        }
        if (cell.match(word).hasMatch() || word.compare(u"TRUE", Qt::CaseInsensitive) == 0
            || word.compare(u"FALSE", Qt::CaseInsensitive) == 0) {
            continue;
        }
        if (!names) {
            return false;
        }
        const bool qualified = before == u'!' && prefixEnd == start - 1;
        const auto read = names(word.toString(), qualified ? prefix : std::nullopt);
        if (!read) {
            return false;
        }
        nameInputs.append(*read);
    }
    return true;
}

qint64 rowOfPiece(QStringView piece)
{
    qsizetype start = piece.size();
    while (start > 0 && piece[start - 1].isDigit()) {
        --start;
    }
    bool ok = false;
    const qint64 row = piece.mid(start).toLongLong(&ok);
    return ok ? row - 1 : -1;
}

int columnOfPiece(QStringView piece)
{
    QString letters;
    for (const QChar c : piece) {
        if (c.isLetter()) {
            letters += c;
        } else if (c != u'$') {
            break;
        }
    }
    return letters.isEmpty() ? -1 : columnIndexOf(letters);
}

} // namespace

std::optional<QList<FormulaInput>> formulaInputs(const QString& formula, const NameInputs& names,
                                                 FormulaBeyondCells* beyond)
{
    QList<FormulaInput> inputs;
    if (mentionsIndirect(formula) || !wordsResolve(formula, names, inputs, beyond)) {
        return std::nullopt;
    }
    if (!mayHoldReference(formula)) {
        return inputs;
    }
    RefScanner scanner(formula);
    Token token;
    // The reference right after [other.xlsx], which names that workbook's sheet.
    qsizetype otherSheetAt = -1;
    while (scanner.next(token)) {
        if (token.kind == TokenKind::external || token.kind == TokenKind::structured) {
            if (!beyond) {
                return std::nullopt;
            }
            if (token.kind == TokenKind::external || opensOtherWorkbook(formula, token.whole.start, token.whole.end)) {
                beyond->otherWorkbook = true;
                otherSheetAt = token.kind == TokenKind::external ? -1 : token.whole.end;
            } else {
                beyond->tables = true;
            }
            continue;
        }
        if (token.kind != TokenKind::ref) {
            continue;
        }
        if (token.whole.start == otherSheetAt
            || (token.prefix && scanner.view(*token.prefix).startsWith(u"'")
                && scanner.view(*token.prefix).contains(u'['))) {
            // '[1]Book'!A1, '[other.xlsx]Sheet1'!A1
            if (!beyond) {
                return std::nullopt;
            }
            beyond->otherWorkbook = true;
            continue;
        }
        if (isNameLike(scanner, token)) {
            return std::nullopt;
        }
        FormulaInput input;
        if (token.prefix) {
            input.sheet = unquoteSheet(scanner.view(*token.prefix).toString());
        }
        const QStringView first = scanner.view(token.first);
        const QStringView second = token.second ? scanner.view(*token.second) : first;
        switch (token.refKind) {
        case RefKind::cell:
            input.firstRow = rowOfPiece(first);
            input.lastRow = rowOfPiece(second);
            input.firstCol = columnOfPiece(first);
            input.lastCol = columnOfPiece(second);
            break;
        case RefKind::row:
            input.firstRow = rowOfPiece(first);
            input.lastRow = rowOfPiece(second);
            input.firstCol = 0;
            input.lastCol = sheetGrid::columns - 1;
            break;
        case RefKind::col:
            input.firstRow = 0;
            input.lastRow = sheetGrid::rows - 1;
            input.firstCol = columnOfPiece(first);
            input.lastCol = columnOfPiece(second);
            break;
        }
        if (input.firstRow < 0 || input.lastRow < 0 || input.firstCol < 0 || input.lastCol < 0) {
            return std::nullopt;
        }
        if (input.firstRow > input.lastRow) {
            std::swap(input.firstRow, input.lastRow);
        }
        if (input.firstCol > input.lastCol) {
            std::swap(input.firstCol, input.lastCol);
        }
        inputs.append(input);
    }
    return inputs;
}

std::optional<QList<FormulaInput>> definedNameInputs(const QString& text)
{
    const QString formula = text.startsWith(u'=') ? text.mid(1) : text;
    if (mayHoldReference(formula)) {
        RefScanner scanner(formula);
        Token token;
        while (scanner.next(token)) {
            if (token.kind != TokenKind::ref || isNameLike(scanner, token)) {
                continue;
            }
            // Every part of the reference fixed: a $ before each column
            // and each row it names.
            for (const auto& span : {std::optional<Span>(token.first), token.second}) {
                if (!span) {
                    continue;
                }
                const QStringView part = scanner.view(*span);
                const qsizetype dollars = part.count(u'$');
                if (dollars < (token.refKind == RefKind::cell ? 2 : 1)) {
                    return std::nullopt;
                }
            }
        }
    }
    return formulaInputs(formula);
}

} // namespace orvel
