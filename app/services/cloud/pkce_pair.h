#pragma once
// A PKCE code verifier (64 characters of the URI unreserved alphabet) and its
// S256 challenge (43 characters of URL-safe Base64 without padding).
#include <QString>

namespace orvel {

struct PkcePair {
    QString codeVerifier;
    QString codeChallenge;
};

} // namespace orvel
