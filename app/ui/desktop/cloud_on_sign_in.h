#pragma once
// Offers cloud backup when the user signs in while it is not set up. It
// wraps its child unchanged and follows the account service of its scope:
// the sign-in state found when it starts never triggers an offer (a user
// signed in at start gets none); each change from signed out to signed in
// does, once, 400 ms later, when no provider is connected and at least one is
// offered. The offer is a dialog on the workspace navigator; a chosen
// provider is connected and then an earlier backup in it is offered for
// restore. Failures show in the error dialog while the navigator is there.
// Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

class AuthService;
class CloudBackupService;
class WorkspaceController;

class CloudOnSignIn : public QWidget {
    Q_OBJECT
public:
    static constexpr int offerDelayMs = 400;

    CloudOnSignIn(WorkspaceController* controller, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Whether a user was signed in at the last look.
    bool signedIn() const { return _signedIn; }

protected:
    bool event(QEvent* event) override;

private:
    void follow();
    void accountChanged();
    static QCoro::Task<void> offer(QPointer<WorkspaceController> controller, QPointer<CloudBackupService> cloud);

    QPointer<WorkspaceController> _controller;
    QWidget* _child;
    QPointer<AuthService> _auth;
    bool _signedIn = false;
};

} // namespace orvel
