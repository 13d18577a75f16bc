#include "plugins/qt_connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace orvel::host {

QtConnectivity::QtConnectivity(QObject* parent) : QObject(parent) {}

void QtConnectivity::start()
{
    // Loading a backend (and NetworkManager's first answer over D-Bus) waits
    // for the first question, which comes after the window's first frame.
    if (_started) {
        return;
    }
    _started = true;
    _backend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (QNetworkInformation* info = _backend ? QNetworkInformation::instance() : nullptr) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &QtConnectivity::changed);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &QtConnectivity::changed);
    } else {
        _last = interfaceKinds();
        _poll.setInterval(5000);
        connect(&_poll, &QTimer::timeout, this, [this] {
            const QStringList now = interfaceKinds();
            if (now != _last) {
                _last = now;
                changed();
            }
        });
        _poll.start();
    }
}

void QtConnectivity::changed()
{
    if (_handler) {
        _handler();
    }
}

QStringList QtConnectivity::interfaceKinds()
{
    QStringList kinds;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) || nif.addressEntries().isEmpty()) {
            continue;
        }
        const QString kind = nif.type() == QNetworkInterface::Wifi ? QStringLiteral("wifi")
                             : nif.type() == QNetworkInterface::Ethernet ? QStringLiteral("ethernet")
                                                                         : QStringLiteral("other");
        if (!kinds.contains(kind)) {
            kinds.append(kind);
        }
    }
    return kinds.isEmpty() ? QStringList{QStringLiteral("none")} : kinds;
}

void QtConnectivity::setChangeHandler(std::function<void()> handler)
{
    start();
    _handler = std::move(handler);
}

bool QtConnectivity::hasBackend()
{
    start();
    return _backend;
}

QStringList QtConnectivity::connectionKinds()
{
    start();
    QNetworkInformation* info = _backend ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        return interfaceKinds();
    }
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        return {QStringLiteral("none")};
    }
    if (info->reachability() == QNetworkInformation::Reachability::Unknown) {
        return interfaceKinds();
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Ethernet:
        return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::Cellular:
        return {QStringLiteral("mobile")};
    default:
        return {QStringLiteral("other")};
    }
}

} // namespace orvel::host
