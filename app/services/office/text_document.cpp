/*
 * Turns the bytes of a text file into what a viewer shows. readTextDocument reads the head of the
 * file and hands it, with the full length, to buildTextDocument, which decodes it and then
 * branches on the document type. Delimited files go through detectDelimiter and parseDelimited and
 * fill rows; the other types fill lines, with Markdown stripped of its marks and complete JSON
 * re-indented first. The helpers keep no state between calls, so the decoder and the tests can
 * also be used alone.
 */
#include "services/office/text_document.h"

#include "core/file_system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

namespace orvel {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// incomplete sequence.
bool isStrictUtf8(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        // The smallest code point that needs this many bytes; a lower result means an overlong
        // form.
        unsigned int min;
        unsigned int code;
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads length - 1 bytes past the lead byte.
        if (i + length > n) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // For example C0 80 decodes to 0, below the minimum of 0x80 for two bytes, and ED A0 80
        // decodes to the surrogate 0xD800; both are refused.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

QString decodeUtf16(const QByteArray& bytes, bool littleEndian)
{
    // Needs at least the two bytes of the mark, which both calls have checked. An odd last byte is
    // dropped by the division: 7 bytes give (7 - 2) / 2 = 2 units.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned a = p[2 * i], b = p[2 * i + 1];
        // The bytes 41 00 are the letter A in little-endian order, 00 41 in big-endian order.
        text[i] = QChar(char16_t(littleEndian ? (a | (b << 8)) : ((a << 8) | b)));
    }
    return text;
}

bool startsWith(const QByteArray& bytes, const char* prefix, int n)
{
    // The size is compared first, so a file shorter than the mark is never read past its end.
    return bytes.size() >= n && std::equal(prefix, prefix + n, bytes.constData());
}

} // namespace

QString decodeTextBytes(const QByteArray& bytes, bool partial)
{
    if (startsWith(bytes, "\xFF\xFE", 2)) {
        return decodeUtf16(bytes, true);
    }
    if (startsWith(bytes, "\xFE\xFF", 2)) {
        return decodeUtf16(bytes, false);
    }
    const qsizetype start = startsWith(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
    qsizetype end = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // A read that stops at a fixed size can split the last character, and that alone would fail
    // the strict test and turn the whole text into Latin-1. So step back over the continuation
    // bytes to the lead byte and see how many bytes it announces. With E2 82 at the end, looked is
    // 1 and E2 announces 3, more than the 2 present, so the text ends before E2.
    if (partial) {
        qsizetype looked = 0;
        qsizetype i = end - 1;
        while (i >= start && looked < 3 && (p[i] & 0xC0) == 0x80) {
            ++looked;
            --i;
        }
        // Three continuation bytes are as many as a sequence can have, so nothing is missing then
        // and the end stays.
        if (i >= start && looked < 3) {
            const int announced = p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : p[i] >= 0xC0 ? 2 : 1;
            if (announced > looked + 1) {
                end = i;
            }
        }
    }
    // One bad sequence decides for the whole text: it is never decoded partly as UTF-8 and partly
    // as Latin-1. Latin-1 gives each byte a character, so the fallback cannot fail.
    if (isStrictUtf8(p + start, end - start)) {
        return QString::fromUtf8(bytes.constData() + start, end - start);
    }
    return QString::fromLatin1(bytes.constData() + start, end - start);
}

// True when decodeTextBytes would fall back to Latin-1 for complete bytes. There is no partial
// flag here, so a sequence cut off at the end counts as legacy too. Empty input does not.
bool isLegacyEncodedText(const QByteArray& bytes)
{
    if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
        return false;
    }
    const qsizetype start = startsWith(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
    return !isStrictUtf8(reinterpret_cast<const unsigned char*>(bytes.constData()) + start, bytes.size() - start);
}

QString detectDelimiter(const QString& text, const QString& extension)
{
    if (extension.toLower() == QLatin1String(".tsv")) {
        return QStringLiteral("\t");
    }
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char('|')};
    int counts[4] = {0, 0, 0, 0};
    bool quotes = false;
    // Counts within the first record only. A line break inside quotes does not end it, and a
    // doubled quote flips the flag twice and so changes nothing.
    for (qsizetype i = 0; i < text.size() && i < textLimits::delimiterScan; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            quotes = !quotes;
        } else if (!quotes) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                break;
            }
            for (int k = 0; k < 4; ++k) {
                if (c == candidates[k]) {
                    ++counts[k];
                }
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 4; ++k) {
        // Strictly greater, so a tie goes to the earlier candidate, and a record with no candidate
        // at all gives the comma. In "a;b;c,d" the semicolon wins with 2 against 1.
        if (counts[k] > counts[best]) {
            best = k;
        }
    }
    return QString(candidates[best]);
}

