#pragma once
// A session bus of the test's own (dbus-daemon started for each test), so
// desktop services can be stood up on it without touching the user's bus.
#include "support/temp_dir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace orvel::testing {

class PrivateBus : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        _daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(_daemon.waitForStarted());
        ASSERT_TRUE(_daemon.waitForReadyRead(10000));
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        ASSERT_FALSE(_address.isEmpty());
    }

    void TearDown() override
    {
        for (const QString& name : std::as_const(_connections)) {
            QDBusConnection::disconnectFromBus(name);
        }
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.kill();
            _daemon.waitForFinished();
        }
        TempDirTest::TearDown();
    }

    // A connection of its own to the private bus, closed at the end of the test.
    QDBusConnection connect(const QString& name)
    {
        _connections.append(name);
        return QDBusConnection::connectToBus(_address, name);
    }

    QProcess _daemon;
    QString _address;
    QStringList _connections;
};

} // namespace orvel::testing
