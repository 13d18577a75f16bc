#pragma once
// JobManager: the one queue through which every tool runs its work. At most
// three jobs run at once, first in, first out; each is handed its JobContext
// (see job_context.h), reports progress, is watched for silence, and ends
// done, failed or cancelled. Outputs recorded by the work are kept on success
// and deleted otherwise. The manager owns the queue, the run slots and the
// job lifecycle; the saved history (JobHistory), the ongoing notification
// (JobNotificationFeed), the watchdog (JobWatchdog) and the telemetry
// (JobTelemetry) are pieces of their own. Main thread only; listeners hear
// changed().
#include "core/latch.h"
#include "core/operation_error.h"
#include "services/jobs/job.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_history.h"
#include "services/jobs/job_notification_feed.h"
#include "services/jobs/job_telemetry.h"
#include "services/jobs/preflight.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

class PreferenceStore;
class JobStorage;

using JobReport = std::function<void(JobProgress)>;

struct SubmitOptions {
    qint64 inputBytes = 0;
    qint64 inputCount = 0;
    QObject* owner = nullptr;
    std::optional<QString> subtitle;
    std::optional<ToolId> toolId;
};

// The watchdog's failure, as telemetry sees it.
class JobTimedOut : public OperationError {
public:
    JobTimedOut() : OperationError(QStringLiteral("job made no progress")) {}

    void raise() const override { throw *this; }
    JobTimedOut* clone() const override { return new JobTimedOut(*this); }
};

namespace detail {

// The caller's result of one job: completed once, by whichever of success,
// cancellation, time-out or failure comes first.
struct JobResultBase {
    virtual ~JobResultBase() = default;
    bool completed = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    virtual void succeed() = 0;
    void fail(std::exception_ptr e)
    {
        if (completed) {
            return;
        }
        error = std::move(e);
        complete();
    }
    void complete()
    {
        completed = true;
        for (auto handle : std::exchange(waiters, {})) {
            resumeLater(handle);
        }
    }
};

template <typename T>
struct JobResult : JobResultBase {
    std::optional<T> pending;
    std::optional<T> value;
    void succeed() override
    {
        if (!completed) {
            value = std::move(pending);
            complete();
        }
    }
};

template <>
struct JobResult<void> : JobResultBase {
    void succeed() override
    {
        if (!completed) {
            complete();
        }
    }
};

// Built by a constructor, never by aggregate initialisation: g++ 12 destroys
// an aggregate temporary inside co_await twice.
template <typename T>
struct JobResultAwaiter {
    explicit JobResultAwaiter(std::shared_ptr<JobResult<T>> r) : result(std::move(r)) {}
    std::shared_ptr<JobResult<T>> result;
    bool await_ready() const noexcept { return result->completed; }
    void await_suspend(std::coroutine_handle<> handle) { result->waiters.push_back(handle); }
    T await_resume()
    {
        if (result->error) {
            std::rethrow_exception(result->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*result->value);
        }
    }
};

template <typename T>
QCoro::Task<T> awaitJobResult(std::shared_ptr<JobResult<T>> result)
{
    if constexpr (std::is_void_v<T>) {
        co_await JobResultAwaiter<T>(result);
    } else {
        auto value = co_await JobResultAwaiter<T>(result);
        co_return value;
    }
}

template <typename T, typename Work>
QCoro::Task<void> runTyped(std::shared_ptr<Work> work, JobReport report, std::shared_ptr<CancelToken> token,
                           std::shared_ptr<JobResult<T>> result, std::shared_ptr<JobState> state)
{
    JobTask<T> task = [&]() -> JobTask<T> {
        if constexpr (std::is_invocable_v<Work&, JobContext>) {
            return (*work)(JobContext(state, report));
        } else {
            return (*work)(report, token);
        }
    }();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        auto value = co_await std::move(task);
        result->pending.emplace(std::move(value));
    }
}

} // namespace detail

