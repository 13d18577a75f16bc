/*
 * Turns the backend's list answer into plain values: the page checks its own members, hands each
 * entry to the parser of a single notification and reads the total last. The first wrong shape
 * throws, so a caller gets a whole page or none. For optional members, missing and null both mean
 * absent, while another JSON type is refused. Nothing is kept between calls.
 */
#include "services/signing/app_notification.h"

#include "core/checked_number.h"
#include "core/invalid_input_error.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

int unreadOfPage(const QJsonValue& value)
{
    // isDouble is false for a missing member, a null and a numeral inside a text, so each of these
    // throws instead of counting as 0.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        throw InvalidInputError(QStringLiteral("notifications: \"unread\" is not a number"));
    }
    // A negative total is lifted to 0, so -3 gives 0.
    return std::max(0, saturatedInteger<int>(value.toDouble()));
}

QString requiredNotificationText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // A missing key gives an undefined value, which is no string, so absence throws just as a
    // wrong type does. An empty text passes. "kind" is checked this way too, though its text is
    // not kept.
    if (!value.isString()) {
        throw InvalidInputError(QStringLiteral("notification: \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return value.toString();
}

} // namespace

AppNotification AppNotification::fromJson(const QJsonObject& json)
{
    AppNotification notification;
    notification.id = requiredNotificationText(json, "id");
    (void)requiredNotificationText(json, "kind");
    notification.title = requiredNotificationText(json, "title");
    notification.body = requiredNotificationText(json, "body");
    const QJsonValue data = json.value(QStringLiteral("data"));
    if (data.isObject()) {
        const QJsonValue requestId = data.toObject().value(QStringLiteral("requestId"));
        if (requestId.isString()) {
            notification.requestId = requestId.toString();
        } else if (!requestId.isUndefined() && !requestId.isNull()) {
            throw InvalidInputError(QStringLiteral("notification: \"requestId\" is not a text"));
        }
    } else if (!data.isUndefined() && !data.isNull()) {
        throw InvalidInputError(QStringLiteral("notification: \"data\" is not an object"));
    }
    const QDateTime created = QDateTime::fromString(requiredNotificationText(json, "createdAt"), Qt::ISODateWithMs);
    // Qt reports an unreadable time as an invalid QDateTime, not as an exception, so without this
    // check it would be stored unnoticed.
    if (!created.isValid()) {
        throw InvalidInputError(QStringLiteral("notification: \"createdAt\" is not a time"));
    }
    notification.createdAt = created;
    const QJsonValue readAt = json.value(QStringLiteral("readAt"));
    if (readAt.isString()) {
        const QDateTime read = QDateTime::fromString(readAt.toString(), Qt::ISODateWithMs);
        if (read.isValid()) {
            notification.readAt = read;
        }
    } else if (!readAt.isUndefined() && !readAt.isNull()) {
        throw InvalidInputError(QStringLiteral("notification: \"readAt\" is not a text"));
    }
    return notification;
}

NotificationPage NotificationPage::fromJson(const QJsonObject& answer)
{
    const QJsonValue notifications = answer.value(QStringLiteral("notifications"));
    if (!notifications.isArray()) {
        throw InvalidInputError(QStringLiteral("notifications: \"notifications\" is not a list"));
    }
    const QJsonValue cursor = answer.value(QStringLiteral("nextBefore"));
    // A missing "nextBefore" is undefined, not null, and so throws as well. The cursor is only
    // checked: the page has no member for it.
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
    return page;
}

} // namespace orvel
