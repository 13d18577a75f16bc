// libFuzzer target: the formula reference rewriter on arbitrary formula
// text, with row moves, shared-formula translation and range lists.
#include "services/sheets/formula_refs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int row = data[0] * 4099 % 1048576;
    const bool insert = data[1] & 1;
    const QString formula = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    // Keeping every reference must give the formula back unchanged.
    const QString kept = orvel::rewriteRefs(formula, [](const auto&, const auto&, const auto&, orvel::RefKind) {
        return std::optional<QString>();
    });
    if (kept != formula || orvel::translateFormula(formula, 0, 0) != formula) {
        __builtin_trap();
    }
    // The bulk form agrees, and says "unchanged" only when nothing changed.
    const QString shifted = orvel::shiftFormulaRows(formula, row, QStringLiteral("Sheet1"), insert, QStringLiteral("sheet1"));
    const auto bulk = orvel::shiftedFormulaRows(formula, row, insert, true, QStringLiteral("sheet1"));
    if (bulk ? *bulk != shifted || *bulk == formula : shifted != formula) {
        __builtin_trap();
    }
    orvel::shiftFormulaRows(formula, row, std::nullopt, insert, QStringLiteral("Data"));
    orvel::translateFormula(formula, int(data[0]) - 128, int(data[1]) - 128);
    orvel::shiftSqref(formula, row, insert);
    orvel::hasUnfollowableRefs(formula);
    return 0;
}
