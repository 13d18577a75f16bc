// libFuzzer target: number-format codes, parsed and applied to a few values.
#include "services/office/sheet_number_format.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto format = orvel::SheetNumberFormat::parse(code);
    for (double value : {0.0, -1.5, 45292.75, 1e300, -1e-300, std::numeric_limits<double>::quiet_NaN()}) {
        format.format(false, value);
        format.format(true, value);
    }
    return 0;
}
