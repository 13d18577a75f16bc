#pragma once
// A session bus of the test's own (dbus-daemon started for each test), so
// desktop services can be stood up on it without touching the user's bus.
// PrivateSessionBus is the bus itself, for a fixture of another kind;
// PrivateBus is the fixture of a test that needs nothing else.
#include "support/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace orvel::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { stop(); }

    // False when there is no dbus-daemon to start, or it did not start.
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return false;
        }
        _daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!_daemon.waitForStarted() || !_daemon.waitForReadyRead(10000)) {
            return false;
        }
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        return !_address.isEmpty();
    }

    void stop()
    {
        for (const QString& name : std::as_const(_connections)) {
            QDBusConnection::disconnectFromBus(name);
        }
        _connections.clear();
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.kill();
            _daemon.waitForFinished();
        }
    }

    // A connection of its own to the bus, closed with it.
    QDBusConnection connect(const QString& name)
    {
        _connections.append(name);
        return QDBusConnection::connectToBus(_address, name);
    }

    const QString& address() const { return _address; }

private:
    QProcess _daemon;
    QString _address;
    QStringList _connections;
};

class PrivateBus : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(_bus.start());
        _address = _bus.address();
    }

    void TearDown() override
    {
        _bus.stop();
        TempDirTest::TearDown();
    }

    // A connection of its own to the private bus, closed at the end of the test.
    QDBusConnection connect(const QString& name) { return _bus.connect(name); }

    PrivateSessionBus _bus;
    QString _address;
};

// The desktop's notification service, answering Notify on the bus it is
// registered on and keeping each summary and body shown.
class NotificationsOnBus : public QDBusVirtualObject {
public:
    QStringList summaries;
    QStringList bodies;

    // Serves org.freedesktop.Notifications on connection.
    bool serveOn(QDBusConnection connection)
    {
        return connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this)
            && connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.member() != QLatin1String("Notify") || arguments.size() < 5) {
            return false;
        }
        summaries << arguments.at(3).toString();
        bodies << arguments.at(4).toString();
        connection.send(message.createReply(QVariant::fromValue(uint(summaries.size()))));
        return true;
    }
};

} // namespace orvel::testing
