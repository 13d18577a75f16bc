/*
 * Runs submitted work in a limited number of slots and takes each job to a single end state. A
 * submission becomes an Entry in the queue; pump moves it to the running list and starts runEntry,
 * which awaits the work, settles its files and result, and then frees the slot for the next one.
 * Cancelling and the watchdog can end a job before its work has returned, so finish and the result
 * accept only the first outcome, and later steps merely clean up. State changes go through
 * changeStep, which tells listeners, requests a save and syncs the notification feed.
 */
#include "services/jobs/job_manager.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/preference_store.h"
#include "core/scope_exit.h"
#include "services/jobs/describe_error.h"
#include "services/jobs/job_history.h"
#include "services/jobs/job_notification_feed.h"
#include "services/jobs/job_storage.h"
#include "services/jobs/job_watchdog.h"
#include "sheaf/types/pdf_errors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {
// Gives paths one spelling so that they can be compared as hash keys: "out/./a.pdf" and
// "out//a.pdf" both become "out/a.pdf".
QString normalised(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}
} // namespace

// The run-time side of a job, kept apart from the Job that is listed and saved. The queue, the
// running list and the id map share it, and runEntry holds it too, so it outlives its removal from
// them while the work is still ending.
struct JobManager::Entry {
    std::shared_ptr<Job> job;
    std::shared_ptr<JobState> state;
    ErasedWork work;
    std::shared_ptr<detail::JobResultBase> result;
    std::unique_ptr<QTimer> grace;
    std::unique_ptr<JobWatchdog> watchdog;
    qint64 lastProgress = 0;
    bool timedOut = false;

    // Has no effect once the result is completed, so it may follow any other outcome.
    void abort() { result->fail(std::make_exception_ptr(JobCancelled())); }
};

// Ids start from the current time in milliseconds, which normally puts them above those of earlier
// runs; the history drops a stored job whose id is already listed, so the two must not meet.
JobManager::JobManager(PreferenceStore* preferences, QObject* parent)
    : QObject(parent),
      _preferences(preferences),
      _bridge(std::make_unique<JobBridge>()),
      _nextId(QDateTime::currentMSecsSinceEpoch())
{
    _clock.start();
    JobNotificationFeed::Sources sources;
    sources.jobs = [this] { return _jobs; };
    sources.running = [this] { return int(_running.size()); };
    sources.foreground = [this] { return foreground(); };
    _feed = std::make_unique<JobNotificationFeed>(_bridge.get(), std::move(sources));
    JobHistory::Hooks hooks;
    hooks.deletePartials = [this](QStringList paths) {
        unawaited(deleteFiles(std::move(paths)), QStringLiteral("delete partial outputs"));
    };
    hooks.loaded = [this] {
        // Moves the counter past every restored job: a stored notification id of 10007 makes the
        // next one at least 10008, so a new job does not take over an old job's notification.
        for (const auto& job : _jobs) {
            _nextNotificationId = std::max(_nextNotificationId, job->notificationId + 1);
        }
        changeStep();
    };
    _history = std::make_unique<JobHistory>(preferences, &_jobs, std::move(hooks));
    connect(_history.get(), &JobHistory::notSavedChanged, this, &JobManager::changed);
    connect(_bridge.get(), &JobBridge::tapped, this, &JobManager::requestOpenTasks);
    _bridge->onServiceStopped = [feed = _feed.get()] {
        feed->markForRestart();
        return true;
    };
}

JobManager::~JobManager()
{
    // Whoever awaits a job that is still queued or running hears it end as
    // cancelled; the work is told to stop, and its run ends without the
    // manager once it does.
    QList<std::shared_ptr<Entry>> left = _byId.values();
    // An entry can appear here twice, through the map and through a list. That is harmless, as
    // resetting, cancelling and failing a completed result can all be repeated.
    left += _queue;
    left += _running;
    for (const auto& entry : left) {
        entry->grace.reset();
        entry->watchdog.reset();
        entry->state->token->cancel();
        entry->abort();
    }
}

Preflight& JobManager::preflight()
{
    if (!_preflight) {
        JobBridge* bridge = _bridge.get();
        _preflight = std::make_unique<Preflight>([bridge]() { return bridge->freeBytes(); });
    }
    return *_preflight;
}