// A single pass with one state for quoted text and one for the rest; rows may differ in length.
// The bool returned is true when the row limit left text behind. An empty delimiter means a comma,
// and of a longer one only the first character counts.
std::pair<QList<QStringList>, bool> parseDelimited(const QString& text, const QString& delimiter)
{
    const QChar separator = delimiter.isEmpty() ? QLatin1Char(',') : delimiter[0];
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quotes = false;
    // Tells a quoted empty field from no field at all: a text that ends in "" still yields a last
    // field, although field is empty.
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quotes) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote, so "a""b" gives a"b. A single one closes
                // the quoted part, and what follows up to the separator is added to the same
                // field.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a quoted part only at the very start of a field; in 5" pipe it is an
        // ordinary character.
        if (c == QLatin1Char('"') && !fieldStarted && field.isEmpty()) {
            quotes = true;
            fieldStarted = true;
        } else if (c == separator) {
            row.append(field);
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // Takes CR LF as one break; otherwise each such pair would add an extra row with one
            // empty field.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
            row.append(field);
            field.clear();
            fieldStarted = false;
            rows.append(row);
            row.clear();
            if (rows.size() >= textLimits::rows) {
                // i is on the last character of the line break here, so the rest starts at i + 1.
                // Trailing blank space alone does not count as cut rows.
                const bool more = !QStringView(text).mid(i + 1).trimmed().isEmpty();
                return {rows, more};
            }
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Keeps a last row that has no line break. For "a," the row already holds a, so an empty
    // second field is added; after a final line break all three tests are false and no empty row
    // appears. An unclosed quote also ends here, with the rest of the text in its field.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return {rows, false};
}

namespace {

// Splits at LF, CR and CR LF alike, without any length limit. Markdown needs these whole lines,
// since its patterns must see a line before it is cut for display.
QStringList splitRaw(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    // A final line break ends the last line and does not open another: "a\n" gives one line, and
    // an empty text gives none.
    if (start < n) {
        lines.append(text.mid(start));
    }
    return lines;
}

} // namespace

QStringList splitTextLines(const QString& text)
{
    QStringList out;
    for (const QString& line : splitRaw(text)) {
        if (line.size() <= textLimits::lineUnits) {
            out.append(line);
            continue;
        }
        qsizetype at = 0;
        while (at < line.size()) {
            qsizetype length = std::min<qsizetype>(textLimits::lineUnits, line.size() - at);
            // Never cuts between the halves of a surrogate pair; the pair moves to the next piece
            // and this one has 1,999 units. A piece that is not the last is therefore never empty,
            // and the loop moves on.
            if (at + length < line.size() && line[at + length - 1].isHighSurrogate()) {
                --length;
            }
            out.append(line.mid(at, length));
            at += length;
        }
    }
    return out;
}

