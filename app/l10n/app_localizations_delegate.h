#pragma once

#include "l10n/app_localizations.h"

#include <QCoroTask>

#include <memory>

namespace orvel {

// How the root view loads the catalogue for its active locale. Its one
// instance is AppLocalizations::delegate().
class AppLocalizationsDelegate {
public:
    // Whether the locale's (canonical) language is one of the 17 languages;
    // the region is not looked at.
    bool isSupported(const Locale& locale) const;
    // A new catalogue for the locale; the task is complete when returned, so
    // the new texts show in the same frame. Nothing is cached.
    QCoro::Task<std::shared_ptr<const AppLocalizations>> load(Locale locale) const;
    // A rebuild with the same locale keeps the loaded catalogue.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

}  // namespace orvel
