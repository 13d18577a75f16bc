/*
 * Keeps one ongoing notification in step with the job list. sync() compares the jobs with
 * _serviceOn and starts, restarts or stops the service; startService() asks the bridge and, once
 * it has answered, schedules a push. The single-shot timer builds a fresh summary() when it fires.
 * _startPending marks a start still unanswered: a stop that falls in that gap is left to the
 * start's callback.
 */
#include "services/jobs/job_notification_feed.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvel {

JobNotificationFeed::JobNotificationFeed(JobBridge* bridge, Sources sources, QObject* parent)
    : QObject(parent), _bridge(bridge), _sources(std::move(sources))
{
    _clock.start();
    _pushTimer.setSingleShot(true);
    connect(&_pushTimer, &QTimer::timeout, this, [this] {
        if (!_serviceOn || activeJobs().isEmpty()) {
            return;
        }
        _lastPush = _clock.elapsed();
        const JobFeedSummary now = summary();
        _bridge->update(now.percent, now.text, now.title);
    });
}

QList<std::shared_ptr<Job>> JobNotificationFeed::activeJobs() const
{
    QList<std::shared_ptr<Job>> active;
    for (const auto& job : _sources.jobs()) {
        if (job->isActive()) {
            active.append(job);
        }
    }
    return active;
}

JobFeedSummary JobNotificationFeed::summary() const
{
    const auto catalogue = currentL10n();
    const AppLocalizations& l10n = *catalogue;
    const QList<std::shared_ptr<Job>> active = activeJobs();
    JobFeedSummary summary;
    if (active.size() == 1) {
        const auto& job = active.first();
        summary.title = job->title;
        summary.text = jobProgressLabel(l10n, job->progress).value_or(l10n.jobNotifRunningText());
        summary.percent = job->progress.percent().value_or(-1);
        return summary;
    }
    // Queued jobs count as 0, and running jobs without a known value are left out of the average:
    // one queued, one at 0.5 and one unknown give 0.5 / 2, so 25. With no known value at all,
    // percent stays -1.
    QList<double> fractions;
    bool anyKnown = false;
    for (const auto& job : active) {
        if (job->status == JobStatus::queued) {
            fractions.append(0.0);
        } else if (auto v = job->progress.value()) {
            fractions.append(*v);
            anyKnown = true;
        }
    }
    const int count = int(active.size());
    if (!fractions.isEmpty() && anyKnown) {
        double sum = 0;
        for (double f : fractions) {
            sum += f;
        }
        summary.percent = int(std::floor(sum / double(fractions.size()) * 100.0));
        summary.text = l10n.jobNotifMany(count, summary.percent);
    } else {
        summary.text = l10n.jobNotifManyNoPercent(count);
    }
    summary.title = l10n.jobNotifRunningTitle();
    return summary;
}

void JobNotificationFeed::sync()
{
    const bool active = _sources.running() > 0 || !activeJobs().isEmpty();
    const bool foreground = !_sources.foreground || _sources.foreground();
    if (active && !_serviceOn) {
        _serviceOn = true;
        _bridge->setActive(true);
        startService();
        return;
    }
    if (active && _serviceOn && _needsRestart && foreground) {
        startService();
        return;
    }
    if (!active && _serviceOn) {
        _serviceOn = false;
        _pushTimer.stop();
        _bridge->setActive(false);
        if (!_startPending) {
            _bridge->stop();
        }
    }
}

namespace {
// The strings are taken by value because the coroutine can outlive the caller's summary. done
// holds a raw pointer to the feed, so it may run only while feed is still set after the wait.
QCoro::Task<void> startFeed(QPointer<JobNotificationFeed> feed, JobBridge* bridge, QString text, QString title,
                            std::function<void(bool)> done)
{
    const bool ok = co_await bridge->start(text, title);
    if (feed) {
        done(ok);
    }
}
} // namespace

void JobNotificationFeed::startService()
{
    _needsRestart = false;
    const JobFeedSummary now = summary();
    // Set before the call: when the bridge answers without suspending, the callback has already
    // run by the time startFeed returns.
    _startPending = true;
    unawaited(startFeed(QPointer<JobNotificationFeed>(this), _bridge, now.text, now.title,
                        [this](bool ok) {
                            _startPending = false;
                            // _serviceOn stays true after a failed start, so the retry comes from
                            // the restart branch of sync().
                            if (!ok) {
                                _needsRestart = true;
                            }
                            if (!_serviceOn) {
                                _bridge->stop();
                                return;
                            }
                            schedulePush();
                        }),
              QStringLiteral("job notification start"));
}

void JobNotificationFeed::schedulePush()
{
    if (!_serviceOn || _pushTimer.isActive()) {
        return;
    }
    // The first push has no delay; later ones wait out the rest of the interval: 500 ms with the
    // last push 180 ms ago gives 320.
    const qint64 delay =
        _lastPush ? std::max<qint64>(0, _pushInterval.count() - (_clock.elapsed() - *_lastPush)) : 0;
    _pushTimer.start(int(delay));
}

} // namespace orvel
