/*
 * Keeps two counts for the signed-in account, unread notifications and inbox items the user can
 * sign, and announces them with one signal. A refresh asks for both at once and stores them
 * together or not at all. Marking as read posts first and adjusts the unread count afterwards,
 * leaving the other alone. When the user changes, the old counts are cleared before new ones are
 * requested.
 */
#include "services/signing/notifications_service.h"

#include "core/async_tasks.h"
#include "services/account/auth_service.h"
#include "services/signing/inbox_service.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace orvel {

// The current user is remembered but no counts are requested, so they stay as they are until
// refresh is called or the user changes.
NotificationsService::NotificationsService(AuthService* auth, InboxService* inbox)
    : _auth(auth), _inbox(inbox), _userId(auth ? auth->userId() : std::nullopt)
{
    if (_auth) {
        connect(_auth, &AuthService::changed, this, &NotificationsService::onAuthChanged);
    }
}

bool NotificationsService::available() const
{
    return _auth && _auth->configured() && _auth->user().has_value();
}

void NotificationsService::setCounts(int unread, int awaiting)
{
    // Both counts are set before the signal, so a slot reads a matching pair. It is emitted even
    // when the numbers stay the same; callers that want silence compare first.
    _unread = unread;
    _awaiting = awaiting;
    emit changed();
}

QCoro::Task<NotificationPage> NotificationsService::list(int limit)
{
    auto awaited = _auth->authenticatedJson("GET", QStringLiteral("/notifications"),
                                            {{QStringLiteral("limit"), QString::number(limit)}});
    const QJsonObject answer = co_await std::move(awaited);
    co_return NotificationPage::fromJson(answer);
}

QCoro::Task<void> NotificationsService::markRead(QStringList ids)
{
    if (ids.isEmpty()) {
        co_return;
    }
    auto posting = _auth->authenticatedJson("POST", QStringLiteral("/notifications/read"), {},
                                            QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(ids)}});
    co_await std::move(posting);
    std::optional<int> unread;
    try {
        // One entry is enough, because the page carries the account's total whatever its length.
        // The post has succeeded by now, so a failure here must not make the call fail.
        auto reading = list(1);
        const auto counts = co_await std::move(reading);
        unread = counts.unread;
    } catch (const std::exception&) {
        // The local estimate stands in for a count that cannot be read.
    }
    // With 5 unread, 2 ids give 3, and 7 ids give 0 instead of -2. _unread must not be negative,
    // or the bounds of clamp would cross.
    const int estimate = std::clamp(_unread - int(ids.size()), 0, _unread);
    setCounts(unread.value_or(estimate), _awaiting);
}

QCoro::Task<void> NotificationsService::markAllRead()
{
    auto posting = _auth->authenticatedJson("POST", QStringLiteral("/notifications/read"), {},
                                            QJsonObject{{QStringLiteral("all"), true}});
    co_await std::move(posting);
    setCounts(0, _awaiting);
}

QCoro::Task<void> NotificationsService::refresh()
{
    ++_refreshes;
    if (!available()) {
        // Repeated refreshes without a user emit nothing once both counts are 0.
        if (_unread != 0 || _awaiting != 0) {
            setCounts(0, 0);
        }
        co_return;
    }
    // The QPointer turns null when the service is destroyed, which lets the coroutine notice this
    // after its waits.
    auto refreshing = refreshCounts(QPointer<NotificationsService>(this));
    co_await std::move(refreshing);
}

QCoro::Task<void> NotificationsService::refreshCounts(QPointer<NotificationsService> self)
{
    // Taken before the requests start, to be compared with the user signed in when they have
    // ended.
    const std::optional<QString> user = self->_auth->userId();
    // Both requests run at once; each is awaited on its own so that a
    // failure of one still lets the other end before this returns.
    auto unreadTask = self->list(1);
    // Stays empty when the inbox is unavailable. That is no failure: awaiting is then stored as 0.
    std::optional<QCoro::Task<InboxPage>> inboxTask;
    if (self->_inbox && self->_inbox->available()) {
        inboxTask.emplace(self->_inbox->list());
    }
    bool failed = false;
    int unread = 0;
    int awaiting = 0;
    try {
        const auto counts = co_await std::move(unreadTask);
        unread = counts.unread;
    } catch (const std::exception&) {
        failed = true;
    }
    if (inboxTask) {
        try {
            const InboxPage page = co_await std::move(*inboxTask);
            for (const InboxItem& item : page.items) {
                // Only the page fetched above is counted, which InboxService::list asks for with a
                // limit of 20.
                awaiting += item.canSign ? 1 : 0;
            }
        } catch (const std::exception&) {
            failed = true;
        }
    }
    // The service may be gone, and a late answer for an account that is no
    // longer signed in is dropped.
    if (failed || !self || self->_auth->userId() != user) {
        // One failed request discards the other's result too, and both counts keep their earlier
        // values.
        co_return;
    }
    self->setCounts(unread, awaiting);
}

void NotificationsService::onAuthChanged()
{
    const std::optional<QString> user = _auth->userId();
    // A change signal with the same user leaves the counts alone.
    if (user == _userId) {
        return;
    }
    // Updated before setCounts emits, so a slot that leads back here finds the user unchanged and
    // returns.
    _userId = user;
    if (_unread != 0 || _awaiting != 0) {
        setCounts(0, 0);
    }
    if (user) {
        unawaited(refresh(), QStringLiteral("NotificationsService.refresh"));
    }
}

} // namespace orvel
