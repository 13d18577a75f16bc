// libFuzzer target: the ODT, ODP and ODS readers on arbitrary packages.
#include "services/office/odf_reader.h"
#include "services/office/office_preview_exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        orvel::parseOdt(bytes);
    } catch (const orvel::OfficePreviewException&) {
    }
    try {
        orvel::parseOdp(bytes);
    } catch (const orvel::OfficePreviewException&) {
    }
    try {
        orvel::parseOds(bytes);
    } catch (const orvel::OfficePreviewException&) {
    }
    return 0;
}
