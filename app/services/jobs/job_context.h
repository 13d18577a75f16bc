#pragma once
// The ambient context of a running job: its cancel token, preflight gate,
// recorded outputs and summary, reachable from work code anywhere without a
// job parameter; plus cancellation, the progress record and its labels.
//
// How the current job survives co_await
// -------------------------------------
// A job's work is a chain of QCoro coroutine frames. QCoro tasks are eager,
// and when an awaited task finishes, its final suspend resumes the awaiting
// frame by a plain call; so everything above the innermost suspended frame
// runs *inside* the resumption of that innermost await. The only places where
// a chain is entered from outside are (1) the synchronous start of the body
// and (2) an innermost await that waits on the event loop (a future, a timer,
// a signal) and is resumed by it.
//
// The current scope is therefore a main-thread "current" pointer that is set
// for exactly the code that runs on behalf of a job:
//  (1) JobScope::run sets it while the body runs up to its first suspension
//      and restores the previous value when the body suspends or returns;
//  (2) inJobScope(awaitable) captures the current scope when the await
//      suspends and hands the awaitable a tiny trampoline coroutine in place
//      of the awaiting frame. When the event loop resumes the trampoline, it
//      sets the captured scope, resumes the real frame (and with it every
//      outer frame that continues synchronously), and restores the previous
//      value when that run suspends again or finishes.
// Code that the event loop runs for anything else (an unrelated view, a timer
// of another job) sees the value that was current before, normally none.
// Nested scopes nest: the innermost one is current. Awaiting another
// QCoro::Task needs no wrapping; only the innermost waits do, so every await
// on a future, timer or signal inside job work goes through inJobScope.
// Worker threads never see a scope: jobs live on the main thread.
#include <QCoroTask>
#include <QString>
#include <QStringList>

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

// Ends a cancelled job, or one whose preflight question was declined. A quiet
// cancellation, never shown as an error.
class JobCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "JobCancelled"; }
};

// Cooperative cancellation. Main thread only. Shared by the job manager and
// the work (hold it by shared_ptr).
class CancelToken {
public:
    bool isCancelled() const { return _cancelled; }
    // Runs callback at once when already cancelled, otherwise at cancellation.
    void onCancel(std::function<void()> callback);
    // Sets the flag once and runs the callbacks in registration order; an
    // exception thrown by one is dropped and the next one runs.
    void cancel();

private:
    bool _cancelled = false;
    std::vector<std::function<void()>> _callbacks;
};

enum class JobStep { page, file, pass, image };
QString toString(JobStep step); // "JobStep.page"
std::optional<JobStep> jobStepFromString(const QString& name);

// A job's progress; every field optional. fraction is carried in the text
// form only and ignored by equality.
struct JobProgress {
    std::optional<qint64> done;
    std::optional<qint64> total;
    std::optional<double> fraction;
    std::optional<JobStep> step;

    std::optional<double> value() const;
    std::optional<int> percent() const;
    std::optional<qint64> current() const;
    bool isEmpty() const { return !done && !total && !fraction && !step; }
    QString toString() const;

    friend bool operator==(const JobProgress& a, const JobProgress& b)
    {
        return a.done == b.done && a.total == b.total && a.step == b.step;
    }
};
size_t qHash(const JobProgress& progress, size_t seed = 0);

using CountQuery = std::function<QCoro::Task<std::optional<qint64>>(QString file)>;
// A job's preflight gate: looks at files (with optional page-count and
// pixel-count queries) and fails with JobCancelled when the user declines.
using PreflightGate = std::function<QCoro::Task<void>(QStringList files, CountQuery pageCount, CountQuery pixelCount)>;

// What a running job's work sees. Built by the job manager per job, or by any
// code that runs work under a token of its own.
class JobScope {
public:
    explicit JobScope(std::shared_ptr<CancelToken> token, PreflightGate gate = {},
                      std::function<void(const QString&)> onOutput = {});

    std::shared_ptr<CancelToken> token;
    PreflightGate gate;
    QStringList outputs;
    std::optional<QString> summary;
    std::function<void(const QString&)> onOutput;

    void addOutput(const QString& path);

    // The scope of the code running now, or none.
    static std::shared_ptr<JobScope> current();

    // Runs body with scope current and gives its result back unchanged; a
    // body returning a QCoro::Task runs up to its first suspension inside the
    // scope and carries it on through inJobScope awaits.
    template <typename Body>
    static auto run(std::shared_ptr<JobScope> scope, Body&& body) -> std::invoke_result_t<Body&>
    {
        Enter enter(std::move(scope));
        return body();
    }

