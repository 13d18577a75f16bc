#pragma once
// Connectivity from NetworkManager over the system bus where it runs (its
// state and the type of its primary connection, followed through its change
// signals), else from the state of the network interfaces, polled every few
// seconds. Sends no traffic. NetworkManager is asked at the first question.
// Qt's QNetworkInformation is not used: Qt 6.4 loads every backend plugin it
// has to choose one, GLib's with GIO, and they stayed mapped for the session.
#include "services/plugins/connectivity_plugin.h"

#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace orvel::host {

class QtConnectivity : public QObject, public ConnectivityPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::ConnectivityPlugin)
public:
    explicit QtConnectivity(QObject* parent = nullptr);

    QStringList connectionKinds() override;
    void setChangeHandler(std::function<void()> handler) override;

    // The kinds from the interfaces alone: "ethernet" or "wifi" for each
    // running interface with an address that is not loopback, else "none".
    static QStringList interfaceKinds();
    // The kinds NetworkManager's State and PrimaryConnectionType give:
    // "none" asleep or disconnected, the primary connection's kind once
    // connected; empty while the state says neither (unknown, connecting,
    // disconnecting), when the interfaces decide.
    static QStringList networkManagerKinds(uint state, const QString& primaryType);
    bool hasBackend();

private slots:
    void networkManagerChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void start();
    bool startNetworkManager();
    void takeNetworkManagerProperties(const QVariantMap& properties);
    void changed();

    std::function<void()> _handler;
    bool _started = false;
    bool _backend = false;
    uint _state = 0;
    QString _primaryType;
    QTimer _poll;
    QStringList _last;
};

} // namespace orvel::host
