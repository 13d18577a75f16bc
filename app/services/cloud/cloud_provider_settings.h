#pragma once
// Where a cloud provider signs in and reaches its service, and the client
// registration it signs in with. The providers' buildSettings() give the
// services' own addresses and the build's client ids (CMake cache variables);
// tests point them at local servers. A provider without a client id (or,
// for Google Drive, without its client secret) is not offered.
#include <QString>

#include <chrono>

namespace orvel {

struct CloudProviderSettings {
    QString clientId;
    // Sent to the token endpoint only; empty for the providers without one.
    QString clientSecret;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    // The storage API's origin, the only one a bearer token is sent to
    // (with contentBase where the service has a separate content host).
    QString apiBase;
    QString contentBase;
    // Plain HTTP on the IPv4 loopback literal, which the receiver binds.
    QString redirectUri = QStringLiteral("http://127.0.0.1:43823/oauth");
    // How long a sign-in waits for the browser's redirect.
    std::chrono::milliseconds signInLimit{std::chrono::minutes(5)};
    // A request (an upload or download included) with no bytes moving either
    // way for this long fails as the service not answering.
    std::chrono::milliseconds stallLimit{std::chrono::minutes(1)};
};

} // namespace orvel
