/*
 * Reads and writes JSON values that keep their members in order and tell integers from other
 * numbers. Parsing is recursive descent over the raw bytes: each function starts at the first byte
 * of its construct and leaves _p just behind it, and any error throws JsonSyntaxError out of the
 * whole parse. Writing walks the value tree and appends compact text to one buffer. Strings are
 * held as UTF-16 and cross to UTF-8 in runs, with surrogates written as escapes so that they
 * survive the round trip.
 */
#include "services/markup/ordered_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace orvel {

OrderedJson OrderedJson::boolean(bool value)
{
    OrderedJson j;
    j._type = Type::boolean;
    j._bool = value;
    return j;
}

OrderedJson OrderedJson::integer(qint64 value)
{
    OrderedJson j;
    j._type = Type::number;
    j._integer = true;
    j._int = value;
    // The double is filled in as well; beyond 2^53 it may be rounded, while _int stays exact.
    j._number = double(value);
    return j;
}

OrderedJson OrderedJson::number(double value)
{
    OrderedJson j;
    j._type = Type::number;
    j._number = value;
    return j;
}

OrderedJson OrderedJson::floating(double value)
{
    OrderedJson j = number(value);
    // The flag matters to the writer alone: floating(2) is written as 2.0 and number(2) as 2, yet
    // the two compare equal.
    j._floating = true;
    return j;
}

OrderedJson OrderedJson::string(QString value)
{
    OrderedJson j;
    j._type = Type::string;
    j._string = std::move(value);
    return j;
}

OrderedJson OrderedJson::array(QList<OrderedJson> items)
{
    OrderedJson j;
    j._type = Type::array;
    j._items = std::move(items);
    return j;
}

OrderedJson OrderedJson::object(OrderedJsonMembers members)
{
    OrderedJson j;
    j._type = Type::object;
    j._members = std::move(members);
    return j;
}

const OrderedJson* OrderedJson::find(const QString& key) const
{
    // Of duplicate names the first one wins. The pointer leads into _members, so a later set()
    // that appends can invalidate it.
    for (const auto& member : _members) {
        if (member.first == key) {
            return &member.second;
        }
    }
    return nullptr;
}

