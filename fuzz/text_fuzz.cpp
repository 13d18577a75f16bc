// libFuzzer target: text decoding, delimited rows, Markdown and JSON.
#include "services/office/text_document.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* name : {"a.csv", "a.md", "a.json", "a.txt"}) {
        orvel::buildTextDocument(bytes, QString::fromLatin1(name), bytes.size() + (size % 2));
    }
    return 0;
}
