// libFuzzer target: the ODT, ODP and ODS readers on packages, either as they
// stand or zipped stored from mutated parts (see fuzz_package.h).
#include "services/office/odf_reader.h"
#include "services/office/office_preview_exception.h"
#include "support/fuzz_package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        orvel::fuzz::packageFromInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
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
