#include "services/jobs/job_manager.h"

#include "core/async_tasks.h"
#include "core/app_exception.h"
#include "core/describe_error.h"
#include "core/preference_store.h"
#include "core/current_l10n.h"
#include "services/storage_service.h"
#include "types/pdf_errors.h"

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
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const JobCancelled&) {
        return true;
    } catch (const sheaf::PdfCancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

QString normalised(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}
} // namespace

struct JobManager::Entry {
    std::shared_ptr<Job> job;
    std::shared_ptr<JobScope> scope;
    ErasedWork work;
    std::shared_ptr<detail::JobResultBase> result;
    std::unique_ptr<QTimer> grace;
    std::unique_ptr<QTimer> watchdog;
    qint64 lastProgress = 0;
    bool timedOut = false;

    void abort() { result->fail(std::make_exception_ptr(JobCancelled())); }
};

JobManager::JobManager(PreferenceStore* preferences, QObject* parent)
    : QObject(parent),
      _preferences(preferences),
      _bridge(std::make_unique<JobBridge>()),
      _nextId(QDateTime::currentMSecsSinceEpoch())
{
    _clock.start();
    connect(_bridge.get(), &JobBridge::tapped, this, &JobManager::requestOpenTasks);
    _bridge->onServiceStopped = [this] {
        _needsRestart = true;
        return true;
    };
    _pushTimer.setSingleShot(true);
    connect(&_pushTimer, &QTimer::timeout, this, [this] {
        if (!_serviceOn || activeCount() == 0) {
            return;
        }
        _lastPush = now();
        const FeedSummary summary = feedSummary();
        _bridge->update(summary.percent, summary.text, summary.title);
    });
}

