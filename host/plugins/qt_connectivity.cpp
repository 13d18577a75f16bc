/*
 * Answers which kinds of network connection are up, from one of two sources chosen once, at the
 * first question or when a handler is set. If NetworkManager replies on the system bus, its state
 * and primary connection type are cached and kept current by its change signals. Otherwise a timer
 * compares the interface list with the last one seen. Both ways report a change through the same
 * handler, and the interfaces also decide while NetworkManager's state gives no clear answer.
 */
#include "plugins/qt_connectivity.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QNetworkInterface>

namespace orvel::host {

namespace {
const QString networkManagerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString networkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A bus that does not answer leaves the interfaces to decide.
constexpr int networkManagerTimeoutMs = 2000;

// NetworkManager's NMState values.
enum : uint {
    stateAsleep = 10,
    stateDisconnected = 20,
    stateConnectedLocal = 50,
    stateConnectedSite = 60,
    stateConnectedGlobal = 70,
};
} // namespace

QtConnectivity::QtConnectivity(QObject* parent) : QObject(parent) {}

void QtConnectivity::start()
{
    // NetworkManager's first answer over D-Bus waits for the first question,
    // which comes after the window's first frame.
    if (_started) {
        return;
    }
    _started = true;
    // The choice holds for the life of the object: nothing sets it again, even if the service
    // comes or goes later.
    _backend = startNetworkManager();
    if (!_backend) {
        // Taken before the timer starts, so that the first tick has something to compare with. A
        // change is noticed at the next tick, up to about five seconds later.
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

bool QtConnectivity::startNetworkManager()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(networkManagerService)) {
        return false;
    }
    // Subscribed before the first read, so that no change falls between them.
    bus.connect(networkManagerService, networkManagerPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                this, SLOT(networkManagerChanged(QString, QVariantMap, QStringList)));
    QDBusMessage ask = QDBusMessage::createMethodCall(networkManagerService, networkManagerPath, propertiesInterface,
                                                      QStringLiteral("GetAll"));
    // GetAll wants the name of an interface; NetworkManager's main interface has the same name as
    // its service.
    ask << networkManagerService;
    // Blocks the calling thread until the reply or the timeout, at most two seconds.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, networkManagerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Undoes the subscription, so that late signals do not report changes beside the polling
        // that now takes over.
        bus.disconnect(networkManagerService, networkManagerPath, propertiesInterface,
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(networkManagerChanged(QString, QVariantMap, QStringList)));
        return false;
    }
    takeNetworkManagerProperties(qdbus_cast<QVariantMap>(reply.arguments().constFirst()));
    return true;
}

void QtConnectivity::takeNetworkManagerProperties(const QVariantMap& properties)
{
    // A change signal carries just the properties that changed, so one that is absent keeps its
    // cached value.
    if (const auto state = properties.constFind(QStringLiteral("State")); state != properties.cend()) {
        _state = state->toUInt();
    }
    if (const auto type = properties.constFind(QStringLiteral("PrimaryConnectionType")); type != properties.cend()) {
        _primaryType = type->toString();
    }
}

void QtConnectivity::networkManagerChanged(const QString& interface, const QVariantMap& changedProperties,
                                           const QStringList& invalidated)
{
    Q_UNUSED(invalidated);
    // The signal names the interface whose properties changed, and the same object path can carry
    // several.
    if (interface != networkManagerService) {
        return;
    }
    // The old values are kept to filter out signals about other properties. The raw values are
    // compared, not the kinds: on Wi-Fi a step from state 60 to 70 calls the handler although the
    // answer stays "wifi".
    const uint state = _state;
    const QString type = _primaryType;
    takeNetworkManagerProperties(changedProperties);
    if (_state != state || _primaryType != type) {
        changed();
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
        // Each kind is listed once: two wired cards and one wireless give "ethernet" and "wifi",
        // in the order they are found.
        if (!kinds.contains(kind)) {
            kinds.append(kind);
        }
    }
    return kinds.isEmpty() ? QStringList{QStringLiteral("none")} : kinds;
}

QStringList QtConnectivity::networkManagerKinds(uint state, const QString& primaryType)
{
    if (state == stateAsleep || state == stateDisconnected) {
        return {QStringLiteral("none")};
    }
    // Also the case for 0, the value _state has before any State was read.
    if (state != stateConnectedLocal && state != stateConnectedSite && state != stateConnectedGlobal) {
        return {};
    }
    if (primaryType == QLatin1String("802-11-wireless")) {
        return {QStringLiteral("wifi")};
    }
    if (primaryType == QLatin1String("802-3-ethernet")) {
        return {QStringLiteral("ethernet")};
    }
    if (primaryType == QLatin1String("gsm") || primaryType == QLatin1String("cdma")) {
        return {QStringLiteral("mobile")};
    }
    // Any other type while connected, an empty one included.
    return {QStringLiteral("other")};
}

void QtConnectivity::setChangeHandler(std::function<void()> handler)
{
    // Setting a handler also starts the watching, so changes are reported even if nobody has asked
    // for the kinds yet.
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
    if (!_backend) {
        return interfaceKinds();
    }
    const QStringList kinds = networkManagerKinds(_state, _primaryType);
    return kinds.isEmpty() ? interfaceKinds() : kinds;
}

} // namespace orvel::host
