/*
 * Turns PDF syntax into values over a window of bytes, and holds the number parsing of tokens and
 * the key lookup of dictionaries. readValue skips white space, branches on the next byte and calls
 * itself for array elements and dictionary values, with pos as the one shared cursor. Strings and
 * names stay raw bytes, delimiters included, with nothing decoded. When the data runs out,
 * NeedMore or FormatError is thrown and pos may be left inside a value, so a retry needs a fresh
 * lexer or a restored pos.
 */
#include "services/pdf_writers/pdf_object_lexer.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvel::pdfobj {

namespace {

// Arrays and dictionaries nest at most this deep; real files stay far below,
// and the bound keeps a hostile file from exhausting the worker's stack.
constexpr int kMaxDepth = 256;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool isWhite(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool isDelimiter(char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': return true;
    default: return false;
    }
}

// Takes an optional sign and then digits up to the end of the text. Anything else, such as "1.5",
// "-" or empty text, gives nullopt, and so does a number outside the range of qint64.
std::optional<qint64> Tok::asInt() const
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate negatively so that the most negative value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) {
            return std::nullopt;
        }
        const int digit = text[i] - '0';
        // Dividing the limit keeps the test itself from overflowing. With value at
        // -922337203685477580 a digit 8 passes and lands exactly on the minimum; a digit 9 moves
        // the bound to -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" is refused while the
        // same digits with a minus sign are accepted.
        if (value == std::numeric_limits<qint64>::min()) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// The form is checked before strtod sees the text, which rules out exponents, "inf" and
// hexadecimal. "5." and ".5" pass, "." has no digit and fails. A very long run of digits can still
// come back as infinity.
std::optional<double> Tok::asDouble() const
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return std::strtod(std::string(text.constData(), size_t(text.size())).c_str(), nullptr);
}