class JobManager : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRunning = 3;
    static constexpr int maxFinishedKept = JobHistory::maxFinishedKept;
    static constexpr const char* historyKey = JobHistory::historyKey;
    static constexpr const char* damagedHistoryKey = JobHistory::damagedHistoryKey;

    struct Timing {
        std::chrono::milliseconds watchdog{std::chrono::seconds(900)};
        std::chrono::milliseconds longWatchdog{std::chrono::seconds(2700)};
        std::chrono::milliseconds grace{std::chrono::seconds(120)};
        std::chrono::milliseconds progressInterval{80};
        std::chrono::milliseconds pushInterval{500};
        // An output-less job that succeeds sooner than this leaves no trace.
        std::chrono::milliseconds quickJob{std::chrono::seconds(1)};
    };

    explicit JobManager(PreferenceStore* preferences, QObject* parent = nullptr);
    ~JobManager() override;

    void setTelemetry(JobTelemetry* telemetry) { _telemetry = telemetry; }
    void setStorage(JobStorage* storage)
    {
        _storage = storage;
        _history->setStorage(storage);
    }
    void setTiming(Timing timing)
    {
        _timing = timing;
        _feed->setPushInterval(timing.pushInterval);
    }

    // Runs task(report, token), or task(context) with the job's JobContext,
    // as a job and gives its result: the task's
    // value, JobCancelled when cancelled, the watchdog's AppException when it
    // stopped reporting progress, or the task's own error. The task runs up to
    // its first wait before submit returns when a slot is free.
    template <typename T, typename Work>
    QCoro::Task<T> submit(QString title, Work task, SubmitOptions options = SubmitOptions{})
    {
        if constexpr (std::is_invocable_v<Work&, JobContext>) {
            static_assert(std::is_same_v<std::invoke_result_t<Work&, JobContext>, JobTask<T>>,
                          "a job's task returns JobTask<T>");
        } else {
            static_assert(
                std::is_same_v<std::invoke_result_t<Work&, JobReport, std::shared_ptr<CancelToken>>, JobTask<T>>,
                "a job's task returns JobTask<T>");
        }
        auto result = std::make_shared<detail::JobResult<T>>();
        auto work = std::make_shared<Work>(std::move(task));
        ErasedWork erased = [work, result](JobReport report, std::shared_ptr<CancelToken> token,
                                           std::shared_ptr<JobState> state) {
            return detail::runTyped<T, Work>(work, std::move(report), std::move(token), result, std::move(state));
        };
        enqueue(std::move(title), std::move(erased), result, std::move(options));
        return detail::awaitJobResult<T>(result);
    }

    void cancel(qint64 jobId);
    void release(QObject* route);
    std::shared_ptr<const Job> activeFor(QObject* owner) const;
    QList<std::shared_ptr<const Job>> jobs() const;
    std::shared_ptr<const Job> job(qint64 jobId) const;
    int activeCount() const;
    int windingDownCount() const;
    int runningCount() const { return int(_running.size()); }
    void clearFinished();
    void relocateOutputs(QMap<QString, QString> moves);
    void requestOpenTasks() { emit openTasksRequests(); }
    QCoro::Task<bool> consumeLaunchTap();

    Latch& holdHistoryUntilLoaded() { return _history->holdUntilLoaded(); }
    QCoro::Task<void> load() { return _history->load(); }
    bool historyNotSaved() const { return _history->notSaved(); }
    // Resolves once the pending history save (if any) has been written.
    QCoro::Task<void> flushHistory() { return _history->flush(); }

    Preflight& preflight();
    JobBridge& bridge() { return *_bridge; }

    // The summary the ongoing notification shows for the active jobs.
    using FeedSummary = JobFeedSummary;
    FeedSummary feedSummary() const { return _feed->summary(); }

    // How the shell tells the manager about the application's state: whether
    // it is in the foreground (true until reported otherwise) and whether a
    // route is the showing top route (default: none is).
    std::function<bool()> isForeground;
    std::function<bool(QObject*)> isRouteShowing;

signals:
    void changed();
    void openTasksRequests();
    void finishedAway(const orvel::Job& job);

private:
    using ErasedWork =
        std::function<QCoro::Task<void>(JobReport, std::shared_ptr<CancelToken>, std::shared_ptr<JobState>)>;
    struct Entry;

    void enqueue(QString title, ErasedWork work, std::shared_ptr<detail::JobResultBase> result, SubmitOptions options);
    void pump();
    QCoro::Task<void> runEntry(std::shared_ptr<Entry> entry);
    void windDown(const std::shared_ptr<Entry>& entry);
    void report(const std::shared_ptr<Job>& job, JobProgress progress);
    QCoro::Task<bool> succeed(std::shared_ptr<Entry> entry);
    QCoro::Task<void> discard(std::shared_ptr<Entry> entry);
    QCoro::Task<void> deleteFiles(QStringList paths);
    void finish(const std::shared_ptr<Job>& job, JobStatus status);
    void announce(const std::shared_ptr<Job>& job);
    void armWatchdog(const std::shared_ptr<Entry>& entry);
    void watchdogFired(const std::shared_ptr<Entry>& entry);
    qint64 now() const { return _clock.elapsed(); }
    int othersRunning(const std::shared_ptr<Entry>& entry) const;

    void changeStep();
    bool foreground() const { return !isForeground || isForeground(); }

    PreferenceStore* _preferences;
    JobStorage* _storage = nullptr;
    JobTelemetry* _telemetry = nullptr;
    std::unique_ptr<JobBridge> _bridge;
    std::unique_ptr<Preflight> _preflight;
    Timing _timing;
    QElapsedTimer _clock;

    QList<std::shared_ptr<Job>> _jobs;
    QList<std::shared_ptr<Entry>> _queue;
    QList<std::shared_ptr<Entry>> _running;
    QHash<qint64, std::shared_ptr<Entry>> _byId;
    qint64 _nextId;
    qint64 _nextNotificationId = 10000;
    std::optional<qint64> _lastProgressNotice;

    std::unique_ptr<JobNotificationFeed> _feed;
    std::unique_ptr<JobHistory> _history;
};

// The count of results shown in the done sheet.
struct GrowthPrompts {
    static constexpr const char* key = "growth_tool_runs_v1";
    static QCoro::Task<void> onToolSuccess(PreferenceStore* preferences);
};

} // namespace orvel
