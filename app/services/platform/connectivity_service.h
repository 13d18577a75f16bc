#pragma once
// Whether the device is online: a connection kind other than "none" from the
// "orvel/connectivity" plugin, and the backend's host name resolving within
// 3 seconds. A channel nobody serves counts as connected (only the lookup
// decides). Online until the first check says otherwise; every failure
// reads as offline until the next check; nothing is thrown. At most one
// check runs; callers meanwhile share its result. Main thread only.
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace orvel {

class Latch;
class PluginRegistry;

class ConnectivityService : public QObject {
    Q_OBJECT
public:
    // backendUrl: its host is looked up; none is looked up when it does not parse.
    explicit ConnectivityService(PluginRegistry* plugins = nullptr, QString backendUrl = {});

    bool online() const { return _online; }
    const QString& probeHost() const { return _probeHost; }
    std::chrono::milliseconds lookupLimit{3000};

    // Follows the platform's changes (each runs refresh) and runs one refresh.
    void initialize();
    bool initialized() const { return _initialized; }
    QCoro::Task<bool> refresh();
    int checksStarted() const { return _checks; }

signals:
    // online() flipped.
    void changed();
    // The platform reported a change of its connections: the kinds may differ
    // while online() stays (mobile data to Wi-Fi), which a Wi-Fi-only hold
    // must hear.
    void connectionsChanged();

private:
    static QCoro::Task<void> check(ConnectivityService* self, std::shared_ptr<Latch> done);
    void setOnline(bool value);

    PluginRegistry* _plugins;
    QString _probeHost;
    bool _online = true;
    bool _initialized = false;
    int _checks = 0;
    std::shared_ptr<Latch> _running;
    std::shared_ptr<bool> _result;
};

} // namespace orvel