void OrderedJson::set(const QString& key, OrderedJson value)
{
    // An existing member keeps its position and a new one goes to the end. The type is not
    // changed, so this belongs on an object: the writer ignores the members of anything else.
    for (auto& member : _members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    _members.append({key, std::move(value)});
}

bool OrderedJson::operator==(const OrderedJson& other) const
{
    if (_type != other._type) {
        return false;
    }
    switch (_type) {
    case Type::null:
        return true;
    case Type::boolean:
        return _bool == other._bool;
    case Type::number:
        // Integer 1 and number 1.0 are unequal. Integers are compared as qint64, so large
        // neighbours that share one double stay distinct.
        return _integer == other._integer && (_integer ? _int == other._int : _number == other._number);
    case Type::string:
        return _string == other._string;
    case Type::array:
        return _items == other._items;
    case Type::object:
        // Order counts: the same members in another sequence make unequal objects.
        return _members == other._members;
    }
    return false;
}

namespace {

// One pass over bytes that the parser does not own: they must stay alive and unchanged until
// document() returns, and a parser serves one document.
class Parser {
public:
    Parser(const QByteArray& text, qsizetype maxValues)
        : _p(text.constData()), _end(text.constData() + text.size()), _begin(_p), _valuesLeft(maxValues)
    {
    }

    OrderedJson document()
    {
        skipSpace();
        OrderedJson value = parseValue(0);
        skipSpace();
        // Anything but white space behind the value is an error, so "1 2" is refused instead of
        // read as 1.
        if (_p != _end) {
            fail("unexpected text after the value");
        }
        return value;
    }

private:
    [[noreturn]] void fail(const char* what) const
    {
        // The offset counts bytes, not characters, and tells where reading stopped, which can be
        // just behind the offending byte.
        throw JsonSyntaxError(std::string("JSON: ") + what + " at offset " + std::to_string(_p - _begin));
    }

    void skipSpace()
    {
        while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\n' || *_p == '\r')) {
            ++_p;
        }
    }

    bool take(const char* word)
    {
        // _p moves only on a full match. What follows the word is left to the caller: "truex"
        // yields true and then fails on the x.
        const char* q = _p;
        for (const char* w = word; *w; ++w, ++q) {
            if (q >= _end || *q != *w) {
                return false;
            }
        }
        _p = q;
        return true;
    }

    OrderedJson parseValue(int depth)
    {
        // Each level of nesting uses stack through recursion, so this bounds it. The outermost
        // value has depth 0, and depth 200 is still read.
        if (depth > 200) {
            fail("nesting too deep");
        }
        // Containers count as values too, member names do not: [1,2] uses up three.
        if (--_valuesLeft < 0) {
            fail("too many values");
        }
        if (_p >= _end) {
            fail("value expected");
        }
        switch (*_p) {
        case '{':
            return parseObject(depth);
        case '[':
            return parseArray(depth);
        case '"':
            return OrderedJson::string(parseString());
        case 't':
            if (take("true")) {
                return OrderedJson::boolean(true);
            }
            break;
        case 'f':
            if (take("false")) {
                return OrderedJson::boolean(false);
            }
            break;
        case 'n':
            if (take("null")) {
                return {};
            }
            break;
        default:
            if (*_p == '-' || (*_p >= '0' && *_p <= '9')) {
                return parseNumber();
            }
        }
        // Misspelt words such as "nul" arrive here through the breaks above, as does any byte that
        // cannot start a value.
        fail("value expected");
    }

    OrderedJson parseObject(int depth)
    {
        ++_p;
        OrderedJsonMembers members;
        skipSpace();
        // The empty object is settled before the loop, because the loop insists on a name. That
        // also refuses a trailing comma, as in {"a":1,}.
        if (_p < _end && *_p == '}') {
            ++_p;
            return OrderedJson::object(members);
        }
        while (true) {
            skipSpace();
            if (_p >= _end || *_p != '"') {
                fail("member name expected");
            }
            QString key = parseString();
            skipSpace();
            if (_p >= _end || *_p != ':') {
                fail("':' expected");
            }
            ++_p;
            skipSpace();
            // Repeated names are all kept, in the order read; find() then sees the first.
            members.append({key, parseValue(depth + 1)});
            skipSpace();
            if (_p < _end && *_p == ',') {
                ++_p;
                continue;
            }
            if (_p < _end && *_p == '}') {
                ++_p;
                return OrderedJson::object(std::move(members));
            }
            fail("',' or '}' expected");
        }
    }

    OrderedJson parseArray(int depth)
    {
        ++_p;
        QList<OrderedJson> items;
        skipSpace();
        if (_p < _end && *_p == ']') {
            ++_p;
            return OrderedJson::array(items);
        }
        while (true) {
            skipSpace();
            // After a comma a value is required, so [1,] fails in parseValue at the bracket.
            items.append(parseValue(depth + 1));
            skipSpace();
            if (_p < _end && *_p == ',') {
                ++_p;
                continue;
            }
            if (_p < _end && *_p == ']') {
                ++_p;
                return OrderedJson::array(std::move(items));
            }
            fail("',' or ']' expected");
        }
    }

    int hex4()
    {
        if (_end - _p < 4) {
            fail("bad \\u escape");
        }
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *_p++;
            // The digits come highest first: 00e9 builds up to 0xe9, or 233. Four of them never
            // exceed 0xFFFF, so the result fits one char16_t.
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v |= c - 'A' + 10;
            } else {
                fail("bad \\u escape");
            }
        }
        return v;
    }

    QString parseString()
    {
        ++_p;
        QByteArray raw;
        QString out;
        // Bytes are gathered and decoded as a run, since decoding them singly would break
        // multi-byte UTF-8 characters.
        auto flush = [&] {
            if (!raw.isEmpty()) {
                out += QString::fromUtf8(raw);
                raw.clear();
            }
        };
        while (true) {
            if (_p >= _end) {
                fail("unterminated string");
            }
            // Read as unsigned, because the bytes of non-ASCII characters could be negative as
            // plain char and would then look like control characters.
            const unsigned char c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                ++_p;
                break;
            }
            if (c < 0x20) {
                fail("control character in string");
            }
            if (c == '\\') {
                ++_p;
                if (_p >= _end) {
                    fail("unterminated string");
                }
                const char e = *_p++;
                // The text before the escape has to reach out first, or the escaped character
                // would land ahead of it.
                flush();
                switch (e) {
                case '"': out += QLatin1Char('"'); break;
                case '\\': out += QLatin1Char('\\'); break;
                case '/': out += QLatin1Char('/'); break;
                case 'b': out += QChar(0x08); break;
                case 'f': out += QChar(0x0C); break;
                case 'n': out += QChar(0x0A); break;
                case 'r': out += QChar(0x0D); break;
                case 't': out += QChar(0x09); break;
                case 'u': out += QChar(char16_t(hex4())); break;
                default: fail("bad escape");
                }
                continue;
            }
            raw.append(char(c));
            ++_p;
        }
        flush();
        return out;
    }

    OrderedJson parseNumber()
    {
        const char* start = _p;
        bool integer = true;
        if (*_p == '-') {
            ++_p;
        }
        if (_p >= _end) {
            fail("digit expected");
        }
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller fails
        // on the 1.
        if (*_p == '0') {
            ++_p;
        } else if (*_p >= '1' && *_p <= '9') {
            while (_p < _end && *_p >= '0' && *_p <= '9') {
                ++_p;
            }
        } else {
            fail("digit expected");
        }
        if (_p < _end && *_p == '.') {
            // A fraction or an exponent makes the value a non-integer even when it is whole, as
            // with 1.0 or 1e3.
            integer = false;
            ++_p;
            if (_p >= _end || *_p < '0' || *_p > '9') {
                fail("digit expected");
            }
            while (_p < _end && *_p >= '0' && *_p <= '9') {
                ++_p;
            }
        }
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            integer = false;
            ++_p;
            if (_p < _end && (*_p == '+' || *_p == '-')) {
                ++_p;
            }
            if (_p >= _end || *_p < '0' || *_p > '9') {
                fail("digit expected");
            }
            while (_p < _end && *_p >= '0' && *_p <= '9') {
                ++_p;
            }
        }
        if (integer) {
            qint64 v = 0;
            const auto r = std::from_chars(start, _p, v);
            // An integer too large for qint64, such as 9223372036854775808, falls through and is
            // read as a double.
            if (r.ec == std::errc() && r.ptr == _p) {
                return OrderedJson::integer(v);
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, _p, d);
        if (r.ptr != _p) {
            fail("bad number");
        }
        if (r.ec != std::errc()) {
            // Beyond a double either way (1e999, 1e-999): refused rather than
            // read as the 0 that from_chars leaves behind.
            fail("number out of range");
        }
        return OrderedJson::number(d);
    }

    const char* _p;
    const char* _end;
    const char* _begin;
    qsizetype _valuesLeft;
};

