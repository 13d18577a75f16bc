#pragma once
// The watchdog of one running job: it calls onSilent once the job has gone
// the time limit without a sign of life (its start or a progress report);
// when a sign of life came meanwhile it waits again. Dropping it stops it.
// Main thread only.
#include "services/jobs/job.h"

#include <QTimer>

#include <chrono>
#include <functional>

namespace orvel {

class JobWatchdog {
public:
    struct Limits {
        std::chrono::milliseconds normal{std::chrono::seconds(900)};
        std::chrono::milliseconds extended{std::chrono::seconds(2700)};
    };
    // Text extraction and searchable PDFs get the extended limit.
    static std::chrono::milliseconds limitFor(const Job& job, const Limits& limits);

    // now and lastProgress are milliseconds on one clock.
    JobWatchdog(std::chrono::milliseconds limit, std::function<qint64()> now, std::function<qint64()> lastProgress,
                std::function<void()> onSilent);

private:
    void arm();
    void fired();

    qint64 _limit;
    std::function<qint64()> _now;
    std::function<qint64()> _lastProgress;
    std::function<void()> _onSilent;
    QTimer _timer;
};

} // namespace orvel
