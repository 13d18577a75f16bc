/*
 * Builds a form of three password fields and sends the change request. The button and the last
 * field both lead to submit(), which validates, marks the page busy and starts runSubmit(). That
 * coroutine waits for the service, empties the fields and passes the outcome to finishRequest().
 * The field callbacks guard the page with a QPointer.
 */
#include "screens/account/account_security_screen.h"

#include "screens/account/account_field.h"
#include "screens/account/account_heading.h"
#include "screens/account/account_layout.h"
#include "screens/account/account_text.h"
#include "screens/account/status_slot.h"
#include "services/account/auth_service.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/navigation/navigator.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

AccountSecurityScreen::AccountSecurityScreen(AuthService* auth, QWidget* parent) : AccountPage(auth, parent)
{
    setObjectName(QStringLiteral("AccountSecurityScreen"));
    const auto l10n = catalogueOf(this);
    QPointer<AccountSecurityScreen> self(this);
    // Reads the three field pointers when it is called, not when it is made, because they are
    // assigned further down. Only the first field carries the reveal button, yet it switches all
    // three.
    auto flip = [self] {
        if (!self) {
            return;
        }
        self->_obscured = !self->_obscured;
        for (AccountField* field : {self->_current, self->_new, self->_repeat}) {
            field->setObscured(self->_obscured);
        }
    };
    _form = new QWidget;
    auto* form = kit::column(_form, {}, 0);
    AccountFieldOptions current;
    current.label = l10n->pdfPasswordCurrent();
    current.obscure = true;
    current.autofillHints = {QStringLiteral("password")};
    current.reveal = new RevealButton(true, flip, true);
    const QString enterCurrent = l10n->acctEnterCurrentPassword();
    current.validator = [enterCurrent](const QString& text) -> std::optional<QString> {
        return text.isEmpty() ? std::optional<QString>(enterCurrent) : std::nullopt;
    };
    _current = new AccountField(current);
    form->addWidget(_current);
    form->addSpacing(14);
    AccountFieldOptions fresh;
    fresh.label = l10n->acctNewPassword();
    fresh.obscure = true;
    fresh.helper = l10n->acctPasswordLength();
    fresh.autofillHints = {QStringLiteral("newPassword")};
    const QString length = l10n->acctPasswordLength();
    // Both ends are allowed: 11 fails, 12 and 128 pass, 129 fails. QString counts UTF-16 units, so
    // a character outside the basic plane counts as two.
    fresh.validator = [length](const QString& text) -> std::optional<QString> {
        return text.size() >= 12 && text.size() <= 128 ? std::nullopt : std::optional<QString>(length);
    };
    _new = new AccountField(fresh);
    form->addWidget(_new);
    form->addSpacing(14);
    AccountFieldOptions repeat;
    repeat.label = l10n->acctConfirmNewPassword();
    repeat.obscure = true;
    repeat.done = true;
    repeat.autofillHints = {QStringLiteral("newPassword")};
    const QString mismatch = l10n->acctPasswordsMismatch();
    // Compares with the new password as it stands at validation. Since submit() validates all
    // three fields, a later edit of the new one is still caught.
    repeat.validator = [self, mismatch](const QString& text) -> std::optional<QString> {
        return self && text == self->_new->text() ? std::nullopt : std::optional<QString>(mismatch);
    };
    repeat.onSubmitted = [self] {
        if (self) {
            self->submit();
        }
    };
    _repeat = new AccountField(repeat);
    form->addWidget(_repeat);
    form->addSpacing(24);
    _submit = accountButton(l10n->acctChangePassword(), AccountButtonKind::filled, true);
    _submit->setObjectName(QStringLiteral("changePasswordButton"));
    connect(_submit, &QPushButton::clicked, this, &AccountSecurityScreen::submit);
    form->addWidget(_submit);
    _messageSlot = new StatusSlot;

    placeLayout(
        new AccountLayout({l10n->acctChangePassword(), std::nullopt, std::nullopt, 2},
                          {new AccountHeading(l10n->acctSecurityHeading(), std::nullopt, l10n->acctSecurityDesc(), 52),
                           _form, _messageSlot}));
}

// Extends the base behaviour with the button, so setBusy(false) must also run for the button to
// get its label back.
void AccountSecurityScreen::setBusy(bool busy)
{
    AccountPage::setBusy(busy);
    showBusyOn(_submit, busy, true, catalogueOf(this)->acctChangePassword());
}

void AccountSecurityScreen::submit()
{
    if (_busy || !_auth) {
        return;
    }
    bool valid = true;
    for (AccountField* field : {_current, _new, _repeat}) {
        // validate() stands before the && so that it runs for every field; the other way round,
        // the first failure would skip the rest.
        valid = field->validate() && valid;
    }
    if (!valid) {
        return;
    }
    setMessage(std::nullopt, true);
    // Set before the coroutine starts, because it may finish within the call and its outcome must
    // come last.
    setBusy(true);
    // The texts are passed by value, so the request does not depend on the fields.
    [[maybe_unused]] auto running = runSubmit(this, _auth, _current->text(), _new->text());
}

QCoro::Task<void> AccountSecurityScreen::runSubmit(QPointer<AccountSecurityScreen> self, QPointer<AuthService> auth,
                                                   QString current, QString fresh)
{
    std::exception_ptr error;
    try {
        {
            auto awaited1 = auth->changePassword(current, fresh);
            co_await std::move(awaited1);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Success and failure both empty the fields. The validation state is reset with them, since
    // empty text would fail the first two validators.
    for (AccountField* field : {self->_current, self->_new, self->_repeat}) {
        field->clear();
        field->resetValidation();
    }
    // A null error stands for success.
    self->finishRequest(error, catalogueOf(self)->acctPasswordChanged());
}

} // namespace orvel
