#pragma once
// A private Secret Service for the tests of the secure store: a session bus
// of this process's own (with no service activation, so nothing of the real
// desktop starts) and a gnome-keyring-daemon on it whose keyrings live in a
// temporary folder, unlocked with a test password. It is set up once per test
// binary, before the first test, and every D-Bus client of the process uses
// it (DBUS_SESSION_BUS_ADDRESS is set before any bus is opened).
//
// ORVEL_TEST_KEYRING chooses the state: unset, an unlocked keyring;
// "absent", the bus without any keyring; "locked", a keyring daemon that was
// not unlocked and so has no usable collection. runKeyringChild runs tests of
// this binary again in a child process in one of the latter states.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvel::testing {

class PrivateKeyring : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // The state this process runs in ("", "absent" or "locked").
    static QString mode();
    // In the "absent" state: starts the unlocked keyring on the bus now, as
    // a desktop whose keyring comes up late would; true once it answers.
    static bool startKeyringNow();
    // Ends the keyring startKeyringNow started (the "absent" state again).
    static void stopKeyringNow();

private:
    bool startKeyring(bool unlocked);

    QTemporaryDir _home;
    QString _address;
    QProcess _bus;
    QProcess _keyring;
};

// The keyring of startKeyringNow for one test's scope: stopped at its end.
class LateKeyring {
public:
    LateKeyring() = default;
    LateKeyring(const LateKeyring&) = delete;
    LateKeyring& operator=(const LateKeyring&) = delete;
    ~LateKeyring() { PrivateKeyring::stopKeyringNow(); }
    bool start() { return PrivateKeyring::startKeyringNow(); }
};

// A Secret Service on the private bus that takes every call and never
// answers, as a keyring whose unlock prompt nobody can see. serve() takes
// the service's name, release() gives it up (the calls held stay
// unanswered), answerHeld() refuses them at last.
class SilentKeyring : public QDBusVirtualObject {
public:
    ~SilentKeyring() override;
    bool serve();
    bool release();
    void answerHeld();
    int heldCalls() const { return int(_held.size()); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        _held.append(message);
        return true;
    }

private:
    QList<QDBusMessage> _held;
    bool _connected = false;
};

// Runs the tests of this binary that match filter in a child process whose
// keyring is in state mode; true when they all passed. output receives what
// the child printed.
bool runKeyringChild(const QString& mode, const QString& filter, QString* output = nullptr);

} // namespace orvel::testing
