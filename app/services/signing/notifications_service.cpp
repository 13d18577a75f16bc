#include "services/signing/notifications_service.h"

#include "core/async_tasks.h"
#include "core/invalid_input_error.h"
#include "services/account/auth_service.h"
#include "services/signing/inbox_service.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvel {

namespace {

int unreadOfPage(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        throw InvalidInputError(QStringLiteral("notifications: \"unread\" is not a number"));
    }
    const double cut = std::trunc(value.toDouble());
    if (cut <= 0) {
        return 0;
    }
    return cut >= 2147483647.0 ? 2147483647 : int(cut);
}

} // namespace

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
    _unread = unread;
    _awaiting = awaiting;
    emit changed();
}

QCoro::Task<NotificationPage> NotificationsService::list(int limit)
{
    auto awaited = _auth->authenticatedJson("GET", QStringLiteral("/notifications"),
                                            {{QStringLiteral("limit"), QString::number(limit)}});
    const QJsonObject answer = co_await std::move(awaited);
    const QJsonValue notifications = answer.value(QStringLiteral("notifications"));
    if (!notifications.isArray()) {
        throw InvalidInputError(QStringLiteral("notifications: \"notifications\" is not a list"));
    }
    const QJsonValue cursor = answer.value(QStringLiteral("nextBefore"));
    if (!cursor.isString() && !cursor.isNull()) {
        throw InvalidInputError(QStringLiteral("notifications: \"nextBefore\" is neither a text nor null"));
    }
    NotificationPage page;
    for (const QJsonValue& entry : notifications.toArray()) {
        if (!entry.isObject()) {
            throw InvalidInputError(QStringLiteral("notifications: an entry is not an object"));
        }
        page.notifications.append(AppNotification::fromJson(entry.toObject()));
    }
    page.unread = unreadOfPage(answer.value(QStringLiteral("unread")));
    co_return page;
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
        auto reading = list(1);
        unread = (co_await std::move(reading)).unread;
    } catch (const std::exception&) {
        // The local estimate stands in for a count that cannot be read.
    }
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
        if (_unread != 0 || _awaiting != 0) {
            setCounts(0, 0);
        }
        co_return;
    }
    auto refreshing = refreshCounts(QPointer<NotificationsService>(this));
    co_await std::move(refreshing);
}

QCoro::Task<void> NotificationsService::refreshCounts(QPointer<NotificationsService> self)
{
    const std::optional<QString> user = self->_auth->userId();
    // Both requests run at once; each is awaited on its own so that a
    // failure of one still lets the other end before this returns.
    auto unreadTask = self->list(1);
    std::optional<QCoro::Task<InboxPage>> inboxTask;
    if (self->_inbox && self->_inbox->available()) {
        inboxTask.emplace(self->_inbox->list());
    }
    bool failed = false;
    int unread = 0;
    int awaiting = 0;
    try {
        unread = (co_await std::move(unreadTask)).unread;
    } catch (const std::exception&) {
        failed = true;
    }
    if (inboxTask) {
        try {
            const InboxPage page = co_await std::move(*inboxTask);
            for (const InboxItem& item : page.items) {
                awaiting += item.canSign ? 1 : 0;
            }
        } catch (const std::exception&) {
            failed = true;
        }
    }
    // The service may be gone, and a late answer for an account that is no
    // longer signed in is dropped.
    if (failed || !self || self->_auth->userId() != user) {
        co_return;
    }
    self->setCounts(unread, awaiting);
}

void NotificationsService::onAuthChanged()
{
    const std::optional<QString> user = _auth->userId();
    if (user == _userId) {
        return;
    }
    _userId = user;
    if (_unread != 0 || _awaiting != 0) {
        setCounts(0, 0);
    }
    if (user) {
        unawaited(refresh(), QStringLiteral("NotificationsService.refresh"));
    }
}

} // namespace orvel