JobManager::~JobManager()
{
    for (const auto& entry : _byId) {
        entry->grace.reset();
        entry->watchdog.reset();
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
    std::weak_ptr<Entry> weak = entry;
    QPointer<JobManager> self(this);
    entry->scope = std::make_shared<JobScope>(std::make_shared<CancelToken>(), preflight().gate(),
                                              [self, weak](const QString&) {
                                                  auto e = weak.lock();
                                                  if (e && self) {
                                                      // A crash now still leaves the file listed for deletion.
                                                      e->job->partial = e->scope->outputs;
                                                      self->requestSave();
                                                  }
                                              });

    _jobs.prepend(job);
    _queue.append(entry);
    _byId.insert(job->id, entry);
    changeStep();
    pump();
}

void JobManager::pump()
{
    while (_running.size() < maxRunning && !_queue.isEmpty()) {
        auto entry = _queue.takeFirst();
        _running.append(entry);
        unawaited(runEntry(entry), QStringLiteral("job run"));
    }
}

int JobManager::othersRunning(const std::shared_ptr<Entry>& entry) const
{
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
    JobReport reportFn = [self, weakJob](JobProgress progress) {
        if (auto j = weakJob.lock(); j && self) {
            self->report(j, progress);
        }
    };

    std::exception_ptr error;
    try {
        co_await entry->work(reportFn, entry->scope->token, entry->scope);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    const auto& token = entry->scope->token;
    try {
        if (!error) {
            if (token->isCancelled()) {
                co_await discard(entry);
            } else if (co_await succeed(entry)) {
                if (_telemetry) {
                    _telemetry->finished(*job, othersRunning(entry));
                }
                entry->result->succeed();
            } else if (_telemetry) {
                _telemetry->cancelled(*job, othersRunning(entry));
            }
        } else if (entry->timedOut) {
            co_await discard(entry);
        } else if (token->isCancelled() || isCancellation(error)) {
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
            co_await deleteFiles(entry->scope->outputs);
            job->outputs.clear();
            job->partial.clear();
            finish(job, JobStatus::failed);
            if (_telemetry) {
                _telemetry->failed(*job, error, QString(), othersRunning(entry));
            }
            entry->result->fail(error);
        }
    } catch (...) {
        windDown(entry);
        throw;
    }
    windDown(entry);
}

void JobManager::windDown(const std::shared_ptr<Entry>& entry)
{
    entry->grace.reset();
    entry->watchdog.reset();
    if (_byId.value(entry->job->id) == entry) {
        _byId.remove(entry->job->id);
    }
    _running.removeOne(entry);
    pump();
    syncFeed();
}

void JobManager::report(const std::shared_ptr<Job>& job, JobProgress progress)
{
    if (!job->isActive()) {
        return;
    }
    if (auto entry = _byId.value(job->id)) {
        entry->lastProgress = now();
    }
    job->progress = progress;
    const bool complete = progress.done && progress.total && *progress.done >= *progress.total;
    const qint64 t = now();
    if (!_lastProgressNotice || t - *_lastProgressNotice >= _timing.progressInterval.count() || complete) {
        _lastProgressNotice = t;
        emit changed();
    }
    schedulePush();
}

QCoro::Task<bool> JobManager::succeed(std::shared_ptr<Entry> entry)
{
    const auto& token = entry->scope->token;
    QStringList existing;
    if (!token->isCancelled()) {
        for (const QString& path : entry->scope->outputs) {
            if (QFileInfo::exists(path)) {
                existing.append(path);
            }
        }
    }
    if (!token->isCancelled()) {
        auto job = entry->job;
        job->outputs = existing;
        job->partial.clear();
        job->summary = entry->scope->summary;
        job->progress = JobProgress{};
        finish(job, JobStatus::done);
        co_return true;
    }
    co_await discard(entry);
    co_return false;
}

QCoro::Task<void> JobManager::discard(std::shared_ptr<Entry> entry)
{
    co_await deleteFiles(entry->scope->outputs);
    entry->job->outputs.clear();
    entry->job->partial.clear();
    changeStep();
}

QCoro::Task<void> JobManager::deleteFiles(QStringList paths)
{
    for (const QString& path : paths) {
        try {
            StorageService::releaseReservation(path);
            // Only files inside Orvel's own folders are ever deleted; a stored
            // path that points elsewhere is ignored.
            if (!_storage) {
                continue;
            }
            if (auto inside = _storage->confined(path)) {
                if (QFileInfo(*inside).isFile() || QFileInfo(*inside).isSymLink()) {
                    QFile::remove(*inside);
                }
            }
        } catch (...) {
        }
    }
    co_return;
}

void JobManager::finish(const std::shared_ptr<Job>& job, JobStatus status)
{
    if (!job->isActive()) {
        return;
    }
    job->status = status;
    job->finishedAt = QDateTime::currentDateTime();
    if (status != JobStatus::done) {
        job->progress = JobProgress{};
    }
    const bool dropped =
        status == JobStatus::done && job->outputs.isEmpty() && job->elapsed() < std::chrono::microseconds(1000000);
    if (dropped) {
        _jobs.removeOne(job);
    }
    changeStep();
    if (!dropped && (status == JobStatus::done || status == JobStatus::failed)) {
        announce(job);
    }
    job->owner = nullptr;
}

namespace {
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
        const bool showing = owner && (isRouteShowing ? isRouteShowing(owner) : true);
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
        text = QString(job->outputs.first()).replace(u'\\', u'/').section(u'/', -1);
    } else if (job->subtitle) {
        text = *job->subtitle;
    } else {
        text = l10n.jobNotifDoneText();
    }
    unawaited(notifyInBackground(QPointer<JobManager>(this), *job, text, title), QStringLiteral("job notification"));
}

std::chrono::milliseconds JobManager::timeLimitFor(const Job& job) const
{
    if (job.toolId == ToolId::extractText || job.toolId == ToolId::searchablePdf) {
        return _timing.longWatchdog;
    }
    return _timing.watchdog;
}

void JobManager::armWatchdog(const std::shared_ptr<Entry>& entry)
{
    const qint64 limit = timeLimitFor(*entry->job).count();
    const qint64 delay = std::max<qint64>(0, entry->lastProgress + limit - now());
    entry->watchdog = std::make_unique<QTimer>();
    entry->watchdog->setSingleShot(true);
    std::weak_ptr<Entry> weak = entry;
    connect(entry->watchdog.get(), &QTimer::timeout, this, [this, weak] {
        if (auto e = weak.lock()) {
            watchdogFired(e);
        }
    });
    entry->watchdog->start(int(std::min<qint64>(delay, std::numeric_limits<int>::max())));
}

void JobManager::watchdogFired(const std::shared_ptr<Entry>& entry)
{
    const qint64 limit = timeLimitFor(*entry->job).count();
    if (now() - entry->lastProgress < limit) {
        // Re-arming replaces the timer that is calling us; let it finish first.
        QTimer::singleShot(0, this, [this, weak = std::weak_ptr<Entry>(entry)] {
            if (auto e = weak.lock(); e && e->watchdog) {
                armWatchdog(e);
            }
        });
        return;
    }
    auto job = entry->job;
    if (!_running.contains(entry) || !job->isActive()) {
        return;
    }
    entry->timedOut = true;
    entry->scope->token->cancel();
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
    _running.removeOne(entry);
    pump();
    syncFeed();
}

void JobManager::cancel(qint64 jobId)
{
    auto entry = _byId.value(jobId);
    if (!entry || !entry->job->isActive()) {
        return;
    }
    if (_queue.removeOne(entry)) {
        _byId.remove(jobId);
        finish(entry->job, JobStatus::cancelled);
        entry->abort();
        return;
    }
    finish(entry->job, JobStatus::cancelled);
    entry->scope->token->cancel();
    entry->abort();
    entry->grace = std::make_unique<QTimer>();
    entry->grace->setSingleShot(true);
    std::weak_ptr<Entry> weak = entry;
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
            syncFeed();
        }
    });
    entry->grace->start(int(_timing.grace.count()));
}

