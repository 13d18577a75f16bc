#pragma once
// The message catalogue of one language (and region), as tests put it on
// screen or format with it.
#include "l10n/app_localizations.h"

#include <QString>

#include <memory>

namespace orvel {

inline std::shared_ptr<const AppLocalizations> catalogueIn(const char* language, const char* region = "")
{
    return std::shared_ptr<const AppLocalizations>(
        lookupAppLocalizations(Locale(QString::fromLatin1(language), QString::fromLatin1(region))));
}

} // namespace orvel
