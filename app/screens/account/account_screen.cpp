/*
 * Shows the account page as a picture of the session: rebuild() reads the service, the busy flag
 * and the last message, and makes a new list of children from them. Requests such as refresh,
 * resend and sign-out go through run(), which marks the page busy, redraws and starts runAction();
 * that coroutine awaits the action, stores its text and redraws. Signing in takes its own path
 * through runSignInFlow(), which opens a page and may go on to the e-mail confirmation. Page and
 * service can disappear during a wait, so the coroutines hold them as QPointers.
 */
#include "screens/account/account_screen.h"

#include "screens/account/account_heading.h"
#include "screens/account/account_layout.h"
#include "screens/account/account_notice.h"
#include "screens/account/account_row.h"
#include "screens/account/account_security_screen.h"
#include "screens/account/account_text.h"
#include "screens/account/auth_screen.h"
#include "screens/account/delete_account_screen.h"
#include "screens/account/privacy_policy_button.h"
#include "screens/account/require_account.h"
#include "screens/account/status_line.h"
#include "services/account/auth_service.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/paper_sheet.h"
#include "ui/kit/spinner.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The welcome picture: a tilted sheet with four lines and a stamp box.
class WelcomeSheet : public QWidget {
public:
    WelcomeSheet()
    {
        setObjectName(QStringLiteral("welcomeSheet"));
        setFixedHeight(150);
        setAccessibleName(QString());
        auto* row = kit::row(this, {});
        row->addStretch(1);
        row->addWidget(new PaperSheet(128, 160, 12, 4), 0, Qt::AlignTop);
        row->addSpacing(24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The stamp box at the foot of the sheet, drawn over its lines.
        const OrvelColors& c = OrvelThemeContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The 24 repeats the spacing after the sheet in the constructor, so the two must change
        // together. At a width of 400 the stamp is centred on x = 312, or on 88 right to left.
        const double x = rtl ? 24 + 64 : width() - 24 - 64;
        // Moving the origin first makes the tilt turn about the stamp's own centre, which is why
        // the rectangle below runs from -30 to 30 and from -11 to 11.
        p.translate(x, 118);
        p.rotate(-8);
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(-30, -11, 60, 22), 3, 3);
    }
};

} // namespace

