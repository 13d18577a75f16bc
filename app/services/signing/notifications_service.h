#pragma once
// The backend's notifications for the signed-in account and the two numbers
// the shell and the shared screen show as badges: unread notifications and
// received requests waiting for the user's signature (on the inbox's first
// page). It follows the account: signing out clears both numbers, signing in
// or switching accounts fetches them, and an answer that arrives for an
// account no longer signed in is dropped. changed() follows every setting of
// the numbers. Main thread only; refreshes may overlap.
#include "services/signing/app_notification.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace orvel {

class AuthService;
class InboxService;

class NotificationsService : public QObject {
    Q_OBJECT
public:
    NotificationsService(AuthService* auth, InboxService* inbox);

    // The backend is configured and a user is signed in.
    bool available() const;
    int unreadCount() const { return _unread; }
    int awaitingSignatureCount() const { return _awaiting; }
    // How often refresh has been started (for the start-up's tests).
    int refreshes() const { return _refreshes; }

    QCoro::Task<NotificationPage> list(int limit = 20);
    // Marks the ids read, then reads the unread count again (or, when that
    // fails, lowers it by the ids marked, never below 0). The post's
    // failure propagates.
    QCoro::Task<void> markRead(QStringList ids);
    QCoro::Task<void> markAllRead();
    // Reads both numbers again; never fails (a failure keeps them).
    QCoro::Task<void> refresh();

signals:
    void changed();

private:
    static QCoro::Task<void> refreshCounts(QPointer<NotificationsService> self);
    void onAuthChanged();
    void setCounts(int unread, int awaiting);

    AuthService* _auth;
    InboxService* _inbox;
    int _unread = 0;
    int _awaiting = 0;
    int _refreshes = 0;
    std::optional<QString> _userId;
};

} // namespace orvel
