/*
 * Serves sign-up, sign-in and password reset with one form, which build() makes anew for the
 * current mode. switchMode() changes the mode and rebuilds; submit() validates, copies the input
 * and starts runSubmit(), which calls the service and reports back through setMessage() and
 * setBusy(). Widgets that a mode lacks are null pointers, and validate(), setBusy() and submit()
 * depend on that. Name and e-mail survive a change of mode through _keptName and _keptEmail, while
 * the password is dropped.
 */
#include "screens/account/auth_screen.h"

#include "core/app_exception.h"
#include "screens/account/account_heading.h"
#include "screens/account/account_layout.h"
#include "screens/account/account_notice.h"
#include "screens/account/account_text.h"
#include "screens/account/privacy_policy_button.h"
#include "screens/account/status_slot.h"
#include "services/account/auth_service.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/theme_scope.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

// Used by both the sign-up validator and the meter. The meter's text is a separate catalogue
// entry, and the password change page spells out 12 and 128 itself, so a new limit has to be made
// there too.
constexpr int minPasswordLength = 12;
constexpr int maxPasswordLength = 128;

// The sign-up meter: four bars filling with the length, met at 12.
class PasswordRuleMeter : public QWidget {
public:
    explicit PasswordRuleMeter(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("passwordRule"));
        setMinimumHeight(20);
        // Gives the meter its accessible name before anything is typed.
        setLength(0);
    }
    void setLength(int length)
    {
        // Stored first, because met() reads it to choose the accessible name.
        _length = length;
        const auto l10n = catalogueOf(this);
        setAccessibleName(met() ? l10n->acctAuthPwdLongEnough() : l10n->acctAuthPwdNeeds());
        update();
    }
    bool met() const { return _length >= minPasswordLength; }
    // Integer division fills one bar for every three characters: 2 gives 0, 3 gives 1, 11 gives 44
    // / 12 = 3, and 12 gives 4. The cap holds longer passwords at four.
    int bars() const { return std::min(_length * 4 / minPasswordLength, 4); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const OrvelColors& c = OrvelThemeContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Maps a left-to-right position to its mirror image. At a width of 200 the first bar, at 0
        // and 32 wide, starts at 168 right to left.
        auto place = [&](double x, double w) { return rtl ? width() - x - w : x; };
        const double mid = height() / 2.0;
        double x = 0;
        for (int i = 0; i < 4; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i < bars() ? (met() ? c.success : c.accent) : c.hairline);
            p.drawRoundedRect(QRectF(place(x, 32), mid - 2, 32, 4), 2, 2);
            x += 36;
        }
        // The loop leaves x at 144, which already includes a gap of 4 after the last bar; adding 8
        // - 4 widens that gap to 8, so the mark starts at 148.
        x += 8 - 4;
        if (met()) {
            paintKitIcon(p, KitIcon::checkCircle, QRectF(place(x, 16), mid - 8, 16, 16), c.success);
            x += 16;
        } else {
            p.setPen(QPen(c.inkMuted, 1.2));
            p.setBrush(Qt::NoBrush);
            // The circle of 10 sits in the middle of the same 16-wide slot as the check mark, so
            // the text starts at 148 + 16 + 6 = 170 in both states and does not jump when the rule
            // is met.
            p.drawEllipse(QRectF(place(x + 3, 10), mid - 5, 10, 10));
            x += 16;
        }
        x += 6;
        p.setFont(OrvelThemeContext::text(this).bodySmall.font());
        p.setPen(c.inkMuted);
        const QRectF text(rtl ? 0 : x, 0, width() - x, height());
        p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   catalogueOf(this)->acctAuthAtLeast12());
    }

private:
    int _length = 0;
};

// Rethrows to get at the type, as an exception_ptr cannot be inspected directly. The pointer must
// not be null. An AuthFailure with status 0 counts as no answer; any other status or exception
// gives false.
bool failedWithoutAnswer(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthFailure& failure) {
        return failure.status() == 0;
    } catch (...) {
        return false;
    }
}

