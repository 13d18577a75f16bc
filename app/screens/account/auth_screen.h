#pragma once
// One form with three modes: sign in, sign up and password help. Sign-up
// signs in right after the account is made; with popOnSuccess the page
// closes after a sign-in. While a request runs the form ignores input and
// its buttons and links are disabled. A failed request shows its text in the
// message line; the typed password stays only when no answer came back.
#include "screens/account/account_field.h"
#include "screens/account/account_page.h"

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace orvel {

class KitLabel;

enum class AccountFormMode { signIn, signUp, resetPassword };

class AuthScreen : public AccountPage {
    Q_OBJECT
public:
    AuthScreen(AuthService* auth, AccountFormMode mode, std::optional<QString> reason = std::nullopt,
               bool popOnSuccess = false, QWidget* parent = nullptr);

    AccountFormMode mode() const { return _mode; }
    AccountField* nameField() const { return _name; }
    AccountField* emailField() const { return _email; }
    AccountField* passwordField() const { return _password; }
    QCheckBox* privacyBox() const { return _privacy; }
    QCheckBox* marketingBox() const { return _marketing; }
    QPushButton* primaryButton() const { return _primary; }
    // The sign-up meter's filled bars and whether the rule is met.
    int meterBars() const;
    bool meterMet() const;

    void switchMode(AccountFormMode mode);
    void submit();

private:
    void build();
    void setBusy(bool busy) override;
    void flipObscured();
    bool validate();
    static QCoro::Task<void> runSubmit(QPointer<AuthScreen> self, QPointer<AuthService> auth, AccountFormMode mode,
                                       QString email, QString password, QString name, bool marketing,
                                       bool popOnSuccess);

    AccountFormMode _mode;
    std::optional<QString> _reason;
    bool _popOnSuccess;
    QString _keptEmail;
    QString _keptName;

    AccountField* _name = nullptr;
    AccountField* _email = nullptr;
    AccountField* _password = nullptr;
    QCheckBox* _privacy = nullptr;
    QLabel* _privacyError = nullptr;
    QCheckBox* _marketing = nullptr;
    QWidget* _meter = nullptr;
    QPushButton* _primary = nullptr;
    QList<QWidget*> _links;
};

} // namespace orvel
