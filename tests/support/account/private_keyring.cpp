/*
 * Starts, watches and ends the processes behind the secure-store tests. SetUp writes a bus
 * configuration, launches the bus, reads the address it prints, puts that into the environment and
 * then starts the keyring, except in the "absent" state. The static start and stop calls reach the
 * same object through a pointer that SetUp fills in. SilentKeyring instead claims the keyring's
 * service name from within this process, and runKeyringChild repeats chosen tests in a new process
 * with another state.
 */
#include "support/account/private_keyring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace orvel::testing {

namespace {

const char* const modeVariable = "ORVEL_TEST_KEYRING";
// Set by SetUp once the bus address is known; while it is null, startKeyringNow returns false and
// stopKeyringNow does nothing.
PrivateKeyring* current = nullptr;

bool waitForService(const QString& address, const QString& service, int timeoutMs)
{
    // A connection with its own name, kept apart from the shared session bus connection of the
    // process.
    QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("orvel-keyring-probe"));
    QElapsedTimer clock;
    clock.start();
    bool found = false;
    while (!found && clock.elapsed() < timeoutMs) {
        found = probe.isConnected() && probe.interface()->isServiceRegistered(service).value();
        if (!found) {
            // Asks again every 20 ms; the time limit is checked only between two questions.
            QThread::msleep(20);
        }
    }
    // Frees the name so that the next probe connects anew. The connection itself closes when probe
    // goes out of scope.
    QDBusConnection::disconnectFromBus(QStringLiteral("orvel-keyring-probe"));
    return found;
}

} // namespace

QString PrivateKeyring::mode()
{
    return qEnvironmentVariable(modeVariable);
}

void PrivateKeyring::SetUp()
{
    ASSERT_TRUE(_home.isValid());
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is not installed (tools/setup)";
    ASSERT_FALSE(keyring.isEmpty()) << "gnome-keyring-daemon is not installed (tools/setup)";

    // A session bus without service directories: no activation of anything.
    const QString config = _home.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bus puts its socket into the temporary folder, and its policy lets any client own any
    // name, which the keyring and SilentKeyring both need.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy></busconfig>\n")
                   .arg(_home.path())
                   .toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    file.close();
    // Without forking, the daemon stays the process that _bus controls, so TearDown can end it.
    _bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
    ASSERT_TRUE(_bus.waitForStarted());
    ASSERT_TRUE(_bus.waitForReadyRead(10000));
    // The bus picks its socket name inside the folder itself, so the address is known only from
    // this line.
    const QString address = QString::fromUtf8(_bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Every bus client of this process (GLib's and Qt's) opens this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    _address = address;
    current = this;
    if (mode() == QLatin1String("absent")) {
        return;
    }
    // Only an empty mode unlocks the keyring; "locked" starts it without a password.
    ASSERT_TRUE(startKeyring(mode().isEmpty()));
}

bool PrivateKeyring::startKeyringNow()
{
    // The null check has to come first. A keyring that is already running gives false too, so a
    // second one is not started over it.
    return current && mode() == QLatin1String("absent") && current->_keyring.state() == QProcess::NotRunning
           && current->startKeyring(true);
}

void PrivateKeyring::stopKeyringNow()
{
    if (!current || mode() != QLatin1String("absent") || current->_keyring.state() == QProcess::NotRunning) {
        return;
    }
    current->_keyring.terminate();
    // Gives the daemon three seconds to end by itself before it is killed, then waits again so
    // that the state is NotRunning for the next start.
    if (!current->_keyring.waitForFinished(3000)) {
        current->_keyring.kill();
        current->_keyring.waitForFinished();
    }
}

bool PrivateKeyring::startKeyring(bool unlocked)
{
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    const QString address = _address;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    // The home and XDG folders point into the temporary folder, which keeps the keyring's files
    // out of the user's own.
    env.insert(QStringLiteral("HOME"), _home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
    // Without a display the daemon cannot open a prompt on the real desktop.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    _keyring.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    // With this option the daemon reads the password from its standard input, which is written
    // below.
    if (unlocked) {
        arguments.prepend(QStringLiteral("--unlock"));
    }
    _keyring.start(keyring, arguments);
    if (!_keyring.waitForStarted()) {
        return false;
    }
    if (unlocked) {
        // Nothing spins the event loop here: write the password out now.
        _keyring.write("orvel-test-keyring");
        _keyring.waitForBytesWritten(5000);
    }
    // The end of input tells the daemon that the password is complete; a locked one gets an empty
    // input.
    _keyring.closeWriteChannel();
    const bool up = waitForService(address, QStringLiteral("org.freedesktop.secrets"), 10000);
    if (!up) {
        ADD_FAILURE() << "the keyring did not appear on the private bus: " << _keyring.readAllStandardError().toStdString();
    }
    return up;
}

void PrivateKeyring::TearDown()
{
    // The keyring is a client of the bus, so it ends first.
    for (QProcess* process : {&_keyring, &_bus}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
}

namespace {
// The methods look the connection up again by this name instead of storing it.
const char* const silentConnection = "orvel-silent-keyring";
}

SilentKeyring::~SilentKeyring()
{
    if (_connected) {
        QDBusConnection bus(QString::fromLatin1(silentConnection));
        // The bus holds a pointer to this object, so the registration must go before the object
        // does.
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QString::fromLatin1(silentConnection));
    }
}

bool SilentKeyring::serve()
{
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                        QString::fromLatin1(silentConnection));
    // Kept even when a registration below fails, so that the destructor still closes the
    // connection.
    _connected = bus.isConnected();
    // The object is registered before the name, so a call that arrives as soon as the name appears
    // already finds its handler. SubPath sends calls for every path below the root here as well.
    return _connected && bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)
           && bus.registerService(QStringLiteral("org.freedesktop.secrets"));
}

bool SilentKeyring::release()
{
    return QDBusConnection(QString::fromLatin1(silentConnection)).unregisterService(QStringLiteral("org.freedesktop.secrets"));
}

void SilentKeyring::answerHeld()
{
    QDBusConnection bus(QString::fromLatin1(silentConnection));
    for (const QDBusMessage& call : std::as_const(_held)) {
        bus.send(call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused late")));
    }
    // Each call may be answered once, so a second answerHeld must not find it again.
    _held.clear();
}

bool runKeyringChild(const QString& mode, const QString& filter, QString* output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment; the mode of this process does not change.
    env.insert(QString::fromLatin1(modeVariable), mode);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(120000);
    const QString printed = QString::fromUtf8(child.readAll());
    if (output) {
        *output = printed;
    }
    // A timeout, a crash or a non-zero exit gives false. The printed text is checked too, because
    // a filter that matches nothing also exits with 0.
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
           && printed.contains(QLatin1String("[  PASSED  ]")) && !printed.contains(QLatin1String("0 tests"));
}

} // namespace orvel::testing
