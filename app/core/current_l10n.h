#pragma once
// The catalogue of the language on screen, for code that has no widget at
// hand: services, the errors they raise, job titles, formatters.
//
// It starts as the English catalogue and follows the root view: its route
// frame calls trackAppLocale whenever it shows a language, so the holder
// changes within the frame that shows a new language. Reading is safe from
// any thread (a background worker may build a coded error); the catalogue
// itself is immutable.
#include "l10n/app_localizations.h"

#include <memory>

namespace orvel {

// Never null.
std::shared_ptr<const AppLocalizations> currentL10n();

// Makes the given catalogue current; null restores English.
void trackAppLocale(std::shared_ptr<const AppLocalizations> catalogue);

// Names of cloud places, in the catalogue's language.
QString cloudSourceLabel(const AppLocalizations& l10n);
QString cloudHintLabel(const AppLocalizations& l10n);
QString cloudSaveDialogTitle(const AppLocalizations& l10n);
QString cloudSaveLabel(const AppLocalizations& l10n);

} // namespace orvel
