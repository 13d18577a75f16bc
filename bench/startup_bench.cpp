// Start-up against a bare Qt window: in interleaved rounds it starts the
// built orvel (or the programs that ORVEL_BENCH_PROGRAM lists, separated by
// ':', e.g. an installed one, or builds before and after a change) and the
// bare_qt_window peer beside this program, on the same platform (ORVEL_BENCH_PLATFORM,
// default offscreen; xcb under `xvfb-run -a`), each ending once its first
// frame is on screen (ORVEL_EXIT_AFTER_FIRST_PAINT), and reports the median
// time from the start to that frame, the ratio and the load average. All
// starts share one fresh home (private folders, runtime folder, settings),
// after one discarded start of each that makes Orvel's folders; the
// preferences then say the welcome tour was seen and the terms accepted, as
// on every start but the first (ORVEL_BENCH_FIRST_START=1 leaves both).
// ORVEL_BENCH_KEYRING=1 gives the starts a desktop's Secret Service: a
// private session bus with an unlocked gnome-keyring-daemon on it, whose
// keyring holds no session (a user who never signed in, or signed out).
// Then each program's whole-process resident memory once it sits idle on
// its first screen, in interleaved rounds of their own, and its ratio.
#include "bench_load.h"
#include "bench_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

QString orvelProgram()
{
    const QString chosen = qEnvironmentVariable("ORVEL_BENCH_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(ORVEL_BENCH_BUILT_PROGRAM) : chosen;
}

// A session bus of its own (no service activation) and an unlocked keyring
// daemon on it, in a folder of their own; both end with this object.
class PrivateKeyring {
public:
    // The bus address; empty when either could not be started.
    QString start()
    {
        const QString busConfig = _folder.filePath(QStringLiteral("bus.conf"));
        QFile config(busConfig);
        if (!_folder.isValid() || !config.open(QIODevice::WriteOnly)) {
            return {};
        }
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(_folder.path())
                .toUtf8());
        config.close();
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        if (!_bus.waitForStarted() || !_bus.waitForReadyRead(10000)) {
            return {};
        }
        const QString address = QString::fromUtf8(_bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("HOME"), _folder.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), _folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _folder.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _folder.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        _keyring.setProcessEnvironment(env);
        _keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--unlock"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        if (!_keyring.waitForStarted()) {
            return {};
        }
        _keyring.write("orvel-bench-keyring");
        _keyring.waitForBytesWritten(5000);
        _keyring.closeWriteChannel();
        // The daemon takes its name on the bus shortly after it starts.
        for (int waited = 0; waited < 100; ++waited) {
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets")});
            ask.waitForFinished(5000);
            if (ask.readAllStandardOutput().contains("boolean true")) {
                return address;
            }
            QThread::msleep(50);
        }
        return {};
    }

    ~PrivateKeyring()
    {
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

private:
    QTemporaryDir _folder;
    QProcess _bus;
    QProcess _keyring;
};

