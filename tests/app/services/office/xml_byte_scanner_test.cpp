/*
 * Runs a pull scanner over small XML inputs and compares the whole token stream, written as one
 * string, with the expected one. The helper calls next() in a loop and reads the name, attributes
 * or text of the current token before asking for another. What was gathered before an error stays
 * in the string, so a case also fixes how far the scanner gets before it refuses.
 */
#include "services/office/xml_byte_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

// The tokens as one line: <name a=v> for starts, </name>, [text], "!" and the
// reason on an error.
std::string trace(const QByteArray& xml)
{
    XmlByteScanner scanner(xml);
    std::string out;
    // The bound keeps a scanner that never reaches end or error from hanging the test; the trace
    // then ends in "...", which no case expects.
    for (int guard = 0; guard < 100; ++guard) {
        switch (scanner.next()) {
        case XmlByteScanner::Token::startElement: {
            out += "<" + scanner.localName().toByteArray().toStdString();
            // Only these two names are looked up, in this order, so other attributes such as
            // xmlns:x leave no mark. The value comes back undecoded: "x&amp;y" becomes "x&y" only
            // through appendDecoded.
            for (const char* name : {"a", "b"}) {
                if (const auto value = scanner.attribute(QByteArrayView(name, 1))) {
                    QByteArray decoded;
                    XmlByteScanner::appendDecoded(*value, decoded);
                    out += std::string(" ") + name + "=" + decoded.toStdString();
                }
            }
            out += ">";
            break;
        }
        case XmlByteScanner::Token::endElement:
            out += "</" + scanner.localName().toByteArray().toStdString() + ">";
            break;
        case XmlByteScanner::Token::text: {
            QByteArray text;
            scanner.appendText(text);
            out += "[" + text.toStdString() + "]";
            break;
        }
        case XmlByteScanner::Token::end:
            return out;
        case XmlByteScanner::Token::error:
            return out + "!" + scanner.errorText();
        }
    }
    return out + "...";
}

TEST(XmlByteScanner, TokensAndErrors)
{
    // A self-closing element yields a start and an end, and prefixes are dropped. References that
    // are unknown or name a forbidden character, such as &#0;, stay as written. CR LF and CR
    // become LF, but &#13; stays a CR. A fault inside a start tag is reported before the element
    // is, so "<r a/>" traces without "<r>". Empty input is a plain end and no error.
    const struct {
        QByteArray xml;
        std::string expected;
    } cases[] = {
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<x:root xmlns:x=\"u\"><x:c a='1' b = \"two\"/></x:root>\n",
         "<root><c a=1 b=two></c></root>"},
        {"<r>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x1F600;</r>", "<r>[<&>\"'AB\xF0\x9F\x98\x80]</r>"},
        {"<r a=\"x&amp;y\">&bogus; &#0; &#xD800; & alone</r>", "<r a=x&y>[&bogus; &#0; &#xD800; & alone]</r>"},
        {"<r><![CDATA[<not> &amp; a tag]]><!-- <c/> --><?pi x?></r>", "<r>[<not> &amp; a tag]</r>"},
        {"<r>one\r\ntwo\rthree&#13;</r>", "<r>[one\ntwo\nthree\r]</r>"},
        // Errors: what a streaming reader must refuse.
        {"<r><c></r>", "<r><c>!end tag does not match the open element"},
        {"<r><c", "<r>!premature end of document"},
        {"<r>text", "<r>[text]!premature end of document"},
        {"<r a=1/>", "!attribute value not quoted"},
        {"<r a=\"<\"/>", "!'<' in an attribute value"},
        {"<r a/>", "!attribute without a value"},
        // A declaration before the root is skipped, subset and all; its
        // entities are never expanded. One elsewhere is refused.
        {"<!DOCTYPE r [<!ENTITY e \"x\"><!-- ]> --><!ENTITY f 'a]>b'>]><r>&e;</r>", "<r>[&e;]</r>"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r/>", "<r></r>"},
        {"<r><!DOCTYPE r></r>", "<r>!document type declarations are not read"},
        {"<!DOCTYPE r><!DOCTYPE r><r/>", "!document type declarations are not read"},
        {"<!DOCTYPE r [<!ENTITY e \"x\">", "!unterminated document type declaration"},
        {"stray<r/>", "!text outside the document element"},
        {"<r><!-- open", "<r>!unterminated comment"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trace(c.xml), c.expected) << c.xml.toStdString();
    }
}

} // namespace
} // namespace orvel