// A check box's text wraps in a narrow form; a click on the text toggles it.
class WrappedCheckText : public PlainLabel {
public:
    WrappedCheckText(const QString& text, QCheckBox* box) : PlainLabel(text), _box(box)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still lie inside the text, so dragging off it cancels the click. The
        // text is a widget of its own, so the box's enabled state has to be checked here.
        if (event->button() == Qt::LeftButton && _box && _box->isEnabled() && rect().contains(event->pos())) {
            _box->toggle();
        }
        PlainLabel::mouseReleaseEvent(event);
    }

private:
    QPointer<QCheckBox> _box;
};

// box with its text beside it, wrapped.
QWidget* checkRow(QCheckBox* box, const QString& text)
{
    // The box has no text of its own, so its name has to be set for screen readers.
    box->setAccessibleName(text);
    auto* row = new QWidget;
    auto* layout = kit::row(row, {}, 6);
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(new WrappedCheckText(text, box), 1);
    return row;
}

} // namespace

AuthScreen::AuthScreen(AuthService* auth, AccountFormMode mode, std::optional<QString> reason, bool popOnSuccess,
                       QWidget* parent)
    : AccountPage(auth, parent), _mode(mode), _reason(std::move(reason)), _popOnSuccess(popOnSuccess)
{
    setObjectName(QStringLiteral("AuthScreen"));
    // build() writes the title and the children into this layout, so it has to be in place first;
    // the empty title is replaced at once.
    placeLayout(new AccountLayout({QString(), _reason, std::nullopt, 2}));
    build();
}

int AuthScreen::meterBars() const
{
    // The cast relies on build() assigning nothing but a PasswordRuleMeter or null to _meter.
    // Outside sign-up there is no meter and the count is 0.
    return _meter ? static_cast<PasswordRuleMeter*>(_meter)->bars() : 0;
}

bool AuthScreen::meterMet() const
{
    return _meter && static_cast<PasswordRuleMeter*>(_meter)->met();
}

