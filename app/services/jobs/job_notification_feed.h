#pragma once
// The ongoing notification while jobs are active: started when the first job
// becomes active, updated at most once per push interval, stopped when none
// is left. It reads the job list through the functions it is built with and
// writes through the job notification bridge. Main thread only.
#include "services/jobs/job.h"
#include "services/jobs/job_telemetry.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// What the ongoing notification shows for the active jobs.
struct JobFeedSummary {
    int percent = -1;
    QString text;
    QString title;
};

class JobNotificationFeed : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<QList<std::shared_ptr<Job>>()> jobs;
        std::function<int()> running; // entries holding a run slot
        std::function<bool()> foreground;
    };

    JobNotificationFeed(JobBridge* bridge, Sources sources, QObject* parent = nullptr);

    void setPushInterval(std::chrono::milliseconds interval) { _pushInterval = interval; }
    // The platform stopped the notification: it is started again on the next
    // sync while the application is in the foreground.
    void markForRestart() { _needsRestart = true; }

    // Starts or stops the notification to match the jobs.
    void sync();
    // Schedules an update (after a progress report).
    void schedulePush();
    JobFeedSummary summary() const;

private:
    void startService();
    QList<std::shared_ptr<Job>> activeJobs() const;

    JobBridge* _bridge;
    Sources _sources;
    std::chrono::milliseconds _pushInterval{500};
    QElapsedTimer _clock;
    bool _serviceOn = false;
    bool _needsRestart = false;
    bool _startPending = false;
    QTimer _pushTimer;
    std::optional<qint64> _lastPush;
};

} // namespace orvel
