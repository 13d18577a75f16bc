/*
 * Locates a worksheet's cell data by searching the raw bytes for the element name and checking
 * what surrounds each hit. sheetDataSpan moves the search forward, and xmlTagStart decides whether
 * a hit is a tag's name. The offsets returned index the view passed in, so they hold only while
 * those bytes stay as they are.
 */
#include "services/sheets/sheet_data_span.h"

#include "services/office/doc_edit_exception.h"

#include <QString>

namespace orvel {

namespace {

bool isNameByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

bool isWordByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

qsizetype xmlTagStart(QByteArrayView text, qsizetype nameAt, bool closing)
{
    qsizetype at = nameAt;
    // A namespace prefix is walked back to its first byte: in "<x:sheetData" with nameAt 3, at
    // becomes 1 and the result is 0. A colon with nothing before it gives -1.
    if (at > 0 && text[at - 1] == ':') {
        qsizetype prefix = at - 1;
        while (prefix > 0 && isNameByte(text[prefix - 1])) {
            --prefix;
        }
        if (prefix == at - 1) {
            return -1;
        }
        at = prefix;
    }
    if (closing) {
        return at >= 2 && text[at - 2] == '<' && text[at - 1] == '/' ? at - 2 : -1;
    }
    return at >= 1 && text[at - 1] == '<' ? at - 1 : -1;
}

std::optional<SheetDataSpan> sheetDataSpan(QByteArrayView text)
{
    static constexpr QByteArrayView name("sheetData");
    for (qsizetype found = text.indexOf(name); found >= 0; found = text.indexOf(name, found + name.size())) {
        const qsizetype after = found + name.size();
        const qsizetype start = xmlTagStart(text, found, false);
        // The search also hits longer names such as "sheetDataSet", so the byte after the name
        // must not continue the word.
        if (start < 0 || (after < text.size() && isWordByte(text[after]))) {
            continue;
        }
        const qsizetype gt = text.indexOf('>', after);
        if (gt < 0) {
            return std::nullopt;
        }
        if (text[gt - 1] == '/') {
            return SheetDataSpan{start, gt + 1, true};
        }
        for (qsizetype end = text.indexOf(name, gt); end >= 0; end = text.indexOf(name, end + name.size())) {
            const qsizetype closeStart = xmlTagStart(text, end, true);
            // XML allows white space before the '>' of a closing tag, so "</sheetData >" ends the
            // element too.
            qsizetype close = end + name.size();
            while (close < text.size() && isXmlSpace(text[close])) {
                ++close;
            }
            if (closeStart >= 0 && close < text.size() && text[close] == '>') {
                return SheetDataSpan{start, close + 1, false};
            }
        }
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("sheetData not closed"));
    }
    return std::nullopt;
}

} // namespace orvel
