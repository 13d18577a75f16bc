#pragma once
// Connectivity from QNetworkInformation where a backend loads (NetworkManager,
// GLib), else from the state of the network interfaces, polled every few
// seconds. Sends no traffic.
#include "services/plugins/connectivity_plugin.h"

#include <QTimer>

namespace orvel::host {

class QtConnectivity : public QObject, public ConnectivityPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::ConnectivityPlugin)
public:
    explicit QtConnectivity(QObject* parent = nullptr);

    QStringList connectionKinds() override;
    void setChangeHandler(std::function<void()> handler) override { _handler = std::move(handler); }

    // The kinds from the interfaces alone: "ethernet" or "wifi" for each
    // running interface with an address that is not loopback, else "none".
    static QStringList interfaceKinds();
    bool hasBackend() const { return _backend; }

private:
    void changed();

    std::function<void()> _handler;
    bool _backend = false;
    QTimer _poll;
    QStringList _last;
};

} // namespace orvel::host