// Works line by line, so a mark that spans two lines stays as written. The order of the steps
// matters, because each one sees the line as the previous one left it. The patterns are static and
// so are compiled only once.
QString markdownToPlainText(const QString& text)
{
    using RE = QRegularExpression;
    const auto u = RE::UseUnicodePropertiesOption;
    static const RE fence(QStringLiteral("^\\s*(```|~~~)"), u);
    static const RE rule(QStringLiteral("^\\s{0,3}([-*_])(\\s*\\1){2,}\\s*$"), u);
    static const RE heading(QStringLiteral("^\\s{0,3}#{1,6}\\s+"), u);
    static const RE closing(QStringLiteral("\\s+#+\\s*$"), u);
    static const RE bullet(QStringLiteral("^(\\s*)[-*+]\\s+(?=\\S)"), u);
    static const RE quote(QStringLiteral("^\\s{0,3}>\\s?"), u);
    static const RE image(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"), u);
    static const RE link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)\\s]+)[^)]*\\)"), u);
    static const RE strong(QStringLiteral("(\\*\\*|__)(.+?)\\1"), u);
    static const RE emphasis(QStringLiteral("(?<![A-Za-z0-9_*])\\*(?!\\s)(.+?)(?<!\\s)\\*(?![A-Za-z0-9_*])"), u);
    static const RE strike(QStringLiteral("~~(.+?)~~"), u);
    static const RE code(QStringLiteral("`([^`]+)`"), u);
    QStringList out;
    bool fenced = false;
    for (QString line : splitRaw(text)) {
        // The fence lines themselves are dropped. Lines between them pass unchanged, and after a
        // fence that is never closed this holds to the end of the text.
        if (fence.match(line).hasMatch()) {
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            out.append(line);
            continue;
        }
        // Comes before the bullets: "* * *" would otherwise lose its first star to a bullet sign.
        if (rule.match(line).hasMatch()) {
            out.append(QStringLiteral("────────────"));
            continue;
        }
        // Replaces one match at most, enough for marks that stand once at the start or end of a
        // line. "# Title ##" loses its head to the first pattern and its tail to the second, which
        // leaves "Title".
        auto replaceFirst = [&](const RE& re, auto replacement) {
            const auto m = re.match(line);
            if (m.hasMatch()) {
                line.replace(m.capturedStart(), m.capturedLength(), replacement(m));
            }
        };
        replaceFirst(heading, [](const QRegularExpressionMatch&) { return QString(); });
        replaceFirst(closing, [](const QRegularExpressionMatch&) { return QString(); });
        // The captured indentation is put back, so nested lists keep their shape.
        replaceFirst(bullet, [](const QRegularExpressionMatch& m) { return m.captured(1) + QStringLiteral("• "); });
        replaceFirst(quote, [](const QRegularExpressionMatch&) { return QStringLiteral("│ "); });
        // Builds the new line aside and assigns it only after the last match, so the match offsets
        // stay valid and replaced text is not searched again by the same pattern.
        auto replaceAll = [&](const RE& re, auto replacement) {
            QString result;
            qsizetype last = 0;
            auto it = re.globalMatch(line);
            while (it.hasNext()) {
                const auto m = it.next();
                result += QStringView(line).mid(last, m.capturedStart() - last);
                result += replacement(m);
                last = m.capturedEnd();
            }
            result += QStringView(line).mid(last);
            line = result;
        };
        // Images go before links, whose pattern also fits the part after the exclamation mark:
        // "![a](b.png)" would become "!a (b.png)" instead of "a".
        replaceAll(image, [](const QRegularExpressionMatch& m) { return m.captured(1); });
        replaceAll(link, [](const QRegularExpressionMatch& m) {
            // A link whose text is its own target is shown once, not twice.
            return m.captured(1) == m.captured(2) ? m.captured(1)
                                                  : m.captured(1) + QStringLiteral(" (") + m.captured(2) + QLatin1Char(')');
        });
        // Strong goes before emphasis, whose pattern would take the outer stars of "**a**" and
        // leave "*a*".
        replaceAll(strong, [](const QRegularExpressionMatch& m) { return m.captured(2); });
        replaceAll(emphasis, [](const QRegularExpressionMatch& m) { return m.captured(1); });
        replaceAll(strike, [](const QRegularExpressionMatch& m) { return m.captured(1); });
        replaceAll(code, [](const QRegularExpressionMatch& m) { return m.captured(1); });
        out.append(line);
    }
    return out.join(QLatin1Char('\n'));
}

