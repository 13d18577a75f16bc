/*
 * Carries the job list to and from the preference store as one JSON array. A save request posts a
 * deferred save, which writes the list and tries a second time on failure; load reads stored
 * entries back and merges them into the same list. Once holdUntilLoaded has been called, writes
 * wait on its latch until load releases it, and a second latch lets flush wait for saves.
 * Coroutines here may resume after the object is destroyed, which is why load and deferredSave
 * test a QPointer after waiting.
 */
#include "services/jobs/job_history.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/invalid_input_error.h"
#include "core/preference_store.h"
#include "services/jobs/job_storage.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace orvel {

JobHistory::JobHistory(PreferenceStore* preferences, QList<std::shared_ptr<Job>>* jobs, Hooks hooks, QObject* parent)
    : QObject(parent), _preferences(preferences), _jobs(jobs), _hooks(std::move(hooks))
{
}

Latch& JobHistory::holdUntilLoaded()
{
    // Created on demand: if neither the owner nor load has asked for the latch, write finds none
    // and does not wait.
    if (!_hold) {
        _hold = std::make_unique<Latch>();
    }
    return *_hold;
}


void JobHistory::requestSave()
{
    if (_savePending) {
        return;
    }
    _savePending = true;
    // A latch not yet released is reused, so those waiting for an earlier save and for this one
    // share it.
    if (!_saveDone || _saveDone->isReleased()) {
        _saveDone = std::make_shared<Latch>();
    }
    QTimer::singleShot(0, this, [this] { unawaited(deferredSave(), QStringLiteral("job history save")); });
}

QCoro::Task<void> JobHistory::deferredSave()
{
    // Cleared before writing, so a change made during the write schedules a save of its own
    // instead of being taken as covered.
    _savePending = false;
    auto done = _saveDone;
    QPointer<JobHistory> self(this);
    bool saved = false;
    for (int attempt = 0; attempt < 2 && !saved; ++attempt) {
        try {
            co_await write();
            saved = true;
        } catch (const std::exception& e) {
            qDebug().noquote() << "job history not saved: " + QString::fromUtf8(e.what());
        }
        if (!self) {
            co_return;
        }
    }
    const bool flag = !saved;
    if (flag != _notSaved) {
        _notSaved = flag;
        emit notSavedChanged();
    }
    // If another save was requested meanwhile, the latch stays closed and is left for that save to
    // release.
    if (done && !_savePending) {
        done->release();
    }
}

QCoro::Task<void> JobHistory::flush()
{
    // Checked again after each wait, because a new save may have been requested before this
    // coroutine resumed.
    while (_savePending || (_saveDone && !_saveDone->isReleased())) {
        auto done = _saveDone;
        co_await done->wait();
    }
    if (_preferences) {
        co_await _preferences->flush();
    }
}

QCoro::Task<void> JobHistory::write()
{
    if (_hold && !_hold->isReleased()) {
        co_await _hold->wait();
    }
    QList<std::shared_ptr<Job>> retained;
    int finished = 0;
    // Active jobs do not count against the limit: 2 active and 60 finished jobs leave 52. The list
    // runs newest first, so the oldest finished jobs are the ones that fall out.
    for (const auto& job : *_jobs) {
        if (job->isActive()) {
            retained.append(job);
        } else if (finished < maxFinishedKept) {
            retained.append(job);
            ++finished;
        }
    }
    if (retained.size() < _jobs->size()) {
        *_jobs = retained;
    }
    PathMapping store;
    if (_storage && _storage->isInitialized()) {
        JobStorage* storage = _storage;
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
    const QString key = QString::fromLatin1(historyKey);
    const bool stored = co_await preferences->setString(key, text);
    // Thrown so that deferredSave sees the attempt as failed; a false result alone would pass for
    // a completed save.
    if (!stored) {
        throw FileSystemError(FileSystemErrorKind::general, file,
                              QString::fromLatin1("The preference file could not be written"));
    }
}

QCoro::Task<void> JobHistory::setAside(QString text)
{
    // The next save replaces the stored history; what could not be read is
    // kept beside it instead of being lost.
    if (_preferences) {
        co_await _preferences->setString(QString::fromLatin1(damagedHistoryKey), text);
    }
}

QCoro::Task<void> JobHistory::load()
{
    // Only the first call reads; a later one returns at once, even while the first is still under
    // way.
    if (_loadingStarted) {
        co_return;
    }
    _loadingStarted = true;
    const QPointer<JobHistory> self(this);
    std::exception_ptr error;
    try {
        co_await read();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (error && _preferences) {
        if (auto raw = _preferences->getString(QString::fromLatin1(historyKey))) {
            try {
                co_await setAside(*raw);
            } catch (...) {
                // best effort: the load's own error is rethrown below
            }
        }
    }
    if (!self) {
        co_return;
    }
    // Released after a failed load too, or saves waiting in write would never go on.
    holdUntilLoaded().release();
    if (error) {
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> JobHistory::read()
{
    if (!_preferences) {
        co_return;
    }
    const auto raw = _preferences->getString(QString::fromLatin1(historyKey));
    if (!raw) {
        co_return;
    }
    QSet<qint64> known;
    // Jobs submitted before the load are already listed and win over stored entries with the same
    // id.
    for (const auto& job : *_jobs) {
        known.insert(job->id);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(raw->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : QStringLiteral("not a list");
        qDebug().noquote() << "job history unreadable: " + why;
        co_await setAside(*raw);
        co_return;
    }
    PathMapping resolve;
    if (_storage && _storage->isInitialized()) {
        JobStorage* storage = _storage;
        resolve = [storage](const QString& p) { return storage->resolveStoredPath(p); };
    }
    QStringList toDelete;
    bool skipped = false;
    for (const QJsonValue& element : document.array()) {
        Job job;
        try {
            if (!element.isObject()) {
                throw InvalidInputError("job entry is not an object");
            }
            job = Job::fromJson(element.toObject(), resolve);
        } catch (const std::exception& e) {
            qDebug().noquote() << "job history entry skipped: " + QString::fromUtf8(e.what());
            // A bad entry costs only itself, but the flag has the whole original text set aside,
            // since the next save will no longer contain that entry.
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
            // An interrupted job has no recorded end, so its start stands in, or its creation if
            // it never started.
            job.finishedAt = job.startedAt ? *job.startedAt : job.createdAt;
        }
        // Collected before the job is moved into the list, and cleared so that the next save no
        // longer names these files.
        toDelete += job.partial;
        job.partial.clear();
        _jobs->append(std::make_shared<Job>(std::move(job)));
    }
    if (skipped) {
        const QPointer<JobHistory> self(this);
        co_await setAside(*raw);
        if (!self) {
            co_return;
        }
    }
    if (!toDelete.isEmpty() && _hooks.deletePartials) {
        _hooks.deletePartials(toDelete);
    }
    // Restores newest-first order across old and new jobs, which the trimming in write relies on;
    // equal times keep their order.
    std::stable_sort(_jobs->begin(), _jobs->end(),
                     [](const auto& a, const auto& b) { return a->createdAt > b->createdAt; });
    if (_hooks.loaded) {
        _hooks.loaded();
    }
}

} // namespace orvel