void JobManager::enqueue(QString title, ErasedWork work, std::shared_ptr<detail::JobResultBase> result,
                         SubmitOptions options)
{
    auto job = std::make_shared<Job>();
    job->id = _nextId++;
    job->notificationId = _nextNotificationId++;
    job->title = std::move(title);
    job->subtitle = std::move(options.subtitle);
    job->createdAt = QDateTime::currentDateTime();
    job->status = JobStatus::queued;
    job->owner = options.owner;
    job->toolId = std::move(options.toolId);
    job->inputCount = options.inputCount;
    job->inputBytes = options.inputBytes;

    auto entry = std::make_shared<Entry>();
    entry->job = job;
    entry->work = std::move(work);
    entry->result = std::move(result);
    entry->lastProgress = now();
    // The entry owns the state, and the state keeps this callback; a strong pointer here would
    // form a cycle and the entry would never be freed.
    std::weak_ptr<Entry> weak = entry;
    QPointer<JobManager> self(this);
    auto token = std::make_shared<CancelToken>();
    entry->state = std::make_shared<JobState>(token, preflight().gate(token), [self, weak](const QString&) {
        auto e = weak.lock();
        if (e && self) {
            // A crash now still leaves the file listed for deletion.
            e->job->partial = e->state->outputs;
            self->_history->requestSave();
        }
    });

    // Put at the front to keep the list newest first, while the queue is appended to and taken
    // from its head, so the oldest submission runs first.
    _jobs.prepend(job);
    _queue.append(entry);
    _byId.insert(job->id, entry);
    // Announced before pump, so listeners can see the job as queued even when it starts at once.
    changeStep();
    pump();
}

void JobManager::pump()
{
    while (_running.size() < maxRunning && !_queue.isEmpty()) {
        auto entry = _queue.takeFirst();
        // The slot is taken before runEntry is called, because the coroutine runs at once up to
        // its first wait. Work that ends without waiting comes back into pump through windDown,
        // and both loops must see the true count.
        _running.append(entry);
        unawaited(runEntry(entry), QStringLiteral("job run"));
    }
}

int JobManager::othersRunning(const std::shared_ptr<Entry>& entry) const
{
    // The entry may already have lost its slot to a time-out or an expired grace period, so it is
    // subtracted only while it is still listed: 3 running with it gives 2, and 3 without it gives
    // 3.
    return int(_running.size()) - (_running.contains(entry) ? 1 : 0);
}

QCoro::Task<void> JobManager::runEntry(std::shared_ptr<Entry> entry)
{
    auto job = entry->job;
    job->status = JobStatus::running;
    job->startedAt = QDateTime::currentDateTime();
    entry->lastProgress = now();
    armWatchdog(entry);
    changeStep();
    if (_telemetry) {
        _telemetry->started(*job, int(_running.size()));
    }

    QPointer<JobManager> self(this);
    std::weak_ptr<Job> weakJob = job;
    // The work may keep this function after the job or the manager is gone, so it holds neither of
    // them alive and then does nothing.
    JobReport reportFn = [self, weakJob](JobProgress progress) {
        if (auto j = weakJob.lock(); j && self) {
            self->report(j, progress);
        }
    };

    std::exception_ptr error;
    try {
        co_await entry->work(reportFn, entry->state->token, entry->state);
    } catch (...) {
        error = std::current_exception();
    }
    // The manager may have been destroyed while the work ran; its destructor has already failed
    // the result, so nothing is left to do here.
    if (!self) {
        co_return;
    }
    const auto& token = entry->state->token;
    // Set up only now that the manager is known to exist. It runs on every way out below, after
    // files and result are settled, so the slot is not handed on early.
    const auto windingDown = onScopeExit([this, &entry] { windDown(entry); });
    if (!error) {
        // Work may return normally despite a cancelled token. Whoever cancelled it has already
        // ended the job and its result, so only the files remain.
        if (token->isCancelled()) {
            co_await discard(entry);
        } else {
            const bool succeeded = co_await succeed(entry);
            if (succeeded) {
                if (_telemetry) {
                    _telemetry->finished(*job, othersRunning(entry));
                }
                // Comes after the job is finished, so a caller that resumes with the value finds
                // the job already marked done.
                entry->result->succeed();
            } else if (_telemetry) {
                _telemetry->cancelled(*job, othersRunning(entry));
            }
        }
    } else if (entry->timedOut) {
        // Tested before cancellation, because a time-out cancels the token as well. The watchdog
        // has already reported the failure and failed the result.
        co_await discard(entry);
    } else if (token->isCancelled() || isCancellation(error)) {
        // The work can also end with a cancellation error of its own, without cancel having been
        // called. The token and the status are then brought in line here.
        token->cancel();
        if (job->status != JobStatus::cancelled) {
            finish(job, JobStatus::cancelled);
        }
        if (_telemetry) {
            _telemetry->cancelled(*job, othersRunning(entry));
        }
        co_await discard(entry);
        entry->abort();
    } else {
        job->error = describeError(error);
        // Files go and the lists are cleared before finish, so the save it requests no longer
        // names deleted outputs.
        co_await deleteFiles(entry->state->outputs);
        job->outputs.clear();
        job->partial.clear();
        finish(job, JobStatus::failed);
        if (_telemetry) {
            _telemetry->failed(*job, error, QString(), othersRunning(entry));
        }
        entry->result->fail(error);
    }
}

