#pragma once
// Offers cloud backup when the user signs in while it is not set up. It
// wraps its child unchanged and follows the account service of its scope.
// A sign-in is complete once its e-mail address is confirmed (the code step
// is part of it). The state found when it starts never triggers an offer (a
// user signed in at start gets none); the first change to a completed
// sign-in does, 400 ms later, when no provider is connected and at least one
// is offered. It is made once: shown, it is remembered in the preferences
// ("cloud_sign_in_offer_shown_v1") and later sign-ins ask nothing. The offer
// is a dialog on the workspace navigator; a chosen provider is connected and
// then an earlier backup in it is offered for restore. Failures show in the
// error dialog while the navigator is there. offerEnded() tells that an
// offer a sign-in started is over, whether it was made or not, answered,
// or connected with the look for a backup done and its error dialog
// closed. Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

class AuthService;
class CloudBackupService;
class PreferenceStore;
class WorkspaceController;

class CloudOnSignIn : public QWidget {
    Q_OBJECT
public:
    static constexpr int offerDelayMs = 400;
    static constexpr const char* offerShownKey = "cloud_sign_in_offer_shown_v1";

    CloudOnSignIn(WorkspaceController* controller, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Whether a completed sign-in was there at the last look.
    bool signedIn() const { return _signedIn; }

signals:
    void offerEnded();

protected:
    bool event(QEvent* event) override;

private:
    void follow();
    void accountChanged();
    bool signInComplete() const;
    static QCoro::Task<void> offer(QPointer<WorkspaceController> controller, QPointer<CloudBackupService> cloud,
                                   PreferenceStore* preferences);
    static QCoro::Task<void> offerThenTell(QPointer<CloudOnSignIn> self, QPointer<WorkspaceController> controller,
                                           QPointer<CloudBackupService> cloud, PreferenceStore* preferences);

    QPointer<WorkspaceController> _controller;
    QWidget* _child;
    QPointer<AuthService> _auth;
    bool _signedIn = false;
};

} // namespace orvel
