#pragma once
// The catalogue of a widget's window, or the language on screen for a widget
// not yet placed in a window that has one (sections and dialogs are often
// built and measured before they are shown).
#include "l10n/app_localizations.h"

#include <memory>

class QWidget;

namespace orvel {

std::shared_ptr<const AppLocalizations> catalogueOf(const QWidget* widget);

} // namespace orvel
