/*
 * Builds the form for confirming an e-mail address and runs its actions. build() creates the
 * controls for the current pending() state, refreshControls() sets their text and enabled state
 * from _busy and _secondsLeft, and a one-second timer keeps _secondsLeft in step with the service.
 * Actions go through run(), which lets one run at a time, and runAction(), which awaits it,
 * reports a failure and frees the controls. The screen may be deleted during a wait, so the
 * coroutine holds it by QPointer.
 */
#include "screens/account/verification_screen.h"

#include "screens/account/account_heading.h"
#include "screens/account/account_layout.h"
#include "screens/account/account_text.h"
#include "screens/account/code_boxes.h"
#include "screens/account/privacy_policy_button.h"
#include "screens/account/status_slot.h"
#include "services/account/auth_service.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

VerificationScreen::VerificationScreen(AuthService* auth, std::optional<QString> reason, QWidget* parent)
    : AccountPage(auth, parent), _reason(std::move(reason)), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("VerificationScreen"));
    placeLayout(new AccountLayout({QString(), _reason, std::nullopt, 2}));
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &VerificationScreen::tick);
    if (_auth) {
        connect(_auth, &AuthService::changed, this, [this] {
            // Other session changes leave the form alone, as a rebuild would throw away digits
            // already typed.
            if (_shownPending != pending()) {
                build();
            }
        });
    }
    // build() has to come first: startCountdown() ends in refreshControls(), which uses _refresh
    // and _other without a null check.
    build();
    startCountdown();
}

bool VerificationScreen::pending() const
{
    return _auth && _auth->user() && !_auth->user()->emailVerified;
}

