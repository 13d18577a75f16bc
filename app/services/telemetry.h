#pragma once
// Usage counts and the events sent with them. Telemetry is allowed when usage
// counts are on and the current legal terms are accepted.
//
// Stand-ins for the platform services: MetaEventsService keeps its switches,
// UsageEvents keeps the installation marks in the preferences and hands each
// event it would send to its event hook; nothing goes over the network yet.
#include <QCoroTask>
#include <QString>

#include <functional>

namespace orvel {

class LegalService;
class PreferenceStore;

inline constexpr const char* usageCountsKey = "usage_counts_enabled";
inline constexpr const char* installSeenKey = "usage_install_seen";
inline constexpr const char* installPendingKey = "usage_install_pending";

// Usage counts ("usage_counts_enabled"; when missing: on unless the terms were
// ever accepted, and stored so) and the current terms accepted; false on any error.
QCoro::Task<bool> telemetryAllowed(PreferenceStore* preferences, LegalService* legal);

class MetaEventsService {
public:
    MetaEventsService() = default;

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
};

class UsageEvents {
public:
    UsageEvents(QString backendUrl, std::function<void(const QString&)> onEvent, PreferenceStore* preferences,
                LegalService* legal);

    const QString& backendUrl() const { return _backendUrl; }

    // The usage counts switch: the stored value, else on unless the terms
    // were ever accepted (a value of another type reads as missing).
    QCoro::Task<bool> usageCountsEnabled();
    // Stores the switch; throws when the store cannot be written.
    QCoro::Task<void> setEnabled(bool enabled);

    // "app_open" when telemetry is allowed; marks a first start; then
    // logInstallIfPending.
    QCoro::Task<void> logStartup();
    // Sends "app_install" once when pending and telemetry is allowed; a call
    // while another runs does nothing; swallows its errors.
    QCoro::Task<void> logInstallIfPending();
    // "tool_opened" (its name only) when telemetry is allowed.
    QCoro::Task<void> logToolOpened();
    // "sign_request_sent" when telemetry is allowed.
    QCoro::Task<void> logSignRequestSent();

private:
    void send(const QString& name);

    QString _backendUrl;
    std::function<void(const QString&)> _onEvent;
    PreferenceStore* _preferences;
    LegalService* _legal;
    bool _installRunning = false;
};

} // namespace orvel