QProcessEnvironment startEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = home.path();
    QDir(root).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    const QString platform = qEnvironmentVariable("ORVEL_BENCH_PLATFORM");
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform.isEmpty() ? QStringLiteral("offscreen") : platform);
    env.insert(QStringLiteral("ORVEL_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    return env;
}

// A returning user's: the tour (screens/onboarding/onboarding_state.h) was
// seen and the terms (services/platform/legal_service.h) accepted, so the
// first frame is the home screen alone.
bool markReturningUser(const QTemporaryDir& home)
{
    QFile file(home.filePath(QStringLiteral("data/Orvel/preferences.json")));
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    QJsonObject prefs = QJsonDocument::fromJson(file.readAll()).object();
    prefs.insert(QStringLiteral("onboarding_seen_v1"), true);
    prefs.insert(QStringLiteral("onboarding_edit_seen_v450"), true);
    // A date after any terms' version.
    prefs.insert(QStringLiteral("legal_accepted_version"), QStringLiteral("2999-12-31"));
    file.resize(0);
    file.seek(0);
    return file.write(QJsonDocument(prefs).toJson(QJsonDocument::Compact)) > 0;
}

// Milliseconds from the start to the "first-paint" line; nothing when the
// program did not get there or did not end cleanly.
std::optional<double> firstPaintMs(const QString& program, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(30000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return std::nullopt;
    }
    std::optional<double> painted;
    QByteArray out;
    while (!painted && process.waitForReadyRead(60000)) {
        out += process.readAllStandardOutput();
        if (out.contains("first-paint\n")) {
            painted = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not end cleanly (exit %d): %s\n", qPrintable(program), process.exitCode(),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    return painted;
}

// The whole process's resident memory in KiB (/proc), 0 when it is gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// The program's resident memory once it sits idle after its start (no exit
// after the first frame): read every 100 ms from the third second on, taken
// when it held within 1 % for a second, or at the tenth second. In MiB;
// nothing when the program ended by itself.
std::optional<double> idleMiB(const QString& program, QProcessEnvironment env)
{
    env.remove(QStringLiteral("ORVEL_EXIT_AFTER_FIRST_PAINT"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {});
    if (!process.waitForStarted(30000)) {
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 steady = 0;
    qint64 steadySince = 0;
    qint64 last = 0;
    while (clock.elapsed() < 10000) {
        if (process.waitForFinished(100)) {
            return std::nullopt;
        }
        last = residentKiB(process.processId());
        if (clock.elapsed() < 3000) {
            continue;
        }
        if (steady == 0 || std::abs(last - steady) * 100 > steady) {
            steady = last;
            steadySince = clock.elapsed();
        } else if (clock.elapsed() - steadySince >= 1000) {
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return last > 0 ? std::optional<double>(double(last) / 1024) : std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_FirstPaintAgainstBareQtWindow(benchmark::State& state)
{
    // The peer last; several programs of ours (before and after a change)
    // run in the same rounds.
    QStringList programs = orvelProgram().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const qsizetype ours = programs.size();
    programs.append(QStringLiteral(ORVEL_BENCH_PEER_PROGRAM));
    const int rounds = orvel::bench::benchRounds(11);
    QTemporaryDir home;
    QProcessEnvironment env = startEnvironment(home);
    PrivateKeyring keyring;
    if (qEnvironmentVariableIsSet("ORVEL_BENCH_KEYRING")) {
        const QString address = keyring.start();
        if (address.isEmpty()) {
            state.SkipWithError("no private keyring (dbus-daemon and gnome-keyring-daemon)");
            return;
        }
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    }
    for (auto _ : state) {
        const QString loadBefore = orvel::bench::loadAverage();
        for (const QString& program : std::as_const(programs)) {
            if (!firstPaintMs(program, env)) {
                state.SkipWithError("a program did not paint its first frame");
                return;
            }
        }
        if (!qEnvironmentVariableIsSet("ORVEL_BENCH_FIRST_START") && !markReturningUser(home)) {
            state.SkipWithError("the first start left no preferences");
            return;
        }
        std::vector<std::vector<double>> times(size_t(programs.size()));
        for (int round = 0; round < rounds; ++round) {
            // Each round starts with the next program, so that none always
            // finds the caches the one before it warmed.
            for (qsizetype i = 0; i < programs.size(); ++i) {
                const qsizetype at = (i + round) % programs.size();
                const auto ms = firstPaintMs(programs.at(at), env);
                if (!ms) {
                    state.SkipWithError("a program did not paint its first frame");
                    return;
                }
                times[size_t(at)].push_back(*ms);
            }
        }
        const double peerMs = median(times.back());
        const QString loadAfter = orvel::bench::loadAverage();
        std::printf("first paint, median of %d interleaved rounds (load average %s before, %s after):\n", rounds,
                    qPrintable(loadBefore), qPrintable(loadAfter));
        std::printf("  bare Qt window %.1f ms\n", peerMs);
        for (qsizetype i = 0; i < ours; ++i) {
            const double ms = median(times[size_t(i)]);
            std::printf("  %s %.1f ms, %.2f x the bare window\n", qPrintable(programs.at(i)), ms, ms / peerMs);
        }
        // Idle memory, whole process, in interleaved rounds of their own.
        const int idleRounds = std::min(rounds, 5);
        std::vector<std::vector<double>> idle(size_t(programs.size()));
        for (int round = 0; round < idleRounds; ++round) {
            for (qsizetype i = 0; i < programs.size(); ++i) {
                const qsizetype at = (i + round) % programs.size();
                const auto mib = idleMiB(programs.at(at), env);
                if (!mib) {
                    state.SkipWithError("a program ended before its idle memory was read");
                    return;
                }
                idle[size_t(at)].push_back(*mib);
            }
        }
        const double peerMiB = median(idle.back());
        std::printf("idle resident memory, whole process, median of %d interleaved rounds:\n", idleRounds);
        std::printf("  bare Qt window %.1f MiB\n", peerMiB);
        for (qsizetype i = 0; i < ours; ++i) {
            const double mib = median(idle[size_t(i)]);
            std::printf("  %s %.1f MiB, %.2f x the bare window\n", qPrintable(programs.at(i)), mib, mib / peerMiB);
        }
        std::fflush(stdout);
        state.counters["orvel_idle_mib"] = median(idle.front());
        state.counters["bare_qt_idle_mib"] = peerMiB;
        state.counters["idle_ratio"] = median(idle.front()) / peerMiB;
        const double oursMs = median(times.front());
        state.SetIterationTime(oursMs / 1000);
        state.counters["orvel_ms"] = oursMs;
        state.counters["bare_qt_ms"] = peerMs;
        state.counters["ratio"] = oursMs / peerMs;
    }
}

} // namespace

BENCHMARK(BM_FirstPaintAgainstBareQtWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