void AuthScreen::build()
{
    const auto l10n = catalogueOf(this);
    const bool configured = _auth && _auth->configured();
    const bool signUp = _mode == AccountFormMode::signUp;
    const bool reset = _mode == AccountFormMode::resetPassword;
    // The typed texts must be saved before the pointers below are replaced. A mode without a name
    // field leaves _keptName as it was, so the name returns after a detour through sign-in.
    if (_email) {
        _keptEmail = _email->text();
    }
    if (_name) {
        _keptName = _name->text();
    }
    _layout->setTitle(reset ? l10n->acctAuthTitleReset() : signUp ? l10n->acctAuthTitleSignUp() : l10n->acctAuthTitleSignIn());
    _layout->setHeader(signUp ? std::optional<int>(1) : std::nullopt, _reason);

    QList<QWidget*> children;
    if (reset) {
        children << new AccountHeading(l10n->acctAuthHeadReset(), l10n->acctAuthHeadResetAccent(),
                                       l10n->acctAuthDescReset(), 52);
    } else if (signUp) {
        children << new AccountHeading(l10n->acctAuthHeadSignUp(), std::nullopt, l10n->acctAuthDescSignUp(), 52);
    } else {
        children << new AccountHeading(l10n->acctAuthHeadSignIn(), std::nullopt, l10n->acctAuthDescSignIn(), 52);
    }
    if (!configured) {
        auto* notice = new QWidget;
        auto* column = kit::column(notice, {0, 0, 0, 18});
        column->addWidget(new AccountNotice(AccountNotice::Kind::info, l10n->acctAuthNotConfigured()));
        children << notice;
    }

    _form = new QWidget;
    _form->setObjectName(QStringLiteral("authForm"));
    auto* form = kit::column(_form, {}, 0);
    // Clears what the last mode left behind, since a non-null pointer tells the other methods that
    // the widget belongs to the current form. _email is not listed because every mode creates it.
    _name = nullptr;
    _password = nullptr;
    _privacy = nullptr;
    _privacyError = nullptr;
    _marketing = nullptr;
    _meter = nullptr;
    QPointer<AuthScreen> self(this);
    if (signUp) {
        AccountFieldOptions name;
        name.label = l10n->acctAuthFullName();
        name.capitalizeWords = true;
        name.autofillHints = {QStringLiteral("name")};
        const QString enterName = l10n->acctAuthEnterName();
        name.validator = [enterName](const QString& text) -> std::optional<QString> {
            return text.trimmed().isEmpty() ? std::optional<QString>(enterName) : std::nullopt;
        };
        _name = new AccountField(name);
        _name->setText(_keptName);
        form->addWidget(_name);
        form->addSpacing(14);
    }
    AccountFieldOptions email;
    email.label = l10n->acctAuthEmail();
    email.email = true;
    email.autofillHints = {QStringLiteral("email")};
    email.done = reset;
    // The e-mail is the only field of the reset form, so it takes over the submit that the
    // password field has in the other modes.
    if (reset && configured) {
        email.onSubmitted = [self] {
            if (self) {
                self->submit();
            }
        };
    }
    const QString enterEmail = l10n->acctAuthEnterEmail();
    email.validator = [enterEmail](const QString& text) -> std::optional<QString> {
        static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
        return pattern.match(text.trimmed()).hasMatch() ? std::nullopt : std::optional<QString>(enterEmail);
    };
    _email = new AccountField(email);
    _email->setText(_keptEmail);
    form->addWidget(_email);

    if (!reset) {
        form->addSpacing(14);
        AccountFieldOptions password;
        password.label = l10n->pdfPasswordLabel();
        password.obscure = _obscured;
        password.autofillHints = {signUp ? QStringLiteral("newPassword") : QStringLiteral("password")};
        password.done = true;
        if (configured) {
            password.onSubmitted = [self] {
                if (self) {
                    self->submit();
                }
            };
        }
        password.reveal = new RevealButton(_obscured, [self] {
            if (self) {
                self->flipObscured();
            }
        });
        const QString enterPassword = l10n->acctAuthEnterPassword();
        const QString length = l10n->acctPasswordLength();
        password.validator = [enterPassword, length, signUp](const QString& text) -> std::optional<QString> {
            if (text.isEmpty()) {
                return enterPassword;
            }
            // The length is checked on sign-up only; on sign-in a password of 8 characters goes to
            // the service, which decides.
            if (signUp && (text.size() < minPasswordLength || text.size() > maxPasswordLength)) {
                return length;
            }
            return std::nullopt;
        };
        if (signUp) {
            password.onChanged = [self](const QString& text) {
                // The meter is created after this field, so it is looked up at each change instead
                // of being captured.
                if (self && self->_meter) {
                    static_cast<PasswordRuleMeter*>(self->_meter)->setLength(int(text.size()));
                }
            };
        }
        _password = new AccountField(password);
        form->addWidget(_password);
    }
    // Must be emptied before the new buttons are added, because setBusy() walks this list and the
    // old entries belong to the form being replaced.
    _links.clear();
    if (signUp) {
        form->addSpacing(12);
        _meter = new PasswordRuleMeter;
        form->addWidget(_meter);
        form->addSpacing(8);
        _privacy = new QCheckBox;
        _privacy->setObjectName(QStringLiteral("privacyCheck"));
        form->addWidget(checkRow(_privacy, l10n->acctAuthPrivacyCheck()));
        _privacyError = new PlainLabel(l10n->acctAuthPrivacyRequired());
        _privacyError->setObjectName(QStringLiteral("privacyError"));
        _privacyError->setWordWrap(true);
        // Stays hidden until validate() finds the box unticked.
        _privacyError->hide();
        form->addWidget(_privacyError);
        _marketing = new QCheckBox;
        _marketing->setObjectName(QStringLiteral("marketingCheck"));
        form->addWidget(checkRow(_marketing, l10n->acctAuthMarketing()));
        auto* policy = new PrivacyPolicyButton;
        auto* policyRow = new QHBoxLayout;
        policyRow->addWidget(policy);
        policyRow->addStretch(1);
        form->addLayout(policyRow);
    }
    if (_mode == AccountFormMode::signIn) {
        auto* forgot = accountButton(l10n->acctAuthForgot(), AccountButtonKind::text);
        forgot->setObjectName(QStringLiteral("forgotLink"));
        connect(forgot, &QPushButton::clicked, this, [this] { switchMode(AccountFormMode::resetPassword); });
        auto* row = new QHBoxLayout;
        row->addWidget(forgot);
        row->addStretch(1);
        form->addLayout(row);
        _links << forgot;
    }
    form->addSpacing(20);
    // Starts without a label; setBusy() at the end of build() passes the text for the mode.
    _primary = accountButton(QString(), AccountButtonKind::filled, true);
    _primary->setObjectName(QStringLiteral("authPrimary"));
    connect(_primary, &QPushButton::clicked, this, [this] { submit(); });
    form->addWidget(_primary);
    children << _form;

    _messageSlot = new StatusSlot;
    children << _messageSlot;

    auto* line = new QWidget;
    auto* lineRow = kit::row(line, {0, 14, 0, 0});
    lineRow->addStretch(1);
    lineRow->addWidget(accountText(reset    ? l10n->acctAuthRemembered()
                                   : signUp ? l10n->acctAuthHaveAccount()
                                            : l10n->acctAuthNewToApp(),
                                   [](const QWidget* w) { return accountBodyStyle(w); }, AccountTextRole::muted));
    auto* other = accountButton(_mode == AccountFormMode::signIn ? l10n->acctAuthCreateAnAccount() : l10n->acctSignIn(),
                                AccountButtonKind::text);
    other->setObjectName(QStringLiteral("switchLink"));
    // Sign-in leads to sign-up, and the other two modes both lead back to sign-in.
    const AccountFormMode target = _mode == AccountFormMode::signIn ? AccountFormMode::signUp : AccountFormMode::signIn;
    connect(other, &QPushButton::clicked, this, [this, target] { switchMode(target); });
    lineRow->addWidget(other);
    lineRow->addStretch(1);
    _links << other;
    children << line;
    if (reset) {
        auto* note = accountText(l10n->acctAuthResetNote(), [](const QWidget* w) { return accountBodyStyle(w, 13); },
                                 AccountTextRole::muted, Qt::AlignHCenter | Qt::AlignVCenter);
        note->setContentsMargins(0, 6, 0, 0);
        children << note;
    }
    if (_mode == AccountFormMode::signIn) {
        auto* policyLine = new QWidget;
        auto* row = kit::row(policyLine, {});
        row->addStretch(1);
        row->addWidget(new PrivacyPolicyButton);
        row->addStretch(1);
        children << policyLine;
    }
    _layout->setChildren(children);
    // The message slot, the fields and the buttons are all new, so the current message and busy
    // state are applied to them again. This has to come last, when all of them exist.
    setMessage(_message, _messageIsError);
    setBusy(_busy);
}