    // Makes scope current for the guard's lifetime, then restores the
    // previous one. Used by run and by the resumption trampoline.
    class Enter {
    public:
        explicit Enter(std::shared_ptr<JobScope> scope);
        ~Enter();
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;

    private:
        std::shared_ptr<JobScope> _previous;
    };
};

std::shared_ptr<CancelToken> currentCancelToken();
// Throws JobCancelled when the current job's token is cancelled; does nothing
// outside a job.
void checkJobCancelled();
// Records an output file of the current job; does nothing outside a job.
void recordJobOutput(const QString& path);
// Sets the current job's summary and gives text back; none outside a job.
std::optional<QString> setJobSummary(const QString& text);
// Runs the current job's preflight gate on files; completes at once without one.
QCoro::Task<void> checkJobInputs(QStringList files, CountQuery pageCount = {});

namespace detail {

// A coroutine that is started by whoever resumes it, runs one resumption of
// the awaiting frame inside a scope and then frees itself.
struct ResumeTrampoline {
    struct promise_type {
        ResumeTrampoline get_return_object()
        {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

ResumeTrampoline resumeInScope(std::coroutine_handle<> awaiting, std::shared_ptr<JobScope> scope);

template <typename Awaitable>
using AwaitResult = typename QCoro::detail::awaitable_return_type<
    std::remove_cvref_t<decltype(std::declval<QCoro::detail::TaskPromiseBase&>().await_transform(
        std::declval<Awaitable&>()))>>::type;

template <typename Awaitable>
auto awaitAsTask(Awaitable awaitable) -> QCoro::Task<AwaitResult<Awaitable>>
{
    co_return co_await awaitable;
}

template <typename T>
struct ScopedTaskAwaiter {
    QCoro::Task<T> task;
    decltype(std::declval<QCoro::Task<T>&>().operator co_await()) inner;
    std::shared_ptr<JobScope> scope;

    explicit ScopedTaskAwaiter(QCoro::Task<T> t)
        : task(std::move(t)), inner(task.operator co_await()), scope(JobScope::current())
    {
    }
    bool await_ready() noexcept { return inner.await_ready(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        if (!scope) {
            inner.await_suspend(awaiting);
            return;
        }
        inner.await_suspend(resumeInScope(awaiting, scope).handle);
    }
    decltype(auto) await_resume() { return inner.await_resume(); }
};

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {};

} // namespace detail

// Awaits awaitable (a QCoro::Task, a QFuture, or anything QCoro can await)
// and resumes the awaiting code inside the job scope that was current when it
// began to wait. See the header comment.
template <typename Awaitable>
auto inJobScope(Awaitable awaitable)
{
    if constexpr (detail::IsTask<std::remove_cvref_t<Awaitable>>::value) {
        using T = decltype(std::declval<Awaitable&>().operator co_await().await_resume());
        return detail::ScopedTaskAwaiter<std::remove_cvref_t<T>>(std::move(awaitable));
    } else {
        auto task = detail::awaitAsTask(std::move(awaitable));
        using Task = decltype(task);
        using T = decltype(std::declval<Task&>().operator co_await().await_resume());
        return detail::ScopedTaskAwaiter<std::remove_cvref_t<T>>(std::move(task));
    }
}

// Waits ms on the event loop and resumes inside the current job scope.
QCoro::Task<void> jobSleep(std::chrono::milliseconds ms);

// Texts is the message catalogue (AppLocalizations) or anything with its
// jobFileOf, jobPassOf, jobImageOf, jobPageOf and jobImagesFound.
template <typename Texts>
std::optional<QString> jobProgressLabel(const Texts& texts, const JobProgress& progress)
{
    if (auto n = progress.current()) {
        const int current = int(*n);
        const int m = int(*progress.total);
        switch (progress.step.value_or(JobStep::page)) {
        case JobStep::file: return texts.jobFileOf(current, m);
        case JobStep::pass: return texts.jobPassOf(current, m);
        case JobStep::image: return texts.jobImageOf(current, m);
        case JobStep::page: return texts.jobPageOf(current, m);
        }
    }
    if (progress.step == JobStep::image && progress.done.value_or(0) > 0) {
        return texts.jobImagesFound(int(*progress.done));
    }
    return std::nullopt;
}

// "0:07", "12:30", "1:02:03".
QString formatElapsed(std::chrono::microseconds duration);

} // namespace orvel
