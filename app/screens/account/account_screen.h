#pragma once
// The account page. Signed out it welcomes the user and offers sign-up and
// sign-in; signed in it greets the user and offers the confirmation, the
// status refresh, the password change, sign-out and deletion. It redraws on
// every change of the session and refreshes the profile each time the
// application comes back to the foreground while signed in.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class AccountLayout;
class AuthService;
enum class AccountFormMode;

class AccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountScreen(AuthService* auth, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString>& message() const { return _message; }
    AccountLayout* layoutPage() const { return _layout; }
    // The first word of the name ("" for an empty name).
    static QString firstName(const QString& name);

private:
    void rebuild();
    void run(std::function<QCoro::Task<std::optional<QString>>()> action);
    void push(QWidget* page, const QString& name);
    void signInFlow(AccountFormMode mode);
    void applicationStateChanged(Qt::ApplicationState state);
    static QCoro::Task<void> runAction(QPointer<AccountScreen> self,
                                       std::function<QCoro::Task<std::optional<QString>>()> action);
    static QCoro::Task<void> runSignInFlow(QPointer<AccountScreen> self, QPointer<AuthService> auth,
                                           AccountFormMode mode);

    QPointer<AuthService> _auth;
    AccountLayout* _layout;
    bool _busy = false;
    std::optional<QString> _message;
    Qt::ApplicationState _lastState;
};

} // namespace orvel
