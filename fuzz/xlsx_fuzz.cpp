// libFuzzer target: the XLSX reader on arbitrary packages.
#include "services/office/office_preview_exception.h"
#include "services/office/spreadsheet_document.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        orvel::parseXlsx(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const orvel::OfficePreviewException&) {
    }
    return 0;
}
