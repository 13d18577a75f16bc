#pragma once
// The one-line size comparison of tool results: "2.0 MB → 500 KB (75% smaller)",
// or "% larger" when the file grew; in the language of the current catalogue.
#include "models/size_change.h"

#include <QString>

namespace orvel {

class AppLocalizations;

QString describeSizeChange(const SizeChange& change);
QString describeSizeChange(const SizeChange& change, const AppLocalizations& l10n);

} // namespace orvel
