#pragma once
// The sentence the passport wizard shows for one guide check, chosen by the
// check's id and then its issue, in the catalogue's language.
#include "services/passport/passport_guide.h"
#include "services/passport/passport_preset.h"

#include <QString>

namespace orvel {

class AppLocalizations;

QString passportCheckText(const AppLocalizations& l10n, const PassportCheck& check, PassportBackground chosen,
                          const PassportPreset& preset);

} // namespace orvel