void JobManager::windDown(const std::shared_ptr<Entry>& entry)
{
    entry->grace.reset();
    entry->watchdog.reset();
    // The map entry is removed only if it is still this one. After a time-out or an expired grace
    // period it is already gone, and these removals find nothing.
    if (_byId.value(entry->job->id) == entry) {
        _byId.remove(entry->job->id);
    }
    _running.removeOne(entry);
    pump();
    _feed->sync();
}

void JobManager::report(const std::shared_ptr<Job>& job, JobProgress progress)
{
    // Work that has not yet noticed its cancellation can still report; such progress must not
    // touch a finished job.
    if (!job->isActive()) {
        return;
    }
    if (auto entry = _byId.value(job->id)) {
        // Noted for every report, including those too frequent to be announced below, or the
        // watchdog would count a busy job as silent.
        entry->lastProgress = now();
    }
    job->progress = progress;
    const bool complete = progress.done && progress.total && *progress.done >= *progress.total;
    const qint64 t = now();
    // Limits change signals across all jobs together. At the default 80 ms, reports at 0, 50 and
    // 90 ms signal at 0 and 90; one at 100 ms that completes its total signals as well, so the
    // final state is not held back.
    if (!_lastProgressNotice || t - *_lastProgressNotice >= _timing.progressInterval.count() || complete) {
        _lastProgressNotice = t;
        emit changed();
    }
    _feed->schedulePush();
}

QCoro::Task<bool> JobManager::succeed(std::shared_ptr<Entry> entry)
{
    const auto& token = entry->state->token;
    QStringList existing;
    if (!token->isCancelled()) {
        for (const QString& path : entry->state->outputs) {
            // The work may have recorded an output that it never wrote or has since removed; the
            // finished job lists only files that exist.
            if (QFileInfo::exists(path)) {
                existing.append(path);
            }
        }
    }
    if (!token->isCancelled()) {
        auto job = entry->job;
        job->outputs = existing;
        job->partial.clear();
        job->summary = entry->state->summary;
        job->summaryPhrase = entry->state->summaryPhrase;
        job->progress = JobProgress{};
        finish(job, JobStatus::done);
        co_return true;
    }
    co_await discard(entry);
    co_return false;
}

QCoro::Task<void> JobManager::discard(std::shared_ptr<Entry> entry)
{
    co_await deleteFiles(entry->state->outputs);
    entry->job->outputs.clear();
    entry->job->partial.clear();
    changeStep();
}

// Takes the list by value, so a change to the entry's outputs cannot disturb the loop. Without
// storage nothing is deleted, as there is nothing to check a path against.
QCoro::Task<void> JobManager::deleteFiles(QStringList paths)
{
    for (const QString& path : paths) {
        try {
            // Only files inside Orvel's own folders are ever deleted; a stored
            // path that points elsewhere is ignored.
            if (!_storage) {
                continue;
            }
            _storage->releaseReservation(path);
            if (auto inside = _storage->confined(path)) {
                // The link test also catches links whose target is missing or is a folder, which
                // isFile reports as false. Real folders are left alone.
                if (QFileInfo(*inside).isFile() || QFileInfo(*inside).isSymLink()) {
                    (void)QFile::remove(*inside); // best effort, as below
                }
            }
        } catch (...) {
            // best effort: a file that cannot be removed stays behind, the job ends as it did
        }
    }
    co_return;
}

void JobManager::finish(const std::shared_ptr<Job>& job, JobStatus status)
{
    // The first end state wins: once cancel or the watchdog has finished a job, a later call
    // changes nothing.
    if (!job->isActive()) {
        return;
    }
    job->status = status;
    job->finishedAt = QDateTime::currentDateTime();
    if (status != JobStatus::done) {
        job->progress = JobProgress{};
    }
    // At the default limit, a job that is done after 400 ms without outputs leaves the list, while
    // one with a single output stays however quick it was. It is removed before changeStep, so
    // neither listeners nor the save see it as finished.
    const bool dropped = status == JobStatus::done && job->outputs.isEmpty() && job->elapsed() < _timing.quickJob;
    if (dropped) {
        _jobs.removeOne(job);
    }
    changeStep();
    if (!dropped && (status == JobStatus::done || status == JobStatus::failed)) {
        announce(job);
    }
    // Cleared last, because announce still needs the owner to tell whether its route is showing.
    job->owner = nullptr;
}

