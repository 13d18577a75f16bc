#pragma once
// The warnings an office conversion (or a compression's save) reported, as
// sentences for the user.
#include <QList>
#include <QStringList>

#include "sheaf/types/pdf_values.h"

namespace orvel {

class AppLocalizations;

// Unknown codes add nothing; no warnings give an empty list.
QStringList conversionWarningMessages(const QList<sheaf::PdfConversionWarning>& warnings,
                                      const AppLocalizations& l10n);

} // namespace orvel
