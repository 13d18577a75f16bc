#pragma once
// The signed-in user of the account session, as the backend describes it.
#include <QString>

namespace orvel {

struct AccountUser {
    QString id;
    QString name;
    QString email;
    bool emailVerified = false;
    bool marketingOptIn = false;

    bool operator==(const AccountUser&) const = default;
};

} // namespace orvel