void quote(const QString& s, QByteArray& out)
{
    out.append('"');
    // Holds the run of characters that need no escape. It is written out before each escape and at
    // the end, which keeps the order.
    QString plain;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == '"' || c == '\\' || c < 0x20) {
            out.append(plain.toUtf8());
            plain.clear();
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out.append(buf);
            }
            }
        } else if (ch.isSurrogate()) {
            // Lone surrogates cannot go through UTF-8; escape every surrogate.
            out.append(plain.toUtf8());
            plain.clear();
            char buf[8];
            // A character beyond 0xFFFF passes here twice, once for each half, and parseString
            // puts the halves together again.
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out.append(buf);
        } else {
            plain.append(ch);
        }
    }
    out.append(plain.toUtf8());
    out.append('"');
}

void write(const OrderedJson& v, QByteArray& out)
{
    switch (v.type()) {
    case OrderedJson::Type::null:
        out.append("null");
        return;
    case OrderedJson::Type::boolean:
        out.append(v.toBool() ? "true" : "false");
        return;
    case OrderedJson::Type::number: {
        // Enough for the longest results: 20 characters for a qint64 and 24 for a double in its
        // shortest form.
        char buf[40];
        if (v.isInteger()) {
            const auto r = std::to_chars(buf, buf + sizeof buf, v.toInteger());
            out.append(buf, int(r.ptr - buf));
        } else if (!std::isfinite(v.toDouble())) {
            // JSON has no notation for NaN or infinity, so such a number comes back as null when
            // the text is read.
            out.append("null");
        } else {
            // Without a precision, to_chars writes the fewest digits that read back as the same
            // double, so 0.1 stays 0.1. It also ignores the locale, so the decimal point is never
            // a comma.
            const auto r = std::to_chars(buf, buf + sizeof buf, v.toDouble());
            const std::string_view text(buf, std::size_t(r.ptr - buf));
            out.append(text.data(), qsizetype(text.size()));
            // Text that already has a point or an exponent, such as 1e+20, reads back as a
            // non-integer; a bare 2 would turn into an integer.
            if (v.writesFraction() && text.find_first_of(".e") == std::string_view::npos) {
                out.append(".0");
            }
        }
        return;
    }
    case OrderedJson::Type::string:
        quote(v.toString(), out);
        return;
    case OrderedJson::Type::array: {
        out.append('[');
        bool first = true;
        for (const auto& item : v.items()) {
            if (!first) {
                out.append(',');
            }
            first = false;
            write(item, out);
        }
        out.append(']');
        return;
    }
    case OrderedJson::Type::object: {
        out.append('{');
        bool first = true;
        // Members are written in stored order, so a parsed document keeps its sequence, repeated
        // names included.
        for (const auto& member : v.members()) {
            if (!first) {
                out.append(',');
            }
            first = false;
            quote(member.first, out);
            out.append(':');
            write(member.second, out);
        }
        out.append('}');
        return;
    }
    }
}

} // namespace

OrderedJson OrderedJson::parse(const QByteArray& utf8, qsizetype maxValues)
{
    return Parser(utf8, maxValues).document();
}

QByteArray OrderedJson::serialize() const
{
    QByteArray out;
    write(*this, out);
    return out;
}

} // namespace orvel
