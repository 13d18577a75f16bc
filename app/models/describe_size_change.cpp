/*
 * Turns the byte counts before and after into a signed percentage, whose sign picks the smaller or
 * larger message.
 */
#include "models/describe_size_change.h"

#include "core/current_l10n.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"

#include <cmath>

namespace orvel {

QString describeSizeChange(const SizeChange& change)
{
    return describeSizeChange(change, *currentL10n());
}

QString describeSizeChange(const SizeChange& change, const AppLocalizations& l10n)
{
    // An input of 0 bytes counts as 0 percent instead of dividing by zero; 400 to 500 bytes gives
    // -25, worded as 25 percent larger.
    const double p =
        change.before == 0 ? 0.0 : double(change.before - change.after) / double(change.before) * 100.0;
    // Whole percent, halves up (87.5 gives 88).
    const QString r = QString::number(qint64(std::floor(std::abs(p) + 0.5)));
    const QString before = formatBytes(change.before);
    const QString after = formatBytes(change.after);
    return p >= 0 ? l10n.uiSizeSmaller(before, after, r) : l10n.uiSizeLarger(before, after, r);
}

} // namespace orvel
