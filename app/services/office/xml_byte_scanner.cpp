/*
 * Splits UTF-8 XML bytes into start, end and text tokens with one cursor that moves forward.
 * Names, values and text are views into the caller's buffer, which must outlive the scanner and
 * the views it hands out. next() looks at the byte after '<' and goes to startTag(), endTag() or a
 * skip, while a stack of open names checks nesting. Attributes last until the next start tag, and
 * text with its CDATA flag until the next text token, so appendText() belongs right after that
 * token. Values stay raw until appendDecoded() is run on them.
 */
#include "services/office/xml_byte_scanner.h"

#include <cstring>

namespace orvel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Counting '=' and '<' as ends splits "a=" into name and sign, and makes "<a<b" stop at the second
// '<', where startTag() refuses it.
bool endsName(char c) { return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

QByteArrayView localOf(QByteArrayView qualified)
{
    const qsizetype colon = qualified.indexOf(':');
    // Only a colon after the first character marks a prefix: "x:row" gives "row", while ":row"
    // stays whole.
    return colon > 0 ? qualified.sliced(colon + 1) : qualified;
}

// Writes one to four bytes by the size of the code: 0x20AC takes the third branch and gives E2 82
// AC. The range is not checked here, so code must be one that characterReference() allows or a
// predefined character.
void appendUtf8(char32_t code, QByteArray& out)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The code point of "#123" or "#x7B", or none when it is not one XML allows.
std::optional<char32_t> characterReference(QByteArrayView name)
{
    // Also turns away the empty name appendDecoded() passes when it finds no usable semicolon, and
    // keeps the read of name[1] in range.
    if (name.size() < 2 || name[0] != '#') {
        return std::nullopt;
    }
    const bool hex = name[1] == 'x';
    const QByteArrayView digits = name.sliced(hex ? 2 : 1);
    // Eight digits at most keep the sum below within 32 bits, as FFFFFFFF is the largest it can
    // reach. Leading zeros count towards the eight.
    if (digits.isEmpty() || digits.size() > 8) {
        return std::nullopt;
    }
    char32_t code = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        code = code * (hex ? 16 : 10) + char32_t(digit);
    }
    // Zero, most control characters, the surrogates, U+FFFE, U+FFFF and values above 0x10FFFF are
    // left out.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0xD800) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? std::optional<char32_t>(code) : std::nullopt;
}

} // namespace

XmlByteScanner::XmlByteScanner(QByteArrayView bytes)
    : _at(bytes.data()), _end(bytes.data() + bytes.size()), _tokenBegin(_at)
{
    // The byte order mark is not white space, so next() would otherwise refuse it as text outside
    // the document element.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        _at += 3;
    }
    // clear() keeps a vector's capacity, so later tags reuse this storage and only an unusually
    // long attribute list or deep nesting allocates again.
    _attributes.reserve(8);
    _open.reserve(16);
}

// Keeps only the pointer, so why must outlive the scanner; the callers pass literals. Setting
// _last is what makes next() repeat the error.
XmlByteScanner::Token XmlByteScanner::fail(const char* why)
{
    _error = why;
    _last = Token::error;
    return _last;
}

// Leaves the cursor just after the terminator, or where it was when there is none.
bool XmlByteScanner::skipPast(QByteArrayView terminator)
{
    const QByteArrayView rest(_at, _end - _at);
    const qsizetype found = rest.indexOf(terminator);
    if (found < 0) {
        return false;
    }
    _at += found + terminator.size();
    return true;
}

bool XmlByteScanner::skipDoctype()
{
    _at += 9; // "<!DOCTYPE"
    bool subset = false;
    while (_at < _end) {
        const char c = *_at;
        // Jumps over a quoted string in one step, since a '>' or ']' inside it closes nothing.
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(_at + 1, c, size_t(_end - _at - 1));
            if (!close) {
                return false;
            }
            _at = static_cast<const char*>(close) + 1;
            continue;
        }
        // Comments in the subset are skipped before their content is looked at: the apostrophe in
        // a word like "don't" would otherwise open a quoted string.
        if (subset && QByteArrayView(_at, _end - _at).startsWith("<!--")) {
            _at += 4;
            if (!skipPast("-->")) {
                return false;
            }
            continue;
        }
        // Stepping over the character first leaves the cursor behind the closing '>' on return. In
        // "<!DOCTYPE a [<!ENTITY b 'c'>]>" the first '>' falls inside the subset and is passed;
        // only the one after ']' ends the declaration.
        ++_at;
        if (c == '[') {
            subset = true;
        } else if (c == ']') {
            subset = false;
        } else if (c == '>' && !subset) {
            return true;
        }
    }
    return false;
}

