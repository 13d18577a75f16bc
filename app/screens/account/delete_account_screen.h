#pragma once
// The account deletion: what is lost and what is kept, the password to
// confirm, "Keep it" and "Delete forever". A success ends the session and
// closes the page with a notice; a failure shows its text in the error
// colour. The password stays typed only when no answer came back.
#include "screens/account/account_page.h"

#include <QCoroTask>

class QPushButton;

namespace orvel {

class AccountField;

class DeleteAccountScreen : public AccountPage {
    Q_OBJECT
public:
    explicit DeleteAccountScreen(AuthService* auth, QWidget* parent = nullptr);

    AccountField* passwordField() const { return _password; }
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* keepButton() const { return _keep; }

    void deleteAccount();

private:
    void setBusy(bool busy) override;
    static QCoro::Task<void> runDelete(QPointer<DeleteAccountScreen> self, QPointer<AuthService> auth,
                                       QString password);

    AccountField* _password;
    QPushButton* _keep;
    QPushButton* _delete;
};

} // namespace orvel
