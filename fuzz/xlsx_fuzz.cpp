// libFuzzer target: the XLSX reader on packages, either as they stand or
// zipped stored from mutated parts (see fuzz_package.h).
#include "services/office/office_preview_exception.h"
#include "services/office/spreadsheet_document.h"
#include "support/fuzz_package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        orvel::parseXlsx(
            orvel::fuzz::packageFromInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    } catch (const orvel::OfficePreviewException&) {
    }
    return 0;
}