void AuthScreen::flipObscured()
{
    _obscured = !_obscured;
    if (_password) {
        _password->setObscured(_obscured);
    }
}

void AuthScreen::setBusy(bool busy)
{
    AccountPage::setBusy(busy);
    const auto l10n = catalogueOf(this);
    const bool configured = _auth && _auth->configured();
    // During a request the fields become read-only and the links are disabled, which keeps the
    // user from switching the mode under a running request.
    for (AccountField* field : {_name, _email, _password}) {
        if (field) {
            field->edit()->setReadOnly(busy);
        }
    }
    for (QWidget* link : _links) {
        link->setEnabled(!busy);
    }
    showBusyOn(_primary, busy, configured,
               _mode == AccountFormMode::resetPassword ? l10n->acctAuthSendReset()
                   : _mode == AccountFormMode::signUp  ? l10n->acctCreateAccount()
                                                       : l10n->acctSignIn());
}

void AuthScreen::switchMode(AccountFormMode mode)
{
    // Done before build() replaces the field; no copy of the password is kept, so the next form
    // starts with an empty one.
    if (_password) {
        _password->clear();
    }
    _mode = mode;
    // Reset before build(), which would otherwise put the old message and the revealed state into
    // the new form.
    _message.reset();
    _messageIsError = false;
    _obscured = true;
    build(); // fresh fields: unticked boxes, no validation messages
}

