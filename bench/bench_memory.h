#pragma once
// The resident high-water mark of the benchmark process, and its restart:
// resetPeak starts the mark again from the current size, so that a run's own
// peak is measured. runPeer runs a peer program to its end and gives its time
// and its own peak. Linux only.
#include "support/process_status.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace orvel::bench {

inline double peakResidentMiB()
{
    return double(orvel::testing::processStatusBytes("VmHWM")) / 1048576.0;
}

inline double residentMiB()
{
    return double(orvel::testing::processStatusBytes("VmRSS")) / 1048576.0;
}

inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

struct PeerRun {
    double ms = -1;
    qint64 peakBytes = -1;
    double peakMiB() const { return double(peakBytes) / 1048576.0; }
};

// The peak resident set of a running child, or -1 once it is gone.
inline qint64 childPeak(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            bool ok = false;
            const qint64 kib = line.mid(6).trimmed().split(' ').first().toLongLong(&ok);
            return ok ? kib * 1024 : -1;
        }
    }
    return -1;
}

// Runs program (found on the PATH, in this process's environment) to its
// end; its time and its peak resident set, read from /proc every 10 ms while
// it runs: the kernel's ru_maxrss of a spawned child also counts this
// process's memory, which the child shared until its exec. A failed start,
// an exit status above maxStatus or a run killed at limitMs (0: none) gives
// ms -1, with the peak seen until then.
inline PeerRun runPeer(const QString& program, const QStringList& args, int maxStatus = 0, qint64 limitMs = 0)
{
    std::vector<std::string> words{program.toStdString()};
    for (const QString& arg : args) {
        words.push_back(arg.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A peer's own output would only mix with the figures.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return {};
    }
    int status = 0;
    qint64 peak = -1;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0) {
            return {};
        }
        peak = std::max(peak, childPeak(pid));
        if (limitMs > 0 && clock.elapsed() > limitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {-1, peak};
        }
        usleep(10000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > maxStatus) {
        return {-1, peak};
    }
    return {clock.nsecsElapsed() / 1e6, peak};
}

} // namespace orvel::bench
