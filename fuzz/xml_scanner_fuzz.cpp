// libFuzzer target: the byte-level XML scanner of the streamed office parts,
// every token decoded.
#include "services/office/xml_byte_scanner.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orvel::XmlByteScanner scanner(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QByteArray sink;
    // Ends only on an end or error token, so a scanner that stopped advancing would show up as a
    // hang.
    for (;;) {
        const auto token = scanner.next();
        if (token == orvel::XmlByteScanner::Token::end || token == orvel::XmlByteScanner::Token::error) {
            break;
        }
        if (token == orvel::XmlByteScanner::Token::text) {
            scanner.appendText(sink);
        } else if (token == orvel::XmlByteScanner::Token::startElement) {
            for (const char* name : {"r", "t", "s"}) {
                // An element without the attribute is passed over; a value found is decoded in a
                // step of its own.
                if (const auto value = scanner.attribute(QByteArrayView(name, 1))) {
                    orvel::XmlByteScanner::appendDecoded(*value, sink);
                }
            }
        }
        // Nothing reads sink; it is emptied past 1 MiB (1 << 20 bytes) so that long inputs do not
        // pile up decoded text.
        if (sink.size() > (1 << 20)) {
            sink.clear();
        }
    }
    return 0;
}