void JobManager::release(QObject* route)
{
    if (!route) {
        return;
    }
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
    for (const auto& job : _jobs) {
        if (job->isActive() && job->owner == owner) {
            return job;
        }
    }
    return nullptr;
}

QList<std::shared_ptr<const Job>> JobManager::jobs() const
{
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
    return int(std::count_if(_running.cbegin(), _running.cend(),
                             [](const auto& e) { return e->job->status == JobStatus::cancelled; }));
}

void JobManager::clearFinished()
{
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
        changedAny = rebuild(job->outputs) || changedAny;
    }
    for (const auto& entry : _byId) {
        changedAny = rebuild(entry->scope->outputs) || changedAny;
        changedAny = rebuild(entry->job->partial) || changedAny;
    }
    if (changedAny) {
        changeStep();
    }
}

QCoro::Task<bool> JobManager::consumeLaunchTap()
{
    co_return co_await _bridge->launchedFromNotification();
}

// ---- history ----

Latch& JobManager::holdHistoryUntilLoaded()
{
    if (!_hold) {
        _hold = std::make_unique<Latch>();
    }
    return *_hold;
}

void JobManager::changeStep()
{
    emit changed();
    requestSave();
    syncFeed();
}

void JobManager::requestSave()
{
    if (_savePending) {
        return;
    }
    _savePending = true;
    if (!_saveDone || _saveDone->isReleased()) {
        _saveDone = std::make_shared<Latch>();
    }
    QTimer::singleShot(0, this, [this] { unawaited(deferredSave(), QStringLiteral("job history save")); });
}

QCoro::Task<void> JobManager::deferredSave()
{
    _savePending = false;
    auto done = _saveDone;
    QPointer<JobManager> self(this);
    bool saved = false;
    for (int attempt = 0; attempt < 2 && !saved; ++attempt) {
        try {
            co_await writeHistory();
            saved = true;
        } catch (const std::exception& e) {
            qDebug().noquote() << "job history not saved: " + QString::fromUtf8(e.what());
        }
        if (!self) {
            co_return;
        }
    }
    const bool flag = !saved;
    if (flag != _historyNotSaved) {
        _historyNotSaved = flag;
        emit changed();
    }
    if (done && !_savePending) {
        done->release();
    }
}

QCoro::Task<void> JobManager::flushHistory()
{
    while (_savePending || (_saveDone && !_saveDone->isReleased())) {
        auto done = _saveDone;
        co_await done->wait();
    }
    if (_preferences) {
        co_await _preferences->flush();
    }
}

QCoro::Task<void> JobManager::writeHistory()
{
    if (_hold && !_hold->isReleased()) {
        co_await _hold->wait();
    }
    QList<std::shared_ptr<Job>> retained;
    int finished = 0;
    for (const auto& job : _jobs) {
        if (job->isActive()) {
            retained.append(job);
        } else if (finished < maxFinishedKept) {
            retained.append(job);
            ++finished;
        }
    }
    if (retained.size() < _jobs.size()) {
        _jobs = retained;
    }
    PathMapping store;
    if (_storage && _storage->isInitialized()) {
        StorageService* storage = _storage;
        store = [storage](const QString& p) { return storage->toStoredPath(p); };
    }
    QJsonArray array;
    for (const auto& job : retained) {
        array.append(job->toJson(store));
    }
    if (!_preferences) {
        co_return;
    }
    const QString text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Nothing of this manager is touched after the write: it may be gone.
    PreferenceStore* preferences = _preferences;
    const QString file = preferences->filePath();
    if (!co_await preferences->setString(QString::fromLatin1(historyKey), text)) {
        throw FileSystemError(FileSystemErrorKind::general, file,
                              QString::fromLatin1("The preference file could not be written"));
    }
}

QCoro::Task<void> JobManager::setHistoryAside(QString text)
{
    // The next save replaces the stored history; what could not be read is
    // kept beside it instead of being lost.
    if (_preferences) {
        co_await _preferences->setString(QString::fromLatin1(damagedHistoryKey), text);
    }
}

