/*
 * Puts a question between a route and its closing. install() hands the route a callback that runs
 * ask(), which refuses while the screen waits for its own work and otherwise leaves the decision
 * to confirmLeave(). A result of true lets the route go, false keeps it.
 */
#include "screens/pdf/leave_guard.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/navigation/route.h"

#include <utility>

namespace orvel {

LeaveGuard::LeaveGuard(QWidget* screen, std::function<bool()> waiting, std::function<bool()> unsaved,
                       std::function<Question(const AppLocalizations&)> question)
    : _screen(screen), _waiting(std::move(waiting)), _unsaved(std::move(unsaved)), _question(std::move(question))
{
}

void LeaveGuard::install()
{
    Route* route = Route::of(_screen);
    // Without a route nothing is marked as installed, so a later call can still succeed; after a
    // success, further calls do nothing.
    if (_installed || !route) {
        return;
    }
    _installed = true;
    // The guard is the screen's member: while the screen is there, so is it.
    route->setPopGuard([screen = QPointer<QWidget>(_screen), guard = this] { return ask(screen, guard); });
}

QCoro::Task<bool> LeaveGuard::ask(QPointer<QWidget> screen, LeaveGuard* guard)
{
    // The raw guard pointer is used only once the screen is known to exist, because the guard goes
    // with it.
    if (!screen) {
        co_return true;
    }
    if (guard->_waiting()) {
        showSnack(screen, l10nOf(screen).smWaitToLeave());
        co_return false;
    }
    auto result = co_await guard->confirmLeave();
    co_return result;
}

QCoro::Task<bool> LeaveGuard::confirmLeave()
{
    if (!_unsaved()) {
        co_return true;
    }
    const AppLocalizations& l10n = l10nOf(_screen);
    const Question question = _question(l10n);
    ConfirmOptions options;
    options.message = question.message;
    options.confirmLabel = l10n.pdfScanDiscard();
    options.destructive = true;
    auto result = co_await confirm(QPointer<QWidget>(_screen), question.title, options);
    co_return result;
}

} // namespace orvel
