/*
 * One file the tool cannot take refuses the whole batch, while an empty list is never refused;
 * without a context the answer is the same but no notice appears.
 */
#include "ui/scaffold/refuse_wrong_kind.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

#include <algorithm>

namespace orvel {

bool refuseWrongKind(QWidget* context, const QStringList& files, const Accepts& accepts, const QString& choose)
{
    const bool refused = std::any_of(files.cbegin(), files.cend(), [&](const QString& file) { return !accepts(file); });
    if (refused && context) {
        showSnack(context, QStringLiteral("%1 · %2").arg(l10nOf(context).editPickWrongTypeTitle(), choose));
    }
    return refused;
}

} // namespace orvel
