#pragma once
// The password change: the current password and the new one twice, with one
// reveal flag for all three. A success ends the session (the user signs in
// again) and closes the page with a notice; a failure shows its text in the
// error colour. The three fields are emptied after every answer.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;

namespace orvel {

class StatusSlot;
class AccountField;
class AccountLayout;
class AuthService;

class AccountSecurityScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountSecurityScreen(AuthService* auth, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString>& message() const { return _message; }
    AccountField* currentField() const { return _current; }
    AccountField* newField() const { return _new; }
    AccountField* repeatField() const { return _repeat; }
    QPushButton* submitButton() const { return _submit; }

    void submit();

private:
    void setBusy(bool busy);
    void setMessage(std::optional<QString> message);
    static QCoro::Task<void> runSubmit(QPointer<AccountSecurityScreen> self, QPointer<AuthService> auth,
                                       QString current, QString fresh);

    QPointer<AuthService> _auth;
    bool _busy = false;
    bool _obscured = true;
    std::optional<QString> _message;
    AccountLayout* _layout;
    QWidget* _form;
    AccountField* _current;
    AccountField* _new;
    AccountField* _repeat;
    QPushButton* _submit;
    StatusSlot* _messageSlot;
};

} // namespace orvel