XmlByteScanner::Token XmlByteScanner::next()
{
    if (_last == Token::end || _last == Token::error) {
        return _last;
    }
    // The second half of "<a/>": the cursor does not move, so the token range still covers the
    // whole element and _local still holds its name.
    if (_pendingEnd) {
        _pendingEnd = false;
        _open.pop_back();
        return _last = Token::endElement;
    }
    while (_at < _end) {
        // Set anew on each pass, so a skipped comment or instruction does not become part of the
        // next token's range.
        _tokenBegin = _at;
        if (*_at != '<') {
            const char* start = _at;
            const void* lt = std::memchr(_at, '<', size_t(_end - _at));
            _at = lt ? static_cast<const char*>(lt) : _end;
            // Between the top-level constructs only white space may stand, and it yields no token.
            if (_open.empty()) {
                for (const char* c = start; c < _at; ++c) {
                    if (!isSpace(*c)) {
                        return fail("text outside the document element");
                    }
                }
                continue;
            }
            // One run of characters can come as several tokens: "a<!--x-->b" gives "a" and then
            // "b", so a reader has to join them.
            _text = QByteArrayView(start, _at - start);
            _cdata = false;
            return _last = Token::text;
        }
        const QByteArrayView rest(_at, _end - _at);
        // A lone '<' at the very end gets '\0' here and goes to startTag(), which reports the
        // premature end.
        const char second = rest.size() > 1 ? rest[1] : '\0';
        if (second != '?' && second != '!' && second != '/') {
            return startTag(); // most tags: decided on one byte
        }
        if (second == '?') {
            if (!skipPast("?>")) {
                return fail("unterminated processing instruction");
            }
        } else if (rest.startsWith("<!--")) {
            // Stepping past the opening first keeps its own dashes from matching, so "<!-->" does
            // not count as a closed comment.
            _at += 4;
            if (!skipPast("-->")) {
                return fail("unterminated comment");
            }
        } else if (rest.startsWith("<![CDATA[")) {
            if (_open.empty()) {
                return fail("character data outside the document element");
            }
            _at += 9;
            const char* start = _at;
            if (!skipPast("]]>")) {
                return fail("unterminated character data");
            }
            // skipPast() left the cursor after "]]>", so three bytes are taken off again.
            _text = QByteArrayView(start, _at - 3 - start);
            _cdata = true;
            return _last = Token::text;
        } else if (rest.startsWith("<!DOCTYPE") && !_rootSeen && !_doctypeSeen) {
            // Skipped whole, internal subset and all: nothing it declares is
            // used, so no entity is ever expanded (a reference to one stays
            // as written).
            _doctypeSeen = true;
            if (!skipDoctype()) {
                return fail("unterminated document type declaration");
            }
        } else if (rest.startsWith("<!")) {
            // A second document type declaration, one after the first start tag, and any other
            // "<!" construct end here.
            return fail("document type declarations are not read");
        } else {
            return endTag();
        }
    }
    if (!_open.empty()) {
        return fail("premature end of document");
    }
    return _last = Token::end;
}

// Reads the name, then one attribute per pass until '>' or "/>". The attributes of the previous
// start tag are dropped here and not at its end tag.
XmlByteScanner::Token XmlByteScanner::startTag()
{
    ++_at; // '<'
    const char* name = _at;
    while (_at < _end && !endsName(*_at)) {
        ++_at;
    }
    if (_at == name) {
        return fail(_at == _end ? "premature end of document" : "element without a name");
    }
    const QByteArrayView qualified(name, _at - name);
    _attributes.clear();
    while (true) {
        while (_at < _end && isSpace(*_at)) {
            ++_at;
        }
        if (_at == _end) {
            return fail("premature end of document");
        }
        if (*_at == '>') {
            ++_at;
            break;
        }
        if (*_at == '/') {
            if (_at + 1 == _end) {
                return fail("premature end of document");
            }
            if (_at[1] != '>') {
                return fail("expected '>'");
            }
            _at += 2;
            // The name is still pushed below, and the next call of next() pops it when it gives
            // the end token.
            _pendingEnd = true;
            break;
        }
        const char* attributeName = _at;
        while (_at < _end && !endsName(*_at)) {
            ++_at;
        }
        if (_at == attributeName) {
            return fail("unexpected character in a tag");
        }
        const QByteArrayView attributeQualified(attributeName, _at - attributeName);
        while (_at < _end && isSpace(*_at)) {
            ++_at;
        }
        if (_at == _end) {
            return fail("premature end of document");
        }
        if (*_at != '=') {
            return fail("attribute without a value");
        }
        ++_at;
        while (_at < _end && isSpace(*_at)) {
            ++_at;
        }
        if (_at == _end) {
            return fail("premature end of document");
        }
        const char quote = *_at;
        if (quote != '"' && quote != '\'') {
            return fail("attribute value not quoted");
        }
        const char* value = ++_at;
        // Only the same kind of quote closes the value, so the other kind and '>' may stand in it.
        while (_at < _end && *_at != quote) {
            if (*_at == '<') {
                return fail("'<' in an attribute value");
            }
            ++_at;
        }
        if (_at == _end) {
            return fail("premature end of document");
        }
        _attributes.push_back(Attribute{attributeQualified, localOf(attributeQualified), QByteArrayView(value, _at - value)});
        ++_at; // closing quote
    }
    // Kept with its prefix, because endTag() compares names as they were written.
    _open.push_back(qualified);
    _rootSeen = true;
    _local = localOf(qualified);
    return _last = Token::startElement;
}

