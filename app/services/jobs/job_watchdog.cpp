/*
 * Measures silence, not run time, with a single-shot timer. arm sleeps until the last sign of life
 * plus the limit; fired looks again and either re-arms or reports. The callbacks must work at
 * construction, as arm calls them there.
 */
#include "services/jobs/job_watchdog.h"

#include <algorithm>
#include <limits>

namespace orvel {

std::chrono::milliseconds JobWatchdog::limitFor(const Job& job, const Limits& limits)
{
    if (job.toolId == ToolId::extractText || job.toolId == ToolId::searchablePdf) {
        return limits.extended;
    }
    return limits.normal;
}

JobWatchdog::JobWatchdog(std::chrono::milliseconds limit, std::function<qint64()> now,
                         std::function<qint64()> lastProgress, std::function<void()> onSilent)
    : _limit(limit.count()), _now(std::move(now)), _lastProgress(std::move(lastProgress)),
      _onSilent(std::move(onSilent))
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [this] { fired(); });
    arm();
}

void JobWatchdog::arm()
{
    // With a limit of 900000, progress at 100000 and now 400000, the wait is 600000 ms. An overdue
    // job gets 0, and the upper clamp fits QTimer's int.
    const qint64 delay = std::max<qint64>(0, _lastProgress() + _limit - _now());
    _timer.start(int(std::min<qint64>(delay, std::numeric_limits<int>::max())));
}

void JobWatchdog::fired()
{
    if (_now() - _lastProgress() < _limit) {
        arm();
        return;
    }
    // The callback may drop this watchdog: nothing of it is touched after.
    _onSilent();
}

} // namespace orvel
