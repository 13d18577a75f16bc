#include "ui/desktop/cloud_on_sign_in.h"

#include "core/async_tasks.h"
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
    _signedIn = auth && auth->user().has_value();
}

void CloudOnSignIn::accountChanged()
{
    const bool now = _auth && _auth->user().has_value();
    if (now && !_signedIn) {
        unawaited(offer(_controller, AppScope::of(this).cloud()), QStringLiteral("CloudOnSignIn.offer"));
    }
    _signedIn = now;
}

QCoro::Task<void> CloudOnSignIn::offer(QPointer<WorkspaceController> controller, QPointer<CloudBackupService> cloud)
{
    if (!cloud || cloud->provider() || cloud->providers().isEmpty()) {
        co_return;
    }
    // "At least" the delay: a coarse timer may fire up to 5 % early.
    QTimer delay;
    delay.setTimerType(Qt::PreciseTimer);
    delay.setSingleShot(true);
    delay.start(offerDelayMs);
    co_await qCoro(delay).waitForTimeout();
    QPointer<Navigator> navigator = controller ? controller->navigator() : nullptr;
    if (!navigator || !cloud) {
        co_return;
    }
    CloudProvider* provider = co_await showCloudPrompt(navigator.data(), cloud->providers());
    if (!provider || !navigator || !cloud) {
        co_return;
    }
    // While the sign-in waits for the browser, a notice says so and offers
    // the way out; it goes when the wait ends.
    const AppLocalizations& l10n = l10nOf(navigator);
    showSnack(navigator.data(), l10n.cloudBackupSigningIn(provider->name()),
              SnackAction{l10n.uiCancel(), [provider] { provider->cancelSignIn(); }});
    QPointer<QFrame> waiting = NoticeHost::of(navigator)->current();
    auto connecting = connectAndOfferRestore(navigator.data(), navigator.data(), cloud, provider, [navigator, waiting] {
        if (navigator && waiting && NoticeHost::of(navigator)->current() == waiting) {
            NoticeHost::of(navigator)->hideCurrent();
        }
    });
    co_await connecting;
}

} // namespace orvel