namespace {
// Takes copies, because the manager may go and the job may change while the notification is being
// posted. If it was not shown, the in-app signal takes its place, provided the manager still
// exists.
QCoro::Task<void> notifyInBackground(QPointer<JobManager> manager, Job job, QString text, QString title)
{
    const bool shown = co_await manager->bridge().notifyDone(job.notificationId, job.status == JobStatus::done, text, title);
    if (!shown && manager) {
        emit manager->finishedAway(job);
    }
}
} // namespace

void JobManager::announce(const std::shared_ptr<Job>& job)
{
    if (foreground()) {
        QObject* owner = job->owner.data();
        // Showing means the owner is the navigator's top route; without a
        // navigator no route shows.
        const bool showing = owner && isRouteShowing && isRouteShowing(owner);
        if (!showing) {
            emit finishedAway(*job);
        }
        return;
    }
    const auto catalogue = currentL10n();
    const AppLocalizations& l10n = *catalogue;
    const bool done = job->status == JobStatus::done;
    const QString title = done ? l10n.jobNotifFinished(job->title) : l10n.jobNotifFailed(job->title);
    QString text;
    if (!done) {
        text = l10n.jobNotifFailedText();
    } else if (!job->outputs.isEmpty()) {
        // Shows only the file name, whichever separator the path uses: "out\scans/a.pdf" gives
        // "a.pdf".
        text = QString(job->outputs.first()).replace(u'\\', u'/').section(u'/', -1);
    } else if (job->subtitle) {
        text = *job->subtitle;
    } else {
        text = l10n.jobNotifDoneText();
    }
    unawaited(notifyInBackground(QPointer<JobManager>(this), *job, text, title), QStringLiteral("job notification"));
}

void JobManager::armWatchdog(const std::shared_ptr<Entry>& entry)
{
    const JobWatchdog::Limits limits{_timing.watchdog, _timing.longWatchdog};
    // The entry owns the watchdog, so these callbacks hold it weakly; otherwise neither would ever
    // be freed.
    std::weak_ptr<Entry> weak = entry;
    QPointer<JobManager> self(this);
    entry->watchdog = std::make_unique<JobWatchdog>(
        JobWatchdog::limitFor(*entry->job, limits), [self] { return self ? self->now() : 0; },
        [weak] {
            auto e = weak.lock();
            return e ? e->lastProgress : 0;
        },
        [self, weak] {
            // Later than the timer's own call: the handling drops the watchdog.
            QTimer::singleShot(0, self, [self, weak] {
                // The job may have ended between the alarm and this call. Its watchdog has then
                // been reset, and the alarm is dropped.
                if (auto e = weak.lock(); e && self && e->watchdog) {
                    self->watchdogFired(e);
                }
            });
        });
}

void JobManager::watchdogFired(const std::shared_ptr<Entry>& entry)
{
    auto job = entry->job;
    if (!_running.contains(entry) || !job->isActive()) {
        return;
    }
    // Set before the token is cancelled, so that runEntry takes the time-out branch however the
    // work reacts.
    entry->timedOut = true;
    entry->state->token->cancel();
    const QString text = currentL10n()->jobTimedOut();
    job->error = text;
    finish(job, JobStatus::failed);
    if (_telemetry) {
        _telemetry->failed(*job, std::make_exception_ptr(JobTimedOut()), QString(), othersRunning(entry));
    }
    entry->result->fail(std::make_exception_ptr(AppException(text)));
    if (_byId.value(job->id) == entry) {
        _byId.remove(job->id);
    }
    // The slot is freed at once, since silent work may never return. If it does, runEntry still
    // deletes its outputs.
    _running.removeOne(entry);
    pump();
    _feed->sync();
}