bool AuthScreen::validate()
{
    bool valid = true;
    for (AccountField* field : {_name, _email, _password}) {
        if (field) {
            // validate() comes before the && so that each field is checked even after an earlier
            // one has failed.
            valid = field->validate() && valid;
        }
    }
    if (_privacy) {
        const bool ticked = _privacy->checkState() == Qt::Checked;
        // The colour is taken at the time of the check, so it matches the theme in use then.
        _privacyError->setStyleSheet(
            QStringLiteral("color: %1;").arg(accountRoleColor(this, AccountTextRole::error).name()));
        _privacyError->setVisible(!ticked);
        valid = valid && ticked;
    }
    return valid;
}

void AuthScreen::submit()
{
    // The fields can call this as well as the button, so the conditions are checked here and not
    // left to the button's state.
    if (_busy || !_auth || !_auth->configured()) {
        return;
    }
    if (!validate()) {
        return;
    }
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    // E-mail and name are trimmed, the password is sent exactly as typed. Fields missing from the
    // mode give an empty text or false.
    const QString email = _email->text().trimmed();
    const QString password = _password ? _password->text() : QString();
    const QString name = _name ? _name->text().trimmed() : QString();
    const bool marketing = _marketing && _marketing->isChecked();
    setMessage(std::nullopt, false);
    // Has to precede the coroutine, which may run to its end within the call; its own
    // setBusy(false) must be the last word.
    setBusy(true);
    [[maybe_unused]] auto running = runSubmit(this, _auth, _mode, email, password, name, marketing, _popOnSuccess);
}

// Works only on copies, so the request can go on when the page is gone. The page is touched again
// only after a check of self.
QCoro::Task<void> AuthScreen::runSubmit(QPointer<AuthScreen> self, QPointer<AuthService> auth, AccountFormMode mode,
                                        QString email, QString password, QString name, bool marketing,
                                        bool popOnSuccess)
{
    std::exception_ptr error;
    // Kept apart from error because here the sign-up has succeeded and only the sign-in after it
    // has failed, which calls for a different ending.
    std::exception_ptr signInAfterSignUp;
    bool signedIn = false;
    try {
        if (mode == AccountFormMode::resetPassword) {
            auto awaited1 = auth->forgotPassword(email);
            const QString message = co_await std::move(awaited1);
            if (self) {
                // On reset the service's answer is the message, and signedIn stays false, so the
                // page remains open to show it.
                self->setMessage(message, false);
            }
        } else {
            if (mode == AccountFormMode::signUp) {
                {
                    auto awaited2 = auth->signUp(email, marketing, name, password);
                    co_await std::move(awaited2);
                }
                // The inner try keeps this failure from the outer handler, which would report it
                // as a failed sign-up.
                try {
                    {
                        auto awaited3 = auth->signIn(email, password);
                        co_await std::move(awaited3);
                    }
                    signedIn = true;
                } catch (...) {
                    signInAfterSignUp = std::current_exception();
                }
            } else {
                {
                    auto awaited4 = auth->signIn(email, password);
                    co_await std::move(awaited4);
                }
                signedIn = true;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (signInAfterSignUp) {
        // The account exists now: the user signs in rather than signing up again.
        self->switchMode(AccountFormMode::signIn);
        // Fills in the address that was registered. This and the message must follow switchMode(),
        // which rebuilds the fields and clears the message.
        self->_email->setText(email);
        self->setMessage(catalogueOf(self)->acctAuthCreatedSignInFailed(describeError(signInAfterSignUp)), true);
        // The rebuild inside switchMode() ran with the busy flag still set, so the new form is
        // locked until this call.
        self->setBusy(false);
        co_return;
    }
    if (error) {
        self->setMessage(describeError(error), true);
    }
    // The password stays only after a failure with status 0, so that the user can try again
    // without retyping it. A success, or a failure with a status such as 401, empties the field.
    if (self->_password && !(error && failedWithoutAnswer(error))) {
        self->_password->clear();
    }
    self->setBusy(false);
    // Comes last because popping may end the page's life. A page opened without popOnSuccess stays
    // where it is.
    if (signedIn && popOnSuccess) {
        popPageIfCurrent(self);
    }
}

} // namespace orvel
