// libFuzzer target: the sheet editor's XLSX model reader and the writer,
// which reads the opened package again to patch it. Packages come as they
// stand or zipped stored from mutated parts (see fuzz_package.h).
#include "services/sheets/formula_refs.h"
#include "services/sheets/xlsx_model_reader.h"
#include "services/sheets/xlsx_writer.h"
#include "support/fuzz_package.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray package =
        orvel::fuzz::packageFromInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    orvel::XlsxModel model;
    try {
        model = orvel::readXlsx(package);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        orvel::writeXlsx(package, model, {});
        // A row inserted and one removed make the writer rewrite references.
        orvel::writeXlsx(package, model, {orvel::RowOp{0, 1, true}, orvel::RowOp{0, 3, false}});
    } catch (const std::exception&) {
    }
    return 0;
}
