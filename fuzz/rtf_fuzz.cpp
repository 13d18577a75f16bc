// libFuzzer target: the RTF reader on arbitrary bytes.
#include "services/office/office_preview_exception.h"
#include "services/office/rtf_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        orvel::parseRtf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const orvel::OfficePreviewException&) {
    }
    return 0;
}
