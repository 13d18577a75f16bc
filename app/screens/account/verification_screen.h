#pragma once
// Where the six-digit code from the confirmation e-mail is entered, with the
// resend link behind a countdown that follows AuthService::resendWait. What
// it shows follows auth.user: the code form while the e-mail is pending,
// else a prompt to refresh the saved session.
#include "screens/account/account_page.h"

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace orvel {

class CodeBoxes;

class VerificationScreen : public AccountPage {
    Q_OBJECT
public:
    VerificationScreen(AuthService* auth, std::optional<QString> reason = std::nullopt, QWidget* parent = nullptr);

    bool pending() const;
    int secondsLeft() const { return _secondsLeft; }
    CodeBoxes* codeBoxes() const { return _code; }
    QPushButton* verifyButton() const { return _verify; }
    QPushButton* resendButton() const { return _resend; }
    QPushButton* otherAccountButton() const { return _other; }
    std::optional<QString> codeError() const;
    // The seconds as minutes and two-digit seconds ("0:59").
    static QString countdownText(int seconds);

    void verify();
    void resend();

private:
    void build();
    void refreshControls();
    void startCountdown();
    void tick();
    void run(std::function<QCoro::Task<void>()> action, std::function<void(bool)> after = {});
    static QCoro::Task<void> runAction(QPointer<VerificationScreen> self, std::function<QCoro::Task<void>()> action,
                                       std::function<void(bool)> after);

    std::optional<QString> _reason;
    std::optional<bool> _shownPending;
    int _secondsLeft = 0;
    QTimer* _timer;
    CodeBoxes* _code = nullptr;
    QLabel* _codeError = nullptr;
    QPushButton* _verify = nullptr;
    QPushButton* _resend = nullptr;
    QPushButton* _refresh = nullptr;
    QPushButton* _other = nullptr;
};

} // namespace orvel
