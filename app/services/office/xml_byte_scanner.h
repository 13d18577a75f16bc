#pragma once
// A pull scanner over UTF-8 XML bytes for the large streamed parts (XLSX
// worksheets): no decoding to UTF-16 and no allocation per element, which
// QXmlStreamReader costs on every cell. It checks what the readers rely on
// (tags close in order, attributes are quoted, the document is not cut). A
// document type declaration before the document element is skipped with its
// internal subset, so no entity is declared or expanded (a reference to one
// stays as written); one anywhere else is refused. Names are compared
// without their namespace prefix.
#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <optional>
#include <vector>

namespace orvel {

class XmlByteScanner {
public:
    enum class Token { startElement, endElement, text, end, error };

    struct Attribute {
        QByteArrayView qualified;
        QByteArrayView local;
        QByteArrayView value; // raw, as attribute() gives it
    };

    explicit XmlByteScanner(QByteArrayView bytes);

    // The next token. An empty element gives a start and then an end. After
    // end or error every call gives the same again.
    Token next();

    // The element's name without its prefix (start and end tokens).
    QByteArrayView localName() const { return _local; }
    // Whether that name is the literal; the length is known at compile time,
    // which the readers' long chains of comparisons per element rely on.
    template <qsizetype N>
    bool isNamed(const char (&literal)[N]) const
    {
        return _local.size() == N - 1 && std::memcmp(_local.data(), literal, N - 1) == 0;
    }
    // The raw value of the start element's first attribute with this local
    // name; entities are left as written (see appendDecoded).
    std::optional<QByteArrayView> attribute(QByteArrayView local) const;
    template <qsizetype N>
    std::optional<QByteArrayView> attribute(const char (&literal)[N]) const
    {
        for (const Attribute& attribute : _attributes) {
            if (attribute.local.size() == N - 1 && std::memcmp(attribute.local.data(), literal, N - 1) == 0) {
                return attribute.value;
            }
        }
        return std::nullopt;
    }
    // The start element's attributes in source order.
    const std::vector<Attribute>& attributes() const { return _attributes; }
    // The current token's bytes as written: a start tag from its '<' (for an
    // empty element's end token the whole element), an end tag, or the text.
    const char* tokenBegin() const { return _tokenBegin; }
    const char* tokenEnd() const { return _at; }
    // Appends the text token's characters, entities and character
    // references replaced and CDATA taken as it stands.
    void appendText(QByteArray& out) const;
    // Why the scan stopped with error.
    const char* errorText() const { return _error; }

    // Appends raw attribute or text bytes with the five predefined entities
    // and character references replaced; an unknown entity is kept as
    // written.
    static void appendDecoded(QByteArrayView raw, QByteArray& out);

private:
    Token fail(const char* why);
    Token startTag();
    Token endTag();
    bool skipPast(QByteArrayView terminator);
    bool skipDoctype();

    const char* _at;
    const char* _end;
    const char* _tokenBegin;
    Token _last = Token::text;
    QByteArrayView _local;
    QByteArrayView _text;
    bool _cdata = false;
    bool _pendingEnd = false; // an empty element's end
    bool _rootSeen = false;
    bool _doctypeSeen = false;
    const char* _error = nullptr;
    std::vector<Attribute> _attributes;
    std::vector<QByteArrayView> _open; // qualified names of open elements
};

} // namespace orvel
