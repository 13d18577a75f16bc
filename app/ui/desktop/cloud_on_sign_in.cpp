/*
 * Watches the account service for the step to a completed sign-in and then runs the cloud backup
 * offer as a coroutine. follow() binds to the scope's service and takes the present state as a
 * baseline, accountChanged() compares against it, and offerThenTell() wraps offer() so that its
 * end is signalled on success and failure alike. The coroutines are static and hold QPointers,
 * because the widget, the controller or the service can be destroyed while they wait.
 */
#include "ui/desktop/cloud_on_sign_in.h"

#include "core/async_tasks.h"
#include "core/preference_store.h"
#include "core/programming_error.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/account/auth_service.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_provider.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/cloud_prompt.h"
#include "ui/desktop/offer_backup_restore.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/box_layout.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/workspace_controller.h"

#include <QCoroTimer>
#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace orvel {

CloudOnSignIn::CloudOnSignIn(WorkspaceController* controller, QWidget* child, QWidget* parent)
    : QWidget(parent), _controller(controller), _child(child)
{
    setObjectName(QStringLiteral("CloudOnSignIn"));
    auto* layout = kit::column(this, {}, 0);
    layout->addWidget(child);
}

bool CloudOnSignIn::event(QEvent* event)
{
    // The scope is reachable once the widget hangs in the window.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        follow();
    }
    return QWidget::event(event);
}

void CloudOnSignIn::follow()
{
    AuthService* auth = nullptr;
    try {
        auth = AppScope::of(this).auth();
    } catch (const ProgrammingError&) {
        return; // not under a scope yet
    }
    // This runs at each show and reparent. For the same service it leaves the connection and
    // _signedIn as they are, so signals are not connected twice.
    if (auth == _auth) {
        return;
    }
    if (_auth) {
        disconnect(_auth, nullptr, this, nullptr);
    }
    _auth = auth;
    if (auth) {
        connect(auth, &AuthService::changed, this, &CloudOnSignIn::accountChanged);
    }
    _signedIn = signInComplete();
}

bool CloudOnSignIn::signInComplete() const
{
    // Until the address is confirmed the account screens still ask for the code.
    return _auth && _auth->user().has_value() && _auth->user()->emailVerified;
}

void CloudOnSignIn::accountChanged()
{
    const bool now = signInComplete();
    // Only the step from false to true starts an offer. A further change while signed in passes
    // by, and signing out clears the flag, so the next sign-in is a step again.
    if (now && !_signedIn) {
        AppServices& services = AppScope::of(this);
        unawaited(offerThenTell(this, _controller, services.cloud(), services.preferences()),
                  QStringLiteral("CloudOnSignIn.offer"));
    }
    _signedIn = now;
}

QCoro::Task<void> CloudOnSignIn::offerThenTell(QPointer<CloudOnSignIn> self, QPointer<WorkspaceController> controller,
                                               QPointer<CloudBackupService> cloud, PreferenceStore* preferences)
{
    std::exception_ptr failed;
    try {
        auto offering = offer(controller, cloud, preferences);
        co_await offering;
    } catch (...) {
        // The exception is held back so that offerEnded() goes out first; it is then rethrown to
        // whoever runs the task.
        failed = std::current_exception();
    }
    if (self) {
        emit self->offerEnded();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

QCoro::Task<void> CloudOnSignIn::offer(QPointer<WorkspaceController> controller, QPointer<CloudBackupService> cloud,
                                       PreferenceStore* preferences)
{
    const QString shownKey = QString::fromLatin1(offerShownKey);
    // The null test must come first, as the calls after it go through cloud. A preference that was
    // never stored counts as not shown.
    if (!cloud || cloud->provider() || cloud->providers().isEmpty() || preferences->getBool(shownKey).value_or(false)) {
        co_return;
    }
    {
        // Taken at once: a sign-in again during the delay finds it made.
        auto remembering = preferences->setBool(shownKey, true);
        co_await std::move(remembering);
    }
    // "At least" the delay: a coarse timer may fire up to 5 % early.
    QTimer delay;
    delay.setTimerType(Qt::PreciseTimer);
    delay.setSingleShot(true);
    // The timer lives in the coroutine's frame, so it keeps running while the task is suspended.
    delay.start(offerDelayMs);
    auto delayed = qCoro(delay);
    co_await delayed.waitForTimeout();
    // Looked up only after the delay, so the offer goes to the navigator that is current by then,
    // or ends if the workspace has closed.
    QPointer<Navigator> navigator = controller ? controller->navigator() : nullptr;
    if (!navigator || !cloud) {
        co_return;
    }
    CloudProvider* provider = co_await showCloudPrompt(navigator.data(), cloud->providers());
    // The dialog may have been open for a long time, so navigator and service are tested again
    // along with the answer.
    if (!provider || !navigator || !cloud) {
        co_return;
    }
    // While the sign-in waits for the browser, a notice says so and offers
    // the way out; it goes when the wait ends.
    const AppLocalizations& l10n = l10nOf(navigator);
    showSnack(navigator.data(), l10n.cloudBackupSigningIn(provider->name()),
              SnackAction{l10n.uiCancel(), [provider] { provider->cancelSignIn(); }});
    // Remembers this very notice: when the wait ends, the callback hides it only if it is still
    // the current one and leaves a newer notice alone.
    QPointer<QFrame> waiting = NoticeHost::of(navigator)->current();
    auto connecting = connectAndOfferRestore(navigator.data(), navigator.data(), cloud, provider, [navigator, waiting] {
        if (navigator && waiting && NoticeHost::of(navigator)->current() == waiting) {
            NoticeHost::of(navigator)->hideCurrent();
        }
    });
    co_await connecting;
}

} // namespace orvel