std::optional<QString> prettyJson(const QString& text)
{
    // A validating re-indenter over the token stream, with an explicit stack
    // (so deep nesting costs no call stack) that keeps members in file order
    // and every scalar as written.
    enum class Container { object, array };
    // The open brackets, innermost last. The top one decides which closing bracket fits and
    // whether a comma leads to a key or to a value.
    std::vector<Container> stack;
    // What may come next: a value, a key (or "}" right after "{"), ":" or a
    // "," / closing bracket.
    enum class Expect { value, firstValueOrClose, key, firstKeyOrClose, colon, commaOrClose, end };
    Expect expect = Expect::value;
    QString out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Deep nesting would make the indentation grow with the square of the
    // depth; past this size the text is shown as it is.
    const qsizetype outputLimit = 8 * n + 1048576;
    auto indent = [&](size_t level) {
        out += QLatin1Char('\n');
        out += QString(qsizetype(level * 2), QLatin1Char(' '));
    };
    auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    // With no bracket open the document is complete, and since end admits no token, a second
    // top-level value is refused.
    auto afterValue = [&]() { expect = stack.empty() ? Expect::end : Expect::commaOrClose; };
    while (true) {
        // Tested before the end of the text is, so that the last token is measured too. A text of
        // 1,000 units may grow to 8 * 1000 + 1048576 = 1056576.
        if (out.size() > outputLimit) {
            return std::nullopt;
        }
        while (i < n && isSpace(text[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const QChar c = text[i];
        const bool wantsValue = expect == Expect::value || expect == Expect::firstValueOrClose;
        const bool wantsKey = expect == Expect::key || expect == Expect::firstKeyOrClose;
        if (c == QLatin1Char('"')) {
            if (!wantsValue && !wantsKey) {
                return std::nullopt;
            }
            // begin stays on the opening quote, so the string is later copied whole, quotes and
            // escapes as written.
            const qsizetype begin = i++;
            bool closed = false;
            while (i < n) {
                const QChar d = text[i];
                if (d == QLatin1Char('\\')) {
                    if (i + 1 >= n) {
                        return std::nullopt;
                    }
                    const QChar e = text[i + 1];
                    if (e == QLatin1Char('u')) {
                        // The four hex digits stand at offsets 2 to 5 from the backslash, and each
                        // needs its own bounds check. The escape is 6 units long in all.
                        for (int k = 2; k < 6; ++k) {
                            if (i + k >= n || !QStringLiteral("0123456789abcdefABCDEF").contains(text[i + k])) {
                                return std::nullopt;
                            }
                        }
                        i += 6;
                    } else if (QStringLiteral("\"\\/bfnrt").contains(e)) {
                        i += 2;
                    } else {
                        return std::nullopt;
                    }
                } else if (d == QLatin1Char('"')) {
                    ++i;
                    closed = true;
                    break;
                } else if (d.unicode() < 0x20) {
                    return std::nullopt;
                } else {
                    ++i;
                }
            }
            if (!closed) {
                return std::nullopt;
            }
            // Only the first entry of a container breaks the line here. After a comma the break is
            // already written, and after a colon the value stays on the line of its key.
            if (expect == Expect::firstValueOrClose || expect == Expect::firstKeyOrClose) {
                indent(stack.size());
            }
            out += QStringView(text).mid(begin, i - begin);
            if (wantsKey) {
                expect = Expect::colon;
            } else {
                afterValue();
            }
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            if (!wantsValue) {
                return std::nullopt;
            }
            if (expect == Expect::firstValueOrClose) {
                indent(stack.size());
            }
            out += c;
            stack.push_back(c == QLatin1Char('{') ? Container::object : Container::array);
            // No line break is written yet: the first entry adds it, so an empty container stays
            // "{}" or "[]".
            expect = c == QLatin1Char('{') ? Expect::firstKeyOrClose : Expect::firstValueOrClose;
            ++i;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            const Container kind = c == QLatin1Char('}') ? Container::object : Container::array;
            if (stack.empty() || stack.back() != kind) {
                return std::nullopt;
            }
            // A closing bracket fits right after the opening one or after a value. After a comma a
            // key or a value is expected, so "[1,]" is refused.
            const bool empty = expect == Expect::firstKeyOrClose || expect == Expect::firstValueOrClose;
            if (!empty && expect != Expect::commaOrClose) {
                return std::nullopt;
            }
            // Popped before the indent, so that the closing bracket lines up with the line that
            // opened it: {"a":1} ends with "}" at level 0, while its member stood at level 1.
            stack.pop_back();
            if (!empty) {
                indent(stack.size());
            }
            out += c;
            ++i;
            afterValue();
        } else if (c == QLatin1Char(':')) {
            if (expect != Expect::colon) {
                return std::nullopt;
            }
            out += QStringLiteral(": ");
            expect = Expect::value;
            ++i;
        } else if (c == QLatin1Char(',')) {
            if (expect != Expect::commaOrClose) {
                return std::nullopt;
            }
            out += QLatin1Char(',');
            indent(stack.size());
            // The stack cannot be empty here, since commaOrClose is set only while a bracket is
            // open.
            expect = stack.back() == Container::object ? Expect::key : Expect::value;
            ++i;
        } else {
            if (!wantsValue) {
                return std::nullopt;
            }
            static const QRegularExpression scalar(
                QStringLiteral("\\G(?:true|false|null|-?(?:0|[1-9][0-9]*)(?:\\.[0-9]+)?(?:[eE][+-]?[0-9]+)?)"));
            // Anchored at i, so that a scalar further on cannot match and hide bad characters in
            // between. For "01" only the 0 matches, and the 1 is then refused because no value is
            // expected.
            const auto m = scalar.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch() || m.capturedLength() == 0) {
                return std::nullopt;
            }
            if (expect == Expect::firstValueOrClose) {
                indent(stack.size());
            }
            out += m.captured();
            i += m.capturedLength();
            afterValue();
        }
    }
    // Refuses an empty text, where a value is still expected, and one that ends with brackets
    // open.
    if (expect != Expect::end) {
        return std::nullopt;
    }
    return out;
}

std::optional<TextDirection> directionOfText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        // Joins a surrogate pair, as the right-to-left ranges from 0x10800 on can be seen only in
        // the full code point. A lone half falls into none of the ranges and is skipped.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF)
            || (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF)) {
            return TextDirection::rightToLeft;
        }
        // ASCII digits, spaces and punctuation are in neither group, so "12. abc" is decided by
        // the a.
        if ((cp >= 0x41 && cp <= 0x5A) || (cp >= 0x61 && cp <= 0x7A) || (cp >= 0xC0 && cp <= 0x24F)
            || (cp >= 0x370 && cp <= 0x58F) || (cp >= 0x900 && cp <= 0x1FFF) || (cp >= 0x3040 && cp <= 0xD7FF)) {
            return TextDirection::leftToRight;
        }
    }
    return std::nullopt;
}

