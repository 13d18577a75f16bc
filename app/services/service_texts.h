#pragma once
// The message catalogue that services without a view read their texts from.
#include "l10n/app_localizations.h"

namespace orvel {

// The catalogue of the language on screen; English until the language choice
// sets one. The reference stays valid for the life of the process.
const AppLocalizations& serviceTexts();

} // namespace orvel
