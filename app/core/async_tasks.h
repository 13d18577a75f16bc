#pragma once
// Small building blocks for coroutines on the main event loop: a time limit
// for a task, and starting a task without awaiting it.
//
// Both rely on QCoro tasks being eager and on a dropped Task keeping its
// coroutine alive until it finishes, so the work itself is never cut off:
// withTimeout only stops *waiting* for it.
#include "core/operation_error.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvel {

// Thrown to the caller of withTimeout when the limit passes first.
class TimeoutError : public OperationError {
public:
    explicit TimeoutError(std::chrono::milliseconds limit);
    std::chrono::milliseconds limit() const { return _limit; }

    void raise() const override { throw *this; }
    TimeoutError* clone() const override { return new TimeoutError(*this); }

private:
    std::chrono::milliseconds _limit;
};

// Where failures of tasks nobody awaits end up. The default writes a warning;
// the crash reporter installs itself here once it exists.
using TaskFailureReporter = std::function<void(std::exception_ptr error, const QString& context)>;
void setTaskFailureReporter(TaskFailureReporter reporter);
void reportTaskFailure(std::exception_ptr error, const QString& context);
// Writes a failure to the debug log only.
void logLateFailure(std::exception_ptr error, const QString& context);

namespace detail {

// What co_await on a task of type A gives (QCoro::Task, JobTask, ...).
template <typename A>
using AwaitedType = decltype(std::declval<A&>().operator co_await().await_resume());

template <typename T>
struct RaceState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    QString context;
    bool reportLate = true;
};

template <typename A, typename T = AwaitedType<A>>
QCoro::Task<void> runIntoState(A task, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            auto value = co_await std::move(task);
            state->value.emplace(std::move(value));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    if (state->timedOut) {
        // Nobody waits any more: a late failure must still be seen.
        if (state->error && state->reportLate) {
            reportTaskFailure(state->error, state->context);
        } else if (state->error) {
            logLateFailure(state->error, state->context);
        }
        co_return;
    }
    if (state->waiter) {
        std::exchange(state->waiter, {}).resume();
    }
}

template <typename T>
struct TimeoutAwaiter {
    std::shared_ptr<RaceState<T>> state;
    std::chrono::milliseconds limit;

    bool await_ready() const noexcept { return state->finished; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        state->waiter = handle;
        auto shared = state;
        QTimer::singleShot(limit, [shared]() {
            if (!shared->finished && shared->waiter) {
                shared->timedOut = true;
                std::exchange(shared->waiter, {}).resume();
            }
        });
    }

    T await_resume()
    {
        if (state->timedOut) {
            throw TimeoutError(limit);
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state->value);
        }
    }
};

template <typename A>
QCoro::Task<void> awaitAndReport(A task, QString context)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportTaskFailure(std::current_exception(), context);
    }
}

} // namespace detail

// Awaits task for at most limit. On time-out the caller gets TimeoutError and
// the task goes on; its result is dropped and a later failure is reported
// under context, or, with LateFailure::logged (for callers that report the
// time-out itself, so one late load is one report), only logged.
enum class LateFailure { reported, logged };
template <typename A, typename T = detail::AwaitedType<A>>
QCoro::Task<T> withTimeout(A task, std::chrono::milliseconds limit, QString context = {},
                           LateFailure late = LateFailure::reported)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    state->context = std::move(context);
    state->reportLate = late == LateFailure::reported;
    detail::runIntoState<A>(std::move(task), state);
    // A named awaiter: g++ 12 destroys a temporary awaiter twice when its
    // await_resume throws (the task failed before it was first awaited).
    detail::TimeoutAwaiter<T> awaiter{state, limit};
    if constexpr (std::is_void_v<T>) {
        co_await awaiter;
    } else {
        auto result = co_await awaiter;
        co_return result;
    }
}

// Starts task without awaiting it; a failure is reported, never lost.
template <typename A>
void unawaited(A task, QString context = {})
{
    detail::awaitAndReport<A>(std::move(task), std::move(context));
}

} // namespace orvel
