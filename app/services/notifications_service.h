#pragma once
// Unread notifications and inbox counts of the signed-in user. Stand-in: with
// nobody signed in both counts are cleared.
#include <QCoroTask>
#include <QObject>

namespace orvel {

class AuthService;
class InboxService;

class NotificationsService : public QObject {
    Q_OBJECT
public:
    NotificationsService(AuthService* auth, InboxService* inbox);

    int unread() const { return _unread; }
    int inboxCount() const { return _inboxCount; }
    int refreshes() const { return _refreshes; }

    // Swallows its errors.
    QCoro::Task<void> refresh();

signals:
    void changed();

private:
    AuthService* _auth;
    InboxService* _inbox;
    int _unread = 0;
    int _inboxCount = 0;
    int _refreshes = 0;
};

} // namespace orvel
