// libFuzzer target: typed cell input and typed dates, and the date text of
// the serials they give.
#include "services/sheets/xlsx_dates.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const orvel::CellInput input = orvel::parseCellInput(text);
    if (input.kind == QLatin1String("n")) {
        bool ok = false;
        const double value = input.value.toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            __builtin_trap(); // a stored number must read back
        }
        for (const auto kind : {orvel::XDateKind::date, orvel::XDateKind::time, orvel::XDateKind::dateTime}) {
            orvel::serialToInput(kind, false, value);
            orvel::serialToInput(kind, true, value);
        }
    }
    for (const bool date1904 : {false, true}) {
        if (const auto serial = orvel::inputToSerial(text, date1904)) {
            orvel::serialText(*serial);
            // A typed date or time can be shown again (a time of day alone
            // under a time format).
            const auto kind = *serial < 1 ? orvel::XDateKind::time : orvel::XDateKind::dateTime;
            if (!orvel::serialToInput(kind, date1904, *serial)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