QCoro::Task<void> JobManager::load()
{
    if (_loadingStarted) {
        co_return;
    }
    _loadingStarted = true;
    std::exception_ptr error;
    try {
        co_await readHistory();
    } catch (...) {
        error = std::current_exception();
    }
    if (error && _preferences) {
        if (auto raw = _preferences->getString(QString::fromLatin1(historyKey))) {
            try {
                co_await setHistoryAside(*raw);
            } catch (...) {
            }
        }
    }
    holdHistoryUntilLoaded().release();
    if (error) {
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> JobManager::readHistory()
{
    if (!_preferences) {
        co_return;
    }
    const auto raw = _preferences->getString(QString::fromLatin1(historyKey));
    if (!raw) {
        co_return;
    }
    QSet<qint64> known;
    for (const auto& job : _jobs) {
        known.insert(job->id);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(raw->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : QStringLiteral("not a list");
        qDebug().noquote() << "job history unreadable: " + why;
        co_await setHistoryAside(*raw);
        co_return;
    }
    PathMapping resolve;
    if (_storage && _storage->isInitialized()) {
        StorageService* storage = _storage;
        resolve = [storage](const QString& p) { return storage->resolveStoredPath(p); };
    }
    QStringList toDelete;
    bool skipped = false;
    for (const QJsonValue& element : document.array()) {
        Job job;
        try {
            if (!element.isObject()) {
                throw std::invalid_argument("job entry is not an object");
            }
            job = Job::fromJson(element.toObject(), resolve);
        } catch (const std::exception& e) {
            qDebug().noquote() << "job history entry skipped: " + QString::fromUtf8(e.what());
            skipped = true;
            continue;
        }
        if (known.contains(job.id)) {
            continue;
        }
        if (job.isActive()) {
            job.status = JobStatus::interrupted;
        }
        if (!job.finishedAt) {
            job.finishedAt = job.startedAt ? *job.startedAt : job.createdAt;
        }
        toDelete += job.partial;
        job.partial.clear();
        if (job.notificationId >= _nextNotificationId) {
            _nextNotificationId = job.notificationId + 1;
        }
        _jobs.append(std::make_shared<Job>(std::move(job)));
    }
    if (skipped) {
        co_await setHistoryAside(*raw);
    }
    if (!toDelete.isEmpty()) {
        unawaited(deleteFiles(toDelete), QStringLiteral("delete partial outputs"));
    }
    std::stable_sort(_jobs.begin(), _jobs.end(),
                     [](const auto& a, const auto& b) { return a->createdAt > b->createdAt; });
    changeStep();
}

// ---- notification feed ----

JobManager::FeedSummary JobManager::feedSummary() const
{
    const auto catalogue = currentL10n();
    const AppLocalizations& l10n = *catalogue;
    QList<std::shared_ptr<Job>> active;
    for (const auto& job : _jobs) {
        if (job->isActive()) {
            active.append(job);
        }
    }
    FeedSummary summary;
    if (active.size() == 1) {
        const auto& job = active.first();
        summary.title = job->title;
        summary.text = jobProgressLabel(l10n, job->progress).value_or(l10n.jobNotifRunningText());
        summary.percent = job->progress.percent().value_or(-1);
        return summary;
    }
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

void JobManager::syncFeed()
{
    const bool active = !_running.isEmpty() || activeCount() > 0;
    if (active && !_serviceOn) {
        _serviceOn = true;
        _bridge->setActive(true);
        startService();
        return;
    }
    if (active && _serviceOn && _needsRestart && foreground()) {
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
QCoro::Task<void> startFeed(QPointer<JobManager> manager, QString text, QString title, std::function<void(bool)> done)
{
    const bool ok = co_await manager->bridge().start(text, title);
    if (manager) {
        done(ok);
    }
}
} // namespace

void JobManager::startService()
{
    _needsRestart = false;
    const FeedSummary summary = feedSummary();
    _startPending = true;
    unawaited(startFeed(QPointer<JobManager>(this), summary.text, summary.title,
                        [this](bool ok) {
                            _startPending = false;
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

void JobManager::schedulePush()
{
    if (!_serviceOn || _pushTimer.isActive()) {
        return;
    }
    const qint64 delay = _lastPush ? std::max<qint64>(0, _timing.pushInterval.count() - (now() - *_lastPush)) : 0;
    _pushTimer.start(int(delay));
}

QCoro::Task<void> GrowthPrompts::onToolSuccess(PreferenceStore* preferences)
{
    if (!preferences) {
        co_return;
    }
    const qint64 count = preferences->getInt(QString::fromLatin1(key)).value_or(0);
    co_await preferences->setInt(QString::fromLatin1(key), count + 1);
}

} // namespace orvel