const Value* Dict::find(const QByteArray& key) const
{
    for (const auto& entry : _entries) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Keeps keys unique: a repeated key stays at its first position and takes the later value.
void Dict::set(const QByteArray& key, Value value)
{
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(key, std::move(value));
}

void Lexer::endOfData() const
{
    if (_final) {
        throw FormatError("Unexpected end of data");
    }
    throw NeedMore{};
}

bool Lexer::skipWhite()
{
    while (pos < _size) {
        const char c = _data[pos];
        if (isWhite(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < _size && _data[pos] != '\r' && _data[pos] != '\n') {
                ++pos;
            }
        } else {
            return true;
        }
    }
    return false;
}

// Reads up to the next white byte or delimiter, and returns an empty word when pos already stands
// on one. A word touching the end of a window that is not final may continue, as "12" may be the
// start of "123", so more data is asked for.
QByteArray Lexer::word()
{
    const qsizetype start = pos;
    while (pos < _size && !isWhite(_data[pos]) && !isDelimiter(_data[pos])) {
        ++pos;
    }
    if (pos == _size && !_final) {
        throw NeedMore{};
    }
    return QByteArray(_data + start, pos - start);
}

qint64 Lexer::readInt()
{
    if (!skipWhite()) {
        endOfData();
    }
    const auto value = Tok{word()}.asInt();
    if (!value) {
        throw FormatError("Expected a number");
    }
    return *value;
}

QByteArray Lexer::readWord()
{
    if (!skipWhite()) {
        endOfData();
    }
    return word();
}

// Restores pos before any exit, the throw included. Six bytes, the length of "stream", must be in
// view to decide; on final data fewer than that simply means no.
bool Lexer::peekStream()
{
    const qsizetype start = pos;
    const bool more = skipWhite();
    const qsizetype at = pos;
    pos = start;
    if (!more || _size - at < 6) {
        if (_final) {
            return false;
        }
        throw NeedMore{};
    }
    return QByteArray::fromRawData(_data + at, 6) == "stream";
}

Value Lexer::readValue(int depth)
{
    if (depth > kMaxDepth) {
        throw FormatError("Objects nested too deeply");
    }
    if (!skipWhite()) {
        endOfData();
    }
    const qsizetype start = pos;
    const char c = _data[pos];
    switch (c) {
    // The string ends at the parenthesis that balances the first one. The byte after a backslash
    // is skipped, so in "(a\)b)" the first ")" does not close it.
    case '(': {
        int level = 0;
        for (qsizetype i = pos; i < _size; ++i) {
            const char b = _data[i];
            if (b == '(') {
                ++level;
            } else if (b == '\\') {
                ++i;
            } else if (b == ')') {
                if (level == 1) {
                    pos = i + 1;
                    return Tok{QByteArray(_data + start, pos - start)};
                }
                --level;
            }
        }
        endOfData();
    }
    case ')': case '>': case ']': case '{': case '}':
        throw FormatError("Unexpected delimiter");
    // The token keeps its slash, so names are compared as "/XRef". Dictionary keys are stored
    // without it.
    case '/': {
        ++pos;
        word();
        return Tok{QByteArray(_data + start, pos - start)};
    }
    case '<': {
        if (pos + 1 >= _size) {
            endOfData();
        }
        if (_data[pos + 1] == '<') {
            pos += 2;
            Dict dict;
            for (;;) {
                if (!skipWhite()) {
                    endOfData();
                }
                const char b = _data[pos];
                if (b == '>') {
                    if (pos + 1 >= _size) {
                        endOfData();
                    }
                    if (_data[pos + 1] != '>') {
                        throw FormatError("Bad dictionary end");
                    }
                    pos += 2;
                    return Value(std::move(dict));
                }
                if (b != '/') {
                    throw FormatError("Dictionary key is not a name");
                }
                ++pos;
                const QByteArray key = word();
                // A key with no value, as in "/A >>", fails in this call because ">" cannot begin
                // a value.
                dict.set(key, readValue(depth + 1));
            }
        }
        for (qsizetype i = pos + 1; i < _size; ++i) {
            if (_data[i] == '>') {
                pos = i + 1;
                return Tok{QByteArray(_data + start, pos - start)};
            }
        }
        endOfData();
    }
    case '[': {
        ++pos;
        Array array;
        for (;;) {
            if (!skipWhite()) {
                endOfData();
            }
            if (_data[pos] == ']') {
                ++pos;
                return Value(std::move(array));
            }
            array.push_back(readValue(depth + 1));
        }
    }
    default: break;
    }

    const QByteArray first = word();
    if (first.isEmpty()) {
        throw FormatError("Expected a token");
    }
    const auto num = Tok{first}.asInt();
    if (!num || *num < 0 || !isDigit(first[0])) {
        return Tok{first};
    }
    // "n g R": look ahead, and go back to the first word when it is not there.
    const qsizetype afterFirst = pos;
    // In "[1 2 3]" the 1 is followed by an integer but then by 3 instead of R, so pos goes back to
    // just after the 1 and the 2 is read again as its own element.
    auto notReference = [&]() -> Value {
        pos = afterFirst;
        return Tok{first};
    };
    auto whiteThen = [&]() -> bool { // at least one white byte, then more data
        const qsizetype before = pos;
        const bool more = skipWhite();
        if (!more && !_final) {
            throw NeedMore{};
        }
        return more && pos > before;
    };
    if (!whiteThen() || !isDigit(_data[pos])) {
        return notReference();
    }
    const auto gen = Tok{word()}.asInt();
    if (!gen || !whiteThen() || _data[pos] != 'R') {
        return notReference();
    }
    // R has to be a whole word. At the end of a window that is not final the next byte is unknown
    // and could extend it, so the decision waits for more data.
    if (pos + 1 < _size) {
        const char after = _data[pos + 1];
        if (!isWhite(after) && !isDelimiter(after)) {
            return notReference();
        }
    } else if (!_final) {
        throw NeedMore{};
    }
    pos += 1;
    return Ref{*num, *gen};
}

} // namespace orvel::pdfobj
