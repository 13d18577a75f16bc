#pragma once
// The catalogue of a widget's window. A top-level window holds its catalogue
// as a child object (setWindowCatalogue); a widget finds it through its
// window, or through the windows above a dialog's. Main thread only.
#include "l10n/app_localizations.h"

#include <memory>

class QWidget;

namespace orvel {

// The catalogue of the widget's window, or of the nearest window above it
// that has one; throws MissingLocalizationsError when none has. The reference
// stays valid while that window keeps the catalogue.
const AppLocalizations& l10nOf(const QWidget* widget);

// The same catalogue, shared: for holders that keep it beyond the window's
// next change of language.
std::shared_ptr<const AppLocalizations> sharedL10nOf(const QWidget* widget);

// Sets (or, with nullptr, clears) the catalogue of a top-level window; the
// window owns its reference and drops it when destroyed.
void setWindowCatalogue(QWidget* window, std::shared_ptr<const AppLocalizations> catalogue);

// The catalogue of the widget's window, or the language on screen for a
// widget not yet placed in a window that has one (sections and dialogs are
// often built and measured before they are shown).
std::shared_ptr<const AppLocalizations> catalogueOf(const QWidget* widget);

} // namespace orvel
