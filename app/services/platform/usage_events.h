#pragma once
// Anonymous usage counts at the maker's backend ("/events") and the switch of
// the second event collector. Nothing leaves the application unless
// telemetry is allowed: usage counts are on and the current legal terms are
// accepted. Requests carry no account token and no user identity, go only to
// an HTTPS backend, and never fail their caller. Main thread only.
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class LegalService;
class PreferenceStore;

inline constexpr const char* usageCountsKey = "usage_counts_enabled";
inline constexpr const char* installSeenKey = "usage_install_seen";
inline constexpr const char* installPendingKey = "usage_install_pending";
// The platform key the reports and events carry.
inline constexpr const char* telemetryPlatform = "linux";

// Usage counts ("usage_counts_enabled"; when missing: on unless the terms were
// ever accepted, and stored so) and the current terms accepted; false on any error.
QCoro::Task<bool> telemetryAllowed(PreferenceStore* preferences, LegalService* legal);

// POSTs body as JSON to base + path (trailing slashes of base dropped) within
// 10 seconds, without reading the answer. Nothing is sent when base does not
// parse, has no host or is not https. Never throws.
QCoro::Task<void> postAnonymous(QString base, QString path, QJsonObject body);

class MetaEventsService {
public:
    MetaEventsService() = default;
    ~MetaEventsService() { *_alive = false; }
    MetaEventsService(const MetaEventsService&) = delete;
    MetaEventsService& operator=(const MetaEventsService&) = delete;

    QCoro::Task<void> initialize(PreferenceStore* preferences, LegalService* legal);
    QCoro::Task<void> setCollection(bool enabled)
    {
        _collection = enabled;
        co_return;
    }
    bool collection() const { return _collection; }
    bool autoLogging() const { return _autoLogging; }

private:
    bool _collection = false;
    bool _autoLogging = false;
    // False once deleted: a load that ends later leaves it alone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class UsageEvents {
public:
    UsageEvents(QString backendUrl, std::function<void(const QString&)> onEvent, PreferenceStore* preferences,
                LegalService* legal);
    // Events still on the way when it goes end without touching it.
    ~UsageEvents();
    UsageEvents(const UsageEvents&) = delete;
    UsageEvents& operator=(const UsageEvents&) = delete;

    const QString& backendUrl() const { return _backendUrl; }

    // The usage counts switch: the stored value, else on unless the terms
    // were ever accepted (a value of another type reads as missing).
    QCoro::Task<bool> usageCountsEnabled();
    // Stores the switch; throws when the store cannot be written.
    QCoro::Task<void> setEnabled(bool enabled);

    // Sends the event when telemetry is allowed: to the event hook, then to
    // "/events". The returned task may be dropped; it never throws.
    QCoro::Task<void> log(QString name, std::optional<QString> source = std::nullopt);

    // Starts "app_open", marks a first start, then starts logInstallIfPending;
    // completes without waiting for either event to be sent.
    QCoro::Task<void> logStartup();
    // Sends "app_install" once when pending and telemetry is allowed; a call
    // while another runs does nothing; swallows its errors.
    QCoro::Task<void> logInstallIfPending();
    // Posts of events logged from here on wait until releasePosts (the event
    // hook is still called at once). The start holds them until its first
    // frame is on screen: the first post loads the TLS backend.
    void holdPosts();
    void releasePosts();
    // The events whose posts wait for releasePosts now.
    int heldPosts() const;
    // "tool_opened".
    QCoro::Task<void> logToolOpened();
    // "sign_request_sent".
    QCoro::Task<void> logSignRequestSent();

    // The body of an event as the backend receives it.
    static QJsonObject eventBody(const QString& name, const std::optional<QString>& source);

private:
    QString _backendUrl;
    std::function<void(const QString&)> _onEvent;
    PreferenceStore* _preferences;
    LegalService* _legal;
    bool _installRunning = false;
    // Shared with the posts it holds, which may outlive the service.
    struct PostHold;
    std::shared_ptr<PostHold> _postsHeld;
    // False once deleted: what resumes after it checks before going on.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace orvel
