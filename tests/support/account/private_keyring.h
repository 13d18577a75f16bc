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

private:
    QTemporaryDir _home;
    QProcess _bus;
    QProcess _keyring;
};

// Runs the tests of this binary that match filter in a child process whose
// keyring is in state mode; true when they all passed. output receives what
// the child printed.
bool runKeyringChild(const QString& mode, const QString& filter, QString* output = nullptr);

} // namespace orvel::testing
