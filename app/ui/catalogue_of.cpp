#include "ui/catalogue_of.h"

#include "core/current_l10n.h"

namespace orvel {

std::shared_ptr<const AppLocalizations> catalogueOf(const QWidget* widget)
{
    try {
        return AppLocalizations::sharedOf(widget);
    } catch (const MissingLocalizationsError&) {
        return currentL10n();
    }
}

} // namespace orvel
