#pragma once
// The resident high-water mark of the benchmark process, and its restart:
// resetPeak starts the mark again from the current size, so that a run's own
// peak is measured. Linux only.
#include "support/process_status.h"

#include <QFile>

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

} // namespace orvel::bench