QString VerificationScreen::countdownText(int seconds)
{
    // 125 seconds give "2:05"; the seconds are padded to two digits, the minutes are not.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> VerificationScreen::codeError() const
{
    // Asks isHidden() and not isVisible(), so the answer does not depend on whether the page
    // itself is on screen.
    return _codeError && !_codeError->isHidden() ? std::optional<QString>(_codeError->text()) : std::nullopt;
}

// Makes a whole new set of children for the state recorded in _shownPending. It can run while an
// action is under way, as a successful verification changes the session, so it ends by restoring
// the message and the busy look on the new controls.
void VerificationScreen::build()
{
    const auto l10n = catalogueOf(this);
    const bool isPending = pending();
    _shownPending = isPending;
    _layout->setTitle(isPending ? l10n->acctVerifyTitle() : l10n->acctVerifyTitleCheck());
    _layout->setHeader(isPending ? std::optional<int>(2) : std::nullopt, _reason);
    QList<QWidget*> children;
    QPointer<VerificationScreen> self(this);
    // The form without a pending e-mail creates none of these four, and refreshControls() and
    // verify() tell that from the null pointers.
    _code = nullptr;
    _codeError = nullptr;
    _verify = nullptr;
    _resend = nullptr;
    if (isPending) {
        children << new AccountHeading(l10n->acctVerifyHead(), std::nullopt, l10n->acctVerifyDesc(_auth->user()->email),
                                       48);
        auto* form = new QWidget;
        auto* column = kit::column(form, {}, 0);
        column->addWidget(new MonoLabel(l10n->acctVerifyCodeLabel()));
        column->addSpacing(10);
        _code = new CodeBoxes(l10n->acctVerifyCodeSemantics(), {}, [self] {
            if (self) {
                self->verify();
            }
        });
        column->addWidget(_code);
        _codeError = new PlainLabel;
        _codeError->setObjectName(QStringLiteral("codeError"));
        _codeError->hide();
        column->addSpacing(8);
        column->addWidget(_codeError);
        auto* facts = new QHBoxLayout;
        facts->setContentsMargins(0, 12, 0, 0);
        facts->addWidget(new MonoLabel(l10n->acctVerifyExpires()));
        facts->addStretch(1);
        facts->addWidget(new MonoLabel(l10n->acctVerifyTries()));
        column->addLayout(facts);
        column->addSpacing(28);
        _verify = accountButton(l10n->acctVerifyButton(), AccountButtonKind::filled, true);
        _verify->setObjectName(QStringLiteral("verifyButton"));
        connect(_verify, &QPushButton::clicked, this, &VerificationScreen::verify);
        column->addWidget(_verify);
        auto* again = new QHBoxLayout;
        again->addStretch(1);
        again->addWidget(accountText(l10n->acctVerifyNoCode(), [](const QWidget* w) { return accountBodyStyle(w); },
                                     AccountTextRole::muted));
        _resend = accountButton(QString(), AccountButtonKind::text);
        _resend->setObjectName(QStringLiteral("resendButton"));
        connect(_resend, &QPushButton::clicked, this, &VerificationScreen::resend);
        again->addWidget(_resend);
        again->addStretch(1);
        column->addLayout(again);
        children << form;
        // Focus waits for the event loop, when the boxes have been placed in the page. A rebuild
        // before then may delete them, hence the guarded pointer.
        QTimer::singleShot(0, _code, [code = QPointer<CodeBoxes>(_code)] {
            if (code) {
                code->setFocus();
            }
        });
    } else {
        children << new AccountHeading(l10n->acctVerifyReconnect(), std::nullopt, l10n->acctVerifyReconnectDesc(), 48);
    }
    _refresh = accountButton(l10n->acctRefreshStatus(), AccountButtonKind::outlined, true);
    _refresh->setObjectName(QStringLiteral("verifyRefresh"));
    connect(_refresh, &QPushButton::clicked, this, [this] {
        QPointer<AuthService> auth = _auth;
        run([auth]() -> QCoro::Task<void> { return auth->refreshProfile(); });
    });
    children << _refresh;
    _messageSlot = new StatusSlot(16);
    children << _messageSlot;
    _other = accountButton(l10n->acctVerifyOtherAccount(), AccountButtonKind::text);
    _other->setObjectName(QStringLiteral("otherAccountButton"));
    connect(_other, &QPushButton::clicked, this, [this] {
        QPointer<AuthService> auth = _auth;
        run([auth]() -> QCoro::Task<void> { return auth->signOut(); });
    });
    children << _other;
    auto* policy = new QWidget;
    auto* row = new QHBoxLayout(policy);
    row->addStretch(1);
    row->addWidget(new PrivacyPolicyButton);
    row->addStretch(1);
    children << policy;
    _layout->setChildren(children);
    // The slot is new and empty, so a message shown before the rebuild is put back.
    setMessage(_message, messageIsError());
    refreshControls();
}

void VerificationScreen::refreshControls()
{
    const auto l10n = catalogueOf(this);
    if (_code) {
        _code->setInputEnabled(!_busy);
    }
    if (_verify) {
        _verify->setEnabled(!_busy);
        _verify->setText(kit::asWritten(_busy ? l10n->acctPleaseWait() : l10n->acctVerifyButton()));
    }
    if (_resend) {
        // Both conditions are needed: the countdown goes on while an action runs, and its end must
        // not enable the button early.
        _resend->setEnabled(!_busy && _secondsLeft == 0);
        _resend->setText(kit::asWritten(_secondsLeft < 1 ? l10n->acctVerifyResend()
                                                         : l10n->acctVerifyResendIn(countdownText(_secondsLeft))));
    }
    _refresh->setEnabled(!_busy);
    _other->setEnabled(!_busy);
}

void VerificationScreen::startCountdown()
{
    _timer->stop();
    const qint64 wait = _auth ? _auth->resendWait().count() : 0;
    // Rounded up, so a part of a second still counts: 1 ms gives 1 and 59001 ms gives 60. Zero is
    // reached only when no wait is left.
    _secondsLeft = int(std::ceil(double(wait) / 1000.0));
    if (_secondsLeft > 0) {
        _timer->start();
    }
    refreshControls();
}

// Asks the service for the remaining wait on each tick instead of counting down, so a late or
// missed tick cannot make the display drift.
void VerificationScreen::tick()
{
    const qint64 wait = _auth ? _auth->resendWait().count() : 0;
    const int seconds = int(std::ceil(double(wait) / 1000.0));
    if (seconds < 1) {
        _timer->stop();
        _secondsLeft = 0;
    } else {
        _secondsLeft = seconds;
    }
    refreshControls();
}

void VerificationScreen::verify()
{
    if (_busy || !_code) {
        return;
    }
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    // Normalized before the test because \d matches ASCII digits only in this pattern.
    const QString code = AsciiDigitsFormatter::normalize(_code->text());
    if (!sixDigits.match(code).hasMatch()) {
        _codeError->setText(catalogueOf(this)->acctVerifyAllDigits());
        _codeError->setStyleSheet(QStringLiteral("color: %1;").arg(accountRoleColor(this, AccountTextRole::error).name()));
        _codeError->show();
        return;
    }
    _codeError->hide();
    QPointer<AuthService> auth = _auth;
    QPointer<VerificationScreen> self(this);
    // The action captures the service and the code, not the screen, since it may still be running
    // after the screen is gone.
    run([auth, code]() -> QCoro::Task<void> { return auth->verifyEmail(code); },
        [self](bool ok) {
            // A refused code is cleared for a new try; on success the boxes are left as they are.
            if (!ok && self && self->_code) {
                self->_code->clear();
            }
        });
}

void VerificationScreen::resend()
{
    if (_busy) {
        return;
    }
    QPointer<AuthService> auth = _auth;
    QPointer<VerificationScreen> self(this);
    // Carries the text from the action to the callback. It is shared because the two are separate
    // functions and either may outlive the screen.
    auto sent = std::make_shared<QString>();
    run(
        [auth, sent]() -> QCoro::Task<void> {
            // The values are passed as parameters, which a coroutine copies into its own frame.
            // Captures would stay in the lambda object, a temporary here that is gone before the
            // coroutine resumes.
            return [](QPointer<AuthService> a, std::shared_ptr<QString> out) -> QCoro::Task<void> {
                auto awaited1 = a->resendVerification();
                *out = co_await std::move(awaited1);
            }(auth, sent);
        },
        [self, sent](bool ok) {
            if (ok && self) {
                if (self->_code) {
                    self->_code->clear();
                }
                // run() cleared the message line at the start, so the success text is set here,
                // and the countdown is started from the new wait.
                self->setMessage(*sent, false);
                self->startCountdown();
            }
        });
}

void VerificationScreen::run(std::function<QCoro::Task<void>()> action, std::function<void(bool)> after)
{
    if (_busy) {
        return;
    }
    _busy = true;
    setMessage(std::nullopt, false);
    refreshControls();
    // The task is not awaited: the coroutine runs on by itself and reports back through self.
    [[maybe_unused]] auto running = runAction(this, std::move(action), std::move(after));
}

// Static, with the screen as a guarded pointer, so nothing in the frame depends on the object
// staying alive. The action and the callback are held by value for the whole wait.
QCoro::Task<void> VerificationScreen::runAction(QPointer<VerificationScreen> self,
                                                std::function<QCoro::Task<void>()> action,
                                                std::function<void(bool)> after)
{
    std::exception_ptr error;
    try {
        {
            auto awaited2 = action();
            co_await std::move(awaited2);
        }
    } catch (...) {
        // Kept for later, so success and failure share the steps below.
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Cleared before the callback, so that controls refreshed from there are already shown as
    // free.
    self->_busy = false;
    if (after) {
        after(!error);
    }
    // The callback is foreign to this function and may have led to the screen's deletion, so self
    // is checked a second time.
    if (!self) {
        co_return;
    }
    if (error) {
        self->setMessage(describeError(error), true);
    }
    self->refreshControls();
}

} // namespace orvel
