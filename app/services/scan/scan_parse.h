#pragma once
// The text helpers shared by the business card and receipt parsers, and the
// regular expressions they are written in.
//
// The parsers' patterns use the ECMAScript dialect: \d and \b are ASCII, \s
// is any Unicode white space. ecmaRegex turns such a pattern into a
// QRegularExpression (PCRE2, whose \s is ASCII unless told otherwise) with
// the same meaning.
#include <QRegularExpression>
#include <QString>

namespace orvel::scan_parse {

// pattern with every \s (also inside a class) widened to the white space of
// ECMAScript; unicode patterns need nothing more, since \p{...} classes work
// in every pattern here.
QRegularExpression ecmaRegex(const QString& pattern, bool caseInsensitive = false);

// Recognised text cleaned: cut to 500 UTF-16 units, control and invisible
// characters removed, every run of white space made one space, trimmed.
QString clean(const QString& text);

// The number of non-overlapping matches of pattern in text.
int count(const QRegularExpression& pattern, const QString& text);

// text with every run of ECMAScript white space replaced by replacement.
QString replaceWhiteSpace(const QString& text, const QString& replacement);

// Letters (\p{L}), ASCII digits, letters or digits (\p{L}\p{N}).
const QRegularExpression& letterPattern();
const QRegularExpression& digitPattern();
const QRegularExpression& letterOrDigitPattern();

} // namespace orvel::scan_parse
