#pragma once
// Connectivity from QNetworkInformation where a backend loads (NetworkManager,
// GLib), else from the state of the network interfaces, polled every few
// seconds. Sends no traffic. The backend loads at the first question.
#include "services/plugins/connectivity_plugin.h"

#include <QTimer>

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
    bool hasBackend();

private:
    void start();
    void changed();

    std::function<void()> _handler;
    bool _started = false;
    bool _backend = false;
    QTimer _poll;
    QStringList _last;
};

} // namespace orvel::host