void JobManager::cancel(qint64 jobId)
{
    auto entry = _byId.value(jobId);
    if (!entry || !entry->job->isActive()) {
        return;
    }
    // A job still in the queue has no work to stop and no files to delete, so it ends here without
    // a grace period.
    if (_queue.removeOne(entry)) {
        _byId.remove(jobId);
        finish(entry->job, JobStatus::cancelled);
        entry->abort();
        return;
    }
    // Finished before the token is cancelled, so that work reacting to the token already finds the
    // job ended and runEntry does not finish it again.
    finish(entry->job, JobStatus::cancelled);
    entry->state->token->cancel();
    entry->abort();
    entry->grace = std::make_unique<QTimer>();
    entry->grace->setSingleShot(true);
    std::weak_ptr<Entry> weak = entry;
    // The cancelled work keeps its slot until it returns or this timer fires. With three slots
    // taken and a job queued, cancelling one starts the queued job when that work ends, or after
    // 120 seconds by default.
    connect(entry->grace.get(), &QTimer::timeout, this, [this, weak] {
        auto e = weak.lock();
        if (!e) {
            return;
        }
        if (_byId.value(e->job->id) == e) {
            _byId.remove(e->job->id);
        }
        if (_running.removeOne(e)) {
            pump();
            _feed->sync();
        }
    });
    entry->grace->start(int(_timing.grace.count()));
}

void JobManager::release(QObject* route)
{
    if (!route) {
        return;
    }
    // Jobs keep running without their route; they just no longer count as belonging to it in
    // activeFor and announce.
    for (const auto& job : _jobs) {
        if (job->owner == route) {
            job->owner = nullptr;
        }
    }
}

std::shared_ptr<const Job> JobManager::activeFor(QObject* owner) const
{
    if (!owner) {
        return nullptr;
    }
    // The list is newest first, so an owner with several active jobs gets the latest one.
    for (const auto& job : _jobs) {
        if (job->isActive() && job->owner == owner) {
            return job;
        }
    }
    return nullptr;
}

QList<std::shared_ptr<const Job>> JobManager::jobs() const
{
    // The list is a copy but the jobs are shared, so a caller sees later status and progress
    // changes through these pointers.
    QList<std::shared_ptr<const Job>> copy;
    copy.reserve(_jobs.size());
    for (const auto& job : _jobs) {
        copy.append(job);
    }
    return copy;
}

std::shared_ptr<const Job> JobManager::job(qint64 jobId) const
{
    for (const auto& job : _jobs) {
        if (job->id == jobId) {
            return job;
        }
    }
    return nullptr;
}

int JobManager::activeCount() const
{
    return int(std::count_if(_jobs.cbegin(), _jobs.cend(), [](const auto& j) { return j->isActive(); }));
}

int JobManager::windingDownCount() const
{
    // Counts cancelled jobs whose work still holds a slot, which the job list alone cannot tell.
    return int(std::count_if(_running.cbegin(), _running.cend(),
                             [](const auto& e) { return e->job->status == JobStatus::cancelled; }));
}

void JobManager::clearFinished()
{
    // Only the list shrinks. The running entries are untouched, so work that is still winding down
    // keeps its slot.
    _jobs.removeIf([](const auto& j) { return !j->isActive(); });
    changeStep();
}

void JobManager::relocateOutputs(QMap<QString, QString> moves)
{
    if (moves.isEmpty()) {
        return;
    }
    QHash<QString, QString> byOld;
    for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
        byOld.insert(normalised(it.key()), it.value());
    }
    auto rebuild = [&](QStringList& paths) {
        bool any = false;
        for (QString& p : paths) {
            // Each path is looked up once, so moves are not chained: with a to b and b to c, a
            // path a becomes b, not c.
            auto it = byOld.constFind(normalised(p));
            if (it != byOld.cend()) {
                p = *it;
                any = true;
            }
        }
        return any;
    };
    bool changedAny = false;
    for (const auto& job : _jobs) {
        // The call stands first in the expression because a flag that is already true would
        // otherwise skip the remaining lists.
        changedAny = rebuild(job->outputs) || changedAny;
    }
    for (const auto& entry : _byId) {
        // The entry's own outputs must follow the move too, as they are what a later failure or
        // cancellation deletes.
        changedAny = rebuild(entry->state->outputs) || changedAny;
        changedAny = rebuild(entry->job->partial) || changedAny;
    }
    if (changedAny) {
        changeStep();
    }
}

QCoro::Task<bool> JobManager::consumeLaunchTap()
{
    auto result = co_await _bridge->launchedFromNotification();
    co_return result;
}

// The common end of every change to the list or a status. Progress reports bypass it, so they do
// not cause a save each time.
void JobManager::changeStep()
{
    emit changed();
    _history->requestSave();
    _feed->sync();
}

QCoro::Task<void> GrowthPrompts::onToolSuccess(PreferenceStore* preferences)
{
    if (!preferences) {
        co_return;
    }
    // A missing count reads as 0, so the first success stores 1.
    const qint64 count = preferences->getInt(QString::fromLatin1(key)).value_or(0);
    co_await preferences->setInt(QString::fromLatin1(key), count + 1);
}

} // namespace orvel