AccountScreen::AccountScreen(AuthService* auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _lastState(QGuiApplication::applicationState())
{
    setObjectName(QStringLiteral("AccountScreen"));
    auto* outer = kit::column(this, {});
    _layout = new AccountLayout({catalogueOf(this)->acctTitle(), std::nullopt, std::nullopt, 2});
    outer->addWidget(_layout);
    // Without a service the page still works: it shows the signed-out form with its buttons
    // disabled.
    if (_auth) {
        connect(_auth, &AuthService::changed, this, &AccountScreen::rebuild);
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AccountScreen::applicationStateChanged);
    rebuild();
}

QString AccountScreen::firstName(const QString& name)
{
    // Splits on runs of any white space, so "  Ada   Lovelace" gives "Ada"; a name of spaces alone
    // leaves no words and gives "".
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(space, Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

void AccountScreen::applicationStateChanged(Qt::ApplicationState state)
{
    // Only a step from another state into the active one counts, so a repeated active signal
    // starts no second refresh. The old state must be read before the next line overwrites it.
    const bool resumed = state == Qt::ApplicationActive && _lastState != Qt::ApplicationActive;
    _lastState = state;
    if (resumed && _auth && _auth->user()) {
        QPointer<AuthService> auth = _auth;
        run([auth]() -> QCoro::Task<std::optional<QString>> {
            // A coroutine copies its parameters into its own frame but reaches captures through
            // the lambda object. Passing the pointer as a parameter frees the coroutine from the
            // lifetime of that object; the other actions below do the same.
            return [](QPointer<AuthService> a) -> QCoro::Task<std::optional<QString>> {
                {
                    auto awaited1 = a->refreshProfile();
                    co_await std::move(awaited1);
                }
                // No text means that the page shows no message after the refresh; a failure
                // arrives as an exception and is described in runAction().
                co_return std::nullopt;
            }(auth);
        });
    }
}

// Makes new widgets on every call, so nothing that must outlast a redraw may live in them; _busy
// and _message carry that state from one call to the next.
void AccountScreen::rebuild()
{
    const auto l10n = catalogueOf(this);
    const bool configured = _auth && _auth->configured();
    // A local copy for the whole build, so that the heading, the notes and the actions all
    // describe the same user.
    const std::optional<AccountUser> user = _auth ? _auth->user() : std::nullopt;
    QList<QWidget*> children;
    // Returns the wrapping box, not the widget: object names and connections go on the inner
    // widget, while the box is what enters the list.
    auto spaced = [](QWidget* widget, int below) {
        auto* box = new QWidget;
        auto* column = kit::column(box, {0, 0, 0, below});
        column->addWidget(widget);
        return box;
    };
    if (!user) {
        children << new WelcomeSheet;
        children << new AccountHeading(l10n->acctWelcomeTitle(), std::nullopt, l10n->acctWelcomeDesc(), 52);
    } else {
        children << new AccountHeading(l10n->acctHello(firstName(user->name)), std::nullopt, user->email, 52);
    }
    if (!configured) {
        children << spaced(new AccountNotice(AccountNotice::Kind::info, l10n->acctNotConfigured()), 12);
    }
    const bool restoring = _auth && _auth->restoring();
    // Each of the three alternatives implies a service, so the block may use _auth freely. A
    // running restore decides the text; a stale status shows its own message or falls back to the
    // refreshing text. A signed-out page with no restore and no stale status gets a notice only if
    // there is a message.
    if ((_auth && _auth->statusStale()) || restoring || (!user && _auth && _auth->statusMessage())) {
        const QString text = restoring ? l10n->acctRefreshing() : _auth->statusMessage().value_or(l10n->acctRefreshing());
        children << spaced(new AccountNotice(AccountNotice::Kind::info, text), 12);
    }
    QPointer<AccountScreen> self(this);
    QPointer<AuthService> auth = _auth;
    if (!user) {
        auto* create = accountButton(l10n->acctCreateAccount(), AccountButtonKind::filled, true);
        create->setObjectName(QStringLiteral("accountCreate"));
        create->setEnabled(configured);
        connect(create, &QPushButton::clicked, this, [this] { signInFlow(AccountFormMode::signUp); });
        children << spaced(create, 12);
        auto* signIn = accountButton(l10n->acctSignIn(), AccountButtonKind::outlined, true);
        signIn->setObjectName(QStringLiteral("accountSignIn"));
        signIn->setEnabled(configured);
        connect(signIn, &QPushButton::clicked, this, [this] { signInFlow(AccountFormMode::signIn); });
        children << signIn;
    } else {
        children << spaced(
            new AccountNotice(AccountNotice::Kind::info,
                              user->emailVerified ? l10n->acctEmailVerifiedNote() : l10n->acctVerifyNote()),
            16);
        QList<QWidget*> actions;
        if (!user->emailVerified) {
            auto* code = accountButton(l10n->acctEnterCode(), AccountButtonKind::filled, true, KitIcon::lockOpen);
            code->setObjectName(QStringLiteral("accountEnterCode"));
            const QString reason = l10n->acctConfirmEmail();
            // Dropping the returned task does not stop the flow: a QCoro task starts at once and
            // runs on after its handle is gone. This action does not pass through run(), so it
            // does not set _busy.
            connect(code, &QPushButton::clicked, this, [self, reason] {
                [[maybe_unused]] auto flow = requireAccount(self.data(), reason);
            });
            auto* resend =
                accountButton(l10n->acctResendEmail(), AccountButtonKind::outlined, true, KitIcon::forwardToInbox);
            resend->setObjectName(QStringLiteral("accountResend"));
            connect(resend, &QPushButton::clicked, this, [this, auth] {
                run([auth]() -> QCoro::Task<std::optional<QString>> {
                    return [](QPointer<AuthService> a) -> QCoro::Task<std::optional<QString>> {
                        auto awaited2 = a->resendVerification();
                        auto result = co_await std::move(awaited2);
                        // Unlike the other actions, this one hands the service's answer on, and
                        // runAction() shows it as the page's message.
                        co_return result;
                    }(auth);
                });
            });
            actions << spaced(code, 10) << spaced(resend, 10);
        }
        auto* refresh = accountButton(l10n->acctRefreshStatus(), AccountButtonKind::text, false, KitIcon::refresh);
        refresh->setObjectName(QStringLiteral("accountRefresh"));
        connect(refresh, &QPushButton::clicked, this, [this, auth] {
            run([auth]() -> QCoro::Task<std::optional<QString>> {
                return [](QPointer<AuthService> a) -> QCoro::Task<std::optional<QString>> {
                    {
                        auto awaited3 = a->refreshProfile();
                        co_await std::move(awaited3);
                    }
                    co_return std::nullopt;
                }(auth);
            });
        });
        actions << spaced(refresh, 10);
        // Opening a page is not a request, so it goes straight to push() and shows no spinner.
        actions << new AccountRow(KitIcon::lock, l10n->acctChangePassword(), [this, auth] {
            push(new AccountSecurityScreen(auth), QStringLiteral("/account/security"));
        });
        // If the service signals a change before the request ends, the page redraws with _busy
        // still set; runAction() then draws the final state.
        actions << new AccountRow(KitIcon::arrowForward, l10n->acctSignOut(), [this, auth] {
            run([auth]() -> QCoro::Task<std::optional<QString>> {
                return [](QPointer<AuthService> a) -> QCoro::Task<std::optional<QString>> {
                    {
                        auto awaited4 = a->signOut();
                        co_await std::move(awaited4);
                    }
                    co_return std::nullopt;
                }(auth);
            });
        });
        actions << new AccountRow(
            KitIcon::close, l10n->appDeleteAccount(),
            [this, auth] { push(new DeleteAccountScreen(auth), QStringLiteral("/account/delete")); }, true);
        // Disabling a box also disables the button inside it, so this reaches the wrapped buttons
        // and the plain rows alike.
        for (QWidget* action : actions) {
            action->setEnabled(!_busy);
        }
        children << actions;
    }
    // Holds an answer or an error text. It survives redraws caused by the session and goes away
    // when the next run() resets it.
    if (_message) {
        children << new StatusLine(*_message, false);
    }
    if (_busy) {
        auto* spinner = new Spinner(24, 2.5, OrvelThemeContext::colors(this).accent);
        spinner->setObjectName(QStringLiteral("accountBusy"));
        auto* box = new QWidget;
        auto* column = kit::column(box, {0, 16, 0, 16});
        column->addWidget(spinner, 0, Qt::AlignCenter);
        children << box;
    }
    auto* privacy = new QWidget;
    auto* privacyColumn = kit::column(privacy, {0, 16, 0, 0});
    privacyColumn->addWidget(new AccountNotice(AccountNotice::Kind::info, l10n->acctPrivacyNote()));
    privacyColumn->addSpacing(12);
    privacyColumn->addWidget(new PrivacyPolicyButton, 0, Qt::AlignHCenter);
    children << privacy;
    auto* back = accountButton(l10n->uiBackTooltip(), AccountButtonKind::text);
    back->setObjectName(QStringLiteral("accountBackButton"));
    connect(back, &QPushButton::clicked, this, [self] {
        if (self) {
            popPageIfCurrent(self);
        }
    });
    children << back;
    _layout->setChildren(children);
}

// Starts one request at a time; a second one during the wait is dropped, not queued.
void AccountScreen::run(std::function<QCoro::Task<std::optional<QString>>()> action)
{
    if (_busy) {
        return;
    }
    // The flag must be set before runAction() starts. A QCoro task runs at once up to its first
    // real wait, so a quick action may finish inside the call; setting the flag afterwards would
    // leave the page busy for good.
    _busy = true;
    _message.reset();
    rebuild();
    [[maybe_unused]] auto running = runAction(this, std::move(action));
}

QCoro::Task<void> AccountScreen::runAction(QPointer<AccountScreen> self,
                                           std::function<QCoro::Task<std::optional<QString>>()> action)
{
    std::optional<QString> message;
    // The try covers both the call that creates the task and the wait for it, so an error from
    // either ends up as text.
    try {
        auto awaited5 = action();
        message = co_await std::move(awaited5);
    } catch (...) {
        message = describeError(std::current_exception());
    }
    // The page may have been destroyed during the wait; none of its members may be touched before
    // this check.
    if (!self) {
        co_return;
    }
    // Cleared before the redraw, since rebuild() reads the flag to enable the actions and to leave
    // out the spinner.
    self->_busy = false;
    self->_message = message;
    self->rebuild();
}

// Takes over the page, which has no parent yet: it goes into a route, or is deleted here when no
// navigator is found.
void AccountScreen::push(QWidget* page, const QString& name)
{
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(new Route(name, page));
    } else {
        delete page;
    }
}

void AccountScreen::signInFlow(AccountFormMode mode)
{
    [[maybe_unused]] auto flow = runSignInFlow(this, _auth, mode);
}

QCoro::Task<void> AccountScreen::runSignInFlow(QPointer<AccountScreen> self, QPointer<AuthService> auth,
                                               AccountFormMode mode)
{
    Navigator* navigator = self ? Navigator::of(self) : nullptr;
    if (!navigator || !auth) {
        co_return;
    }
    {
        // The last argument is popOnSuccess, so the sign-in page closes itself once the user is
        // signed in. No reason text is given.
        auto awaited6 = navigator->pushAndWait(new Route(QStringLiteral("/account/sign-in"),
                                              new AuthScreen(auth, mode, std::nullopt, true)));
        co_await std::move(awaited6);
    }
    // Everything is looked up again after the wait. A user who left without signing in, or whose
    // address is already verified, ends the flow here; only an unverified one goes on to the
    // confirmation.
    if (self && auth && auth->user() && !auth->user()->emailVerified) {
        {
            auto awaited7 = requireAccount(self.data(), catalogueOf(self)->acctConfirmEmailToFinish());
            co_await std::move(awaited7);
        }
    }
}

} // namespace orvel
