/*
 * Prepares recognised text for matching and supplies the regular expressions for it. Patterns pass
 * through ecmaRegex, which rewrites their white space escapes; replaceWhiteSpace uses one such
 * pattern, and clean builds on that. The shared patterns are function-local statics, compiled on
 * first use and then reused.
 */
#include "services/scan/scan_parse.h"

namespace orvel::scan_parse {

namespace {

// ECMAScript's white space and line terminators, for inside a class.
const QString ecmaSpaceClass = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

// Tab, line feed and carriage return are not listed, so they survive for clean to turn into
// spaces.
bool isCleanedAway(char16_t c)
{
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F || (c >= 0x200B && c <= 0x200F)
        || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

} // namespace

// Copies the pattern while tracking whether it is inside a class, since a nested bracket pair
// would change the meaning: \s+ becomes [...]+, but [\s,] becomes [...,].
QRegularExpression ecmaRegex(const QString& pattern, bool caseInsensitive)
{
    QString out;
    out.reserve(pattern.size() + 64);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            if (next == QLatin1Char('s')) {
                out += inClass ? ecmaSpaceClass : QLatin1Char('[') + ecmaSpaceClass + QLatin1Char(']');
            } else {
                // Escapes are copied as pairs, so an escaped bracket does not switch inClass.
                out += c;
                out += next;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('[') && !inClass) {
            inClass = true;
        } else if (c == QLatin1Char(']') && inClass) {
            inClass = false;
        }
        out += c;
    }
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (caseInsensitive) {
        options |= QRegularExpression::CaseInsensitiveOption;
    }
    QRegularExpression regex(out, options);
    Q_ASSERT_X(regex.isValid(), "ecmaRegex", qPrintable(regex.errorString() + QLatin1String(": ") + pattern));
    return regex;
}

// Characters are removed before white space is merged: a space, U+200B and another space leave two
// adjacent spaces, which then become one.
QString clean(const QString& text)
{
    const QString cut = text.size() > 500 ? text.left(500) : text;
    QString kept;
    kept.reserve(cut.size());
    for (const QChar c : cut) {
        if (!isCleanedAway(c.unicode())) {
            kept += c;
        }
    }
    return replaceWhiteSpace(kept, QStringLiteral(" ")).trimmed();
}

int count(const QRegularExpression& pattern, const QString& text)
{
    int n = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QString replaceWhiteSpace(const QString& text, const QString& replacement)
{
    static const QRegularExpression spaces = ecmaRegex(QStringLiteral("\\s+"));
    // QString::replace works in place, so it is given a copy.
    QString out = text;
    return out.replace(spaces, replacement);
}

const QRegularExpression& letterPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\p{L}"));
    return pattern;
}

const QRegularExpression& digitPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[0-9]"));
    return pattern;
}

const QRegularExpression& letterOrDigitPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{N}]"));
    return pattern;
}

} // namespace orvel::scan_parse
