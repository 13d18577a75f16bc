#pragma once
// The signed-in user of the account session, as the backend describes it.
// Immutable value; read from the backend's JSON with the checks below.
#include <QJsonObject>
#include <QString>

namespace orvel {

struct AccountUser {
    QString id;
    QString name;
    QString email;
    bool emailVerified = false;
    bool marketingOptIn = false;

    bool operator==(const AccountUser&) const = default;

    // The keys "id", "email", "name", "emailVerified", "marketingOptIn".
    QJsonObject toJson() const;
    // "id", "email" and "name" must be texts (InvalidInputError
    // otherwise); the two flags are true only when they are JSON true.
    static AccountUser fromJson(const QJsonObject& json);
    // The object under "user" of a backend answer, which must be an object.
    static AccountUser fromResponse(const QJsonObject& answer);
    AccountUser withEmailVerified() const;
};

} // namespace orvel
