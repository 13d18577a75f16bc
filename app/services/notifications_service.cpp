/*
 * A refresh zeroes both counts and emits changed() only when no user is signed in; otherwise they
 * stay as they were.
 */
#include "services/notifications_service.h"

#include "services/account/auth_service.h"

namespace orvel {

NotificationsService::NotificationsService(AuthService* auth, InboxService* inbox) : _auth(auth), _inbox(inbox) {}

QCoro::Task<void> NotificationsService::refresh()
{
    // Comes before the sign-in check, so calls that change nothing count too.
    ++_refreshes;
    if (!_auth || !_auth->userId()) {
        _unread = 0;
        _inboxCount = 0;
        emit changed();
    }
    co_return;
}

} // namespace orvel