bool usesMonospace(DocumentType type, const QString& path)
{
    if (type == DocumentType::json || type == DocumentType::csv) {
        return true;
    }
    // Text with any other ending than .txt, in whatever case, gets the fixed-width font as well.
    return type == DocumentType::text && !path.toLower().endsWith(QLatin1String(".txt"));
}

TextDocument buildTextDocument(const QByteArray& bytes, const QString& path, qint64 fileLength)
{
    TextDocument document;
    // Fewer bytes than the file has means a cut text. This must be known before decoding, which
    // then drops a split last character.
    document.partial = bytes.size() < fileLength;
    const QString text = decodeTextBytes(bytes, document.partial);
    document.type = documentTypeOf(path);
    if (document.type == DocumentType::csv) {
        // The ending is passed on with its dot, as detectDelimiter compares it with ".tsv".
        // Without a dot it is empty and the content decides.
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot >= 0 ? path.mid(dot) : QString();
        auto [rows, cut] = parseDelimited(text, detectDelimiter(text, extension));
        document.rows = std::move(rows);
        // Rows are missing either through the row limit or because the file was not read to its
        // end.
        document.rowsCut = cut || document.partial;
        return document;
    }
    QString shown = text;
    // A cut JSON text could not pass the validation, so it is not tried. Where prettyJson gives
    // none, the text is shown as it was decoded.
    if (document.type == DocumentType::json && !document.partial) {
        if (auto pretty = prettyJson(text)) {
            shown = *pretty;
        }
    } else if (document.type == DocumentType::markdown) {
        shown = markdownToPlainText(text);
    }
    document.lines = splitTextLines(shown);
    return document;
}

TextDocument readTextDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Looks at the path only after the open has failed, to tell a missing file from one that
        // exists but cannot be opened.
        const auto kind = QFileInfo::exists(path) ? FileSystemErrorKind::accessDenied : FileSystemErrorKind::pathNotFound;
        throw FileSystemError(kind, path, file.errorString());
    }
    const qint64 length = file.size();
    const QByteArray bytes = file.read(std::min(length, textLimits::readBytes));
    // Error state and message are saved before close, which resets the error string.
    const bool failed = file.error() != QFileDevice::NoError;
    const QString error = file.errorString();
    file.close();
    if (failed) {
        throw FileSystemError(FileSystemErrorKind::general, path, error);
    }
    // Passes the full length rather than the number of bytes read, since their difference is what
    // marks the document as partial.
    return buildTextDocument(bytes, path, length);
}

} // namespace orvel
