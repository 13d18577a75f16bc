#pragma once
// What every comparison prints beside its figures: the load average, and the
// number of interleaved rounds it runs (ORVEL_BENCH_ROUNDS).
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace orvel::bench {

// The three figures of /proc/loadavg, "?" where it cannot be read.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// ORVEL_BENCH_ROUNDS when it is set to a positive number, otherwise fallback.
inline int benchRounds(int fallback)
{
    const int n = qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS");
    return n > 0 ? n : fallback;
}

} // namespace orvel::bench
