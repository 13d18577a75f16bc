#pragma once
// Whether this copy of Orvel may go on running: the backend's remote
// configuration ("/app/config") names the lowest supported version (and, on
// platforms that update themselves, the latest one) per platform, and where
// the user gets the update. compareVersions is the system's one version
// comparison. A backend that cannot be reached or answers nonsense counts as
// not answered; nothing here throws. Main thread only.
#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvel {

// The application's version, as the crash reports and events carry it.
inline constexpr const char* appVersion = "4.9.1";

// An update is required; where the user can get it, when the backend said.
struct UpdateRequirement {
    std::optional<QUrl> storeUrl;
};

struct UpdateCheck {
    bool answered = false;
    std::optional<UpdateRequirement> requirement;
};

class UpdateService {
public:
    static constexpr std::chrono::milliseconds timeLimit{5000};
    // The configuration's key for this build's platform.
    static constexpr const char* platformKey = "linux";

    // Negative, 0 or positive as a is earlier than, equal to or later than b;
    // each reads as three whole numbers (missing or bad pieces count as 0,
    // anything after "+" or "-" is ignored).
    static int compareVersions(const QString& a, const QString& b);

    // GET base + "/app/config" within the time limit.
    static QCoro::Task<UpdateCheck> checkRequirement(QString base,
                                                     std::chrono::milliseconds limit = timeLimit);
    // The check an answer's body gives: answered, with the requirement it
    // states for platform against appVersion, when the body is a JSON object
    // that requirementFromConfig takes; not answered otherwise (logged when
    // requirementFromConfig refuses it).
    static UpdateCheck checkOf(const QByteArray& body, const QString& platform = QString::fromLatin1(platformKey));
    // The requirement a configuration states for platform, against appVersion;
    // throws InvalidInputError when a key holds something other than an object.
    static std::optional<UpdateRequirement> requirementFromConfig(const QJsonObject& config, const QString& platform,
                                                                  const QString& current = QString::fromLatin1(appVersion));
};

} // namespace orvel
