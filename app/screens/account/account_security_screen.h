#pragma once
// The password change: the current password and the new one twice, with one
// reveal flag for all three. A success ends the session (the user signs in
// again) and closes the page with a notice; a failure shows its text in the
// error colour. The three fields are emptied after every answer.
#include "screens/account/account_page.h"

#include <QCoroTask>

class QPushButton;

namespace orvel {

class AccountField;

class AccountSecurityScreen : public AccountPage {
    Q_OBJECT
public:
    explicit AccountSecurityScreen(AuthService* auth, QWidget* parent = nullptr);

    AccountField* currentField() const { return _current; }
    AccountField* newField() const { return _new; }
    AccountField* repeatField() const { return _repeat; }
    QPushButton* submitButton() const { return _submit; }

    void submit();

private:
    void setBusy(bool busy) override;
    static QCoro::Task<void> runSubmit(QPointer<AccountSecurityScreen> self, QPointer<AuthService> auth,
                                       QString current, QString fresh);

    AccountField* _current;
    AccountField* _new;
    AccountField* _repeat;
    QPushButton* _submit;
};

} // namespace orvel
