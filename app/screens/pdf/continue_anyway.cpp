/*
 * Puts a yes-or-no question over a screen and answers true only if the screen is still alive and
 * visible once the reply arrives.
 */
#include "screens/pdf/continue_anyway.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

namespace orvel {

QCoro::Task<bool> continueAnyway(QPointer<QWidget> screen, QString title, QString message, bool destructive)
{
    if (!screen) {
        co_return false;
    }
    ConfirmOptions options;
    options.message = message;
    options.confirmLabel = l10nOf(screen.data()).safetyContinueAnyway();
    options.destructive = destructive;
    QCoro::Task<bool> asking = confirm(screen, title, options);
    const bool yes = co_await std::move(asking);
    // The screen may be gone by the time the dialog closes; the QPointer is then null.
    const bool goOn = yes && screen && screen->isVisible();
    co_return goOn;
}

} // namespace orvel
