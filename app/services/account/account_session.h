#pragma once
// The account session the backend hands over on sign-in and refresh, and the
// form the secure store keeps it in: the access and refresh tokens and the
// signed-in user. Immutable value.
#include "services/account/account_user.h"

#include <QJsonObject>
#include <QString>

namespace orvel {

struct AccountSession {
    AccountUser user;
    QString accessToken;
    QString refreshToken;

    // Compact JSON with "accessToken", "refreshToken" and "user".
    QString toText() const;
    // A sign-in or refresh answer: "user" as AccountUser::fromResponse takes
    // it, then both tokens as texts; InvalidInputError otherwise.
    static AccountSession fromAnswer(const QJsonObject& answer);
    // The stored text: a JSON object with both tokens as texts and "user" an
    // object AccountUser::fromJson takes; InvalidInputError otherwise.
    static AccountSession fromStored(const QString& text);
};

} // namespace orvel
