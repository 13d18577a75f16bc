/*
 * Lets a caller wait until the session holds a user with a confirmed e-mail. requireAccount()
 * returns at once when that already holds, otherwise it pushes AccountFlowPage and waits for the
 * page to be left. The page listens to AuthService::changed and swaps its single child to fit the
 * session, then pops itself when the account is ready. The answer is read from the service
 * afterwards, so the page returns no result of its own.
 */
#include "screens/account/require_account.h"

#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/account/auth_screen.h"
#include "screens/account/verification_screen.h"
#include "services/account/auth_service.h"
#include "ui/kit/spinner.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

bool accountReady(const AuthService* auth)
{
    return auth && auth->user() && auth->user()->emailVerified;
}

// The page of requireAccount: follows the session and shows what is missing.
class AccountFlowPage : public QWidget {
public:
    AccountFlowPage(AuthService* auth, QString reason) : _auth(auth), _reason(std::move(reason))
    {
        setObjectName(QStringLiteral("AccountFlow"));
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
        connect(auth, &AuthService::changed, this, [this] { follow(); });
        follow();
    }

private:
    enum class Shown { none, progress, signIn, verification };

    void follow()
    {
        if (!_auth) {
            return;
        }
        // A verified user also maps to verification, so once the code is accepted the shown child
        // stays in place until the page closes.
        Shown next = Shown::verification;
        if (!_auth->user() && _auth->restoring()) {
            next = Shown::progress;
        } else if (!_auth->user()) {
            next = Shown::signIn;
        }
        // Tested before the early return below, which would otherwise skip the closing when the
        // child stays the same. The pop waits for the event loop because follow() also runs in the
        // constructor, before the page is pushed; _closing keeps a second change from queuing
        // another pop.
        if (accountReady(_auth) && !_closing) {
            _closing = true;
            QTimer::singleShot(0, this, [this] { popPageIfCurrent(this); });
        }
        if (next == _shown) {
            return;
        }
        _shown = next;
        while (QLayoutItem* item = layout()->takeAt(0)) {
            if (item->widget()) {
                // The change may have been set off by this very child, so it is deleted later and
                // only hidden now.
                item->widget()->deleteLater();
                item->widget()->hide();
            }
            delete item;
        }
        QWidget* child = nullptr;
        switch (next) {
        case Shown::progress: {
            child = new QWidget;
            auto* column = new QVBoxLayout(child);
            auto* spinner = new Spinner(32, 3, OrvelThemeContext::colors(this).accent);
            spinner->setObjectName(QStringLiteral("accountFlowProgress"));
            column->addStretch(1);
            column->addWidget(spinner, 0, Qt::AlignCenter);
            column->addStretch(1);
            break;
        }
        case Shown::signIn: child = new AuthScreen(_auth, AccountFormMode::signIn, _reason, false); break;
        case Shown::verification:
        case Shown::none: child = new VerificationScreen(_auth, _reason); break;
        }
        layout()->addWidget(child);
    }

    QPointer<AuthService> _auth;
    QString _reason;
    Shown _shown = Shown::none;
    bool _closing = false;
};

} // namespace

QCoro::Task<bool> requireAccount(QPointer<QWidget> context, QString reason)
{
    if (!context) {
        co_return false;
    }
    QPointer<AuthService> auth = AppScope::of(context).auth();
    if (accountReady(auth)) {
        co_return true;
    }
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        co_return false;
    }
    {
        auto awaited1 = navigator->pushAndWait(new Route(QStringLiteral("/account/flow"), new AccountFlowPage(auth, reason)));
        co_await std::move(awaited1);
    }
    // Going back early gives false here, unless the account became ready meanwhile.
    co_return accountReady(auth);
}

} // namespace orvel
