/*
 * Builds the English catalogue on the first call and returns that same instance afterwards.
 */
#include "services/service_texts.h"

#include "l10n/locale.h"

#include <memory>

namespace orvel {

const AppLocalizations& serviceTexts()
{
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(Locale(QStringLiteral("en")));
    return *english;
}

} // namespace orvel
