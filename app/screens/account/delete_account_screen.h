#pragma once
// The account deletion: what is lost and what is kept, the password to
// confirm, "Keep it" and "Delete forever". A success ends the session and
// closes the page with a notice; a failure shows its text in the error
// colour. The password stays typed only when no answer came back.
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

class DeleteAccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit DeleteAccountScreen(AuthService* auth, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString>& message() const { return _message; }
    AccountField* passwordField() const { return _password; }
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* keepButton() const { return _keep; }

    void deleteAccount();

private:
    void setBusy(bool busy);
    void setMessage(std::optional<QString> message);
    static QCoro::Task<void> runDelete(QPointer<DeleteAccountScreen> self, QPointer<AuthService> auth,
                                       QString password);

    QPointer<AuthService> _auth;
    bool _busy = false;
    bool _obscured = true;
    std::optional<QString> _message;
    AccountLayout* _layout;
    QWidget* _form;
    AccountField* _password;
    QPushButton* _keep;
    QPushButton* _delete;
    StatusSlot* _messageSlot;
};

} // namespace orvel