XmlByteScanner::Token XmlByteScanner::endTag()
{
    _at += 2; // "</"
    const char* name = _at;
    while (_at < _end && !endsName(*_at)) {
        ++_at;
    }
    const QByteArrayView qualified(name, _at - name);
    while (_at < _end && isSpace(*_at)) {
        ++_at;
    }
    if (_at == _end) {
        return fail("premature end of document");
    }
    if (*_at != '>') {
        return fail("expected '>'");
    }
    ++_at;
    // The emptiness test comes first, as back() needs an element. "<x:a></a>" fails here although
    // the local names agree.
    if (_open.empty() || _open.back() != qualified) {
        return fail("end tag does not match the open element");
    }
    _open.pop_back();
    _local = localOf(qualified);
    return _last = Token::endElement;
}

// Prefixes are ignored and source order decides: with r:id="2" id="1", asking for "id" gives "2".
// Where both can occur, attributes() tells them apart by the qualified name.
std::optional<QByteArrayView> XmlByteScanner::attribute(QByteArrayView local) const
{
    for (const Attribute& attribute : _attributes) {
        if (attribute.local == local) {
            return attribute.value;
        }
    }
    return std::nullopt;
}

void XmlByteScanner::appendText(QByteArray& out) const
{
    if (_cdata) {
        out += _text;
        return;
    }
    // Text without a carriage return is decoded straight from the buffer, which saves the copy
    // below.
    if (!_text.contains('\r')) {
        appendDecoded(_text, out);
        return;
    }
    // Line ends are normalised before references are replaced, so an
    // escaped carriage return survives.
    QByteArray normalised;
    normalised.reserve(_text.size());
    // A pair and a lone carriage return both become one line feed: "a\r\nb\rc" gives "a\nb\nc".
    for (qsizetype i = 0; i < _text.size(); ++i) {
        if (_text[i] == '\r') {
            normalised += '\n';
            if (i + 1 < _text.size() && _text[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalised += _text[i];
        }
    }
    appendDecoded(normalised, out);
}

void XmlByteScanner::appendDecoded(QByteArrayView raw, QByteArray& out)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype amp = raw.indexOf('&', from);
        if (amp < 0) {
            out += raw.sliced(from);
            return;
        }
        out += raw.sliced(from, amp - from);
        const qsizetype semicolon = raw.indexOf(';', amp + 1);
        // The limit of 12 leaves room for "#x" with eight digits and keeps a stray '&' from
        // pairing with a distant semicolon.
        const QByteArrayView name = semicolon > amp && semicolon - amp <= 12 ? raw.sliced(amp + 1, semicolon - amp - 1)
                                                                            : QByteArrayView();
        std::optional<char32_t> code;
        if (name == "lt") {
            code = U'<';
        } else if (name == "gt") {
            code = U'>';
        } else if (name == "amp") {
            code = U'&';
        } else if (name == "apos") {
            code = U'\'';
        } else if (name == "quot") {
            code = U'"';
        } else {
            code = characterReference(name);
        }
        // Only the '&' is written and the search resumes right behind it, so a reference further
        // on is still found: "&x&lt;" gives "&x<".
        if (!code) {
            out += '&';
            from = amp + 1;
            continue;
        }
        appendUtf8(*code, out);
        // Resuming after the semicolon means decoded output is not read again: "&amp;lt;" gives
        // "&lt;" and not "<".
        from = semicolon + 1;
    }
}

} // namespace orvel
