#pragma once
// The result of one token request: the access token (never empty), when it
// expires on the local clock, and the refresh token when the server sent a
// non-empty one.
#include <QDateTime>
#include <QString>

#include <optional>

namespace orvel {

struct OAuthTokens {
    QString accessToken;
    QDateTime expiresAt;
    std::optional<QString> refreshToken;
};

} // namespace orvel
