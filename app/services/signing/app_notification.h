#pragma once
// One notification of the backend's list for the signed-in account (that
// somebody signed a request, for example) and one page of that list.
// Immutable values; fromJson refuses a notification of the wrong shape with
// an InvalidInputError, and one bad entry fails its whole page.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

struct AppNotification {
    QString id;
    QString title;
    QString body;
    std::optional<QString> requestId; // the signing request it is about
    QDateTime createdAt;
    std::optional<QDateTime> readAt;  // none: unread

    // "id", "kind", "title", "body" and "createdAt" (a time) are required
    // texts; "data" is an object or null; a "readAt" that is not a time
    // reads as unread.
    static AppNotification fromJson(const QJsonObject& json);
};

struct NotificationPage {
    QList<AppNotification> notifications;
    int unread = 0; // the account's total, not this page's

    // The list answer: "notifications" a list, "nextBefore" a text or null,
    // "unread" a finite number (cut into 0 to INT_MAX).
    static NotificationPage fromJson(const QJsonObject& answer);
};

} // namespace orvel
