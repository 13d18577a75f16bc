#pragma once
// JobTask<T>: the coroutine type of all work that may run for a job.
//
// A job's work is handed its JobContext (job_context.h) explicitly; a JobTask
// carries nothing of the job itself. Beside QCoro::Task's awaitables it
// awaits a worker's QFuture, on the main thread's event loop.
//
// Like QCoro::Task, a JobTask starts at once (it runs up to its first wait
// before the call returns) and a dropped JobTask keeps running until it ends.
// It can be awaited once, by a JobTask, a QCoro::Task or QCoro::waitFor.
// Main thread only.
#include "core/programming_error.h"

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvel {

template <typename T = void>
class JobTask;

namespace detail {

template <typename T>
QCoro::Task<T> asQCoroTask(JobTask<T> task);

template <typename A>
concept HasAwaitMethods = requires(A a, std::coroutine_handle<> h)
{
    {
        a.await_ready()
        } -> std::convertible_to<bool>;
    a.await_suspend(h);
    a.await_resume();
};

template <typename A>
concept HasMemberCoAwait = requires(A&& a)
{
    static_cast<A&&>(a).operator co_await();
};

template <typename T>
struct IsFuture : std::false_type {
};
template <typename T>
struct IsFuture<QFuture<T>> : std::true_type {
    using Result = T;
};

// Waits for a worker's future on the main thread's event loop.
template <typename T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<T> future) : _future(std::move(future)) {}
    bool await_ready() const { return _future.isFinished() || _future.isCanceled(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting]() {
            watcher->deleteLater();
            awaiting.resume();
        });
        watcher->setFuture(_future);
    }
    T await_resume()
    {
        if constexpr (std::is_void_v<T>) {
            _future.waitForFinished(); // rethrows what the worker threw
        } else {
            return _future.result();
        }
    }

private:
    QFuture<T> _future;
};

// The part of the promise every JobTask shares.
class JobPromiseBase {
public:
    std::suspend_never initial_suspend() const noexcept { return {}; }

    template <typename Promise>
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            auto& promise = self.promise();
            promise._finished = true;
            const std::coroutine_handle<> next = promise._continuation;
            // Something that still waits (see Awaiter::await_resume) reads
            // the result first and frees the frame then.
            if (promise._abandoned && !next) {
                self.destroy();
            }
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    void unhandled_exception() noexcept { _error = std::current_exception(); }

    // Holds whatever the body awaits for the suspension: an awaiter named in
    // the body is used in place, a temporary one is moved in.
    template <typename Inner>
    class HeldAwaiter {
    public:
        explicit HeldAwaiter(Inner&& inner) : _inner(std::forward<Inner>(inner)) {}

        bool await_ready() { return _inner.await_ready(); }

        template <typename Handle>
        auto await_suspend(Handle awaiting)
        {
            // Nothing of this frame may be touched once the inner awaiter
            // has the handle: it may already have resumed and ended it.
            return _inner.await_suspend(awaiting);
        }

        decltype(auto) await_resume() { return _inner.await_resume(); }

    private:
        Inner _inner;
    };

    template <typename A>
    auto await_transform(A&& awaitable)
    {
        using Plain = std::remove_cvref_t<A>;
        if constexpr (IsFuture<Plain>::value) {
            using Inner = FutureAwaiter<typename IsFuture<Plain>::Result>;
            return HeldAwaiter<Inner>(Inner(std::forward<A>(awaitable)));
        } else if constexpr (HasMemberCoAwait<A>) {
            using Inner = decltype(std::forward<A>(awaitable).operator co_await());
            return HeldAwaiter<Inner>(std::forward<A>(awaitable).operator co_await());
        } else if constexpr (HasAwaitMethods<Plain>) {
            using Inner = std::conditional_t<std::is_lvalue_reference_v<A>, A, Plain>;
            return HeldAwaiter<Inner>(std::forward<A>(awaitable));
        } else {
            static_assert(HasAwaitMethods<Plain>,
                          "JobTask awaits tasks, futures and awaiters; wrap anything else in a QCoro::Task");
        }
    }

    std::coroutine_handle<> _continuation;
    std::exception_ptr _error;
    bool _finished = false;
    bool _abandoned = false;
};

template <typename T>
class JobPromise : public JobPromiseBase {
public:
    JobTask<T> get_return_object() noexcept;
    FinalAwaiter<JobPromise> final_suspend() noexcept { return {}; }

    template <typename U>
    requires std::constructible_from<T, U&&>
    void return_value(U&& value) { _value.emplace(std::forward<U>(value)); }

    T result()
    {
        if (_error) {
            std::rethrow_exception(_error);
        }
        return std::move(*_value);
    }

private:
    std::optional<T> _value;
};

template <>
class JobPromise<void> : public JobPromiseBase {
public:
    JobTask<void> get_return_object() noexcept;
    FinalAwaiter<JobPromise> final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void result()
    {
        if (_error) {
            std::rethrow_exception(_error);
        }
    }
};

} // namespace detail

template <typename T>
class [[nodiscard]] JobTask {
public:
    using promise_type = detail::JobPromise<T>;
    using value_type = T;

    JobTask() noexcept = default;
    explicit JobTask(std::coroutine_handle<promise_type> handle) noexcept : _handle(handle) {}
    JobTask(JobTask&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    JobTask& operator=(JobTask&& other) noexcept
    {
        if (this != &other) {
            drop();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    JobTask(const JobTask&) = delete;
    JobTask& operator=(const JobTask&) = delete;
    ~JobTask() { drop(); }

    bool isReady() const { return !_handle || _handle.promise()._finished; }

    class Awaiter {
    public:
        explicit Awaiter(std::coroutine_handle<promise_type> handle) : _handle(handle) {}
        bool await_ready() const noexcept { return !_handle || _handle.promise()._finished; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            if (_handle.promise()._continuation) {
                throw ProgrammingError("A JobTask is awaited once");
            }
            _handle.promise()._continuation = awaiting;
        }
        T await_resume()
        {
            if (!_handle) {
                throw ProgrammingError("Awaiting an empty JobTask");
            }
            if (!_handle.promise()._abandoned) {
                return _handle.promise().result();
            }
            // The task went while this waited (QCoro::connect awaits a task
            // through a reference to the caller's temporary): its frame
            // stayed for this read and goes once the result is taken.
            struct Free {
                std::coroutine_handle<promise_type> handle;
                ~Free() { handle.destroy(); }
            } free{_handle};
            return _handle.promise().result();
        }

    private:
        std::coroutine_handle<promise_type> _handle;
    };

    Awaiter operator co_await() const noexcept { return Awaiter(_handle); }

    // For code that holds QCoro tasks.
    operator QCoro::Task<T>() && { return detail::asQCoroTask<T>(std::move(*this)); }

private:
    void drop() noexcept
    {
        if (!_handle) {
            return;
        }
        // A running coroutine outlives its task and frees itself at the end
        // (or the awaiter still waiting for it does, once it has the result).
        if (_handle.promise()._finished) {
            _handle.destroy();
        } else {
            _handle.promise()._abandoned = true;
        }
        _handle = {};
    }

    std::coroutine_handle<promise_type> _handle;
};

namespace detail {
template <typename T>
JobTask<T> JobPromise<T>::get_return_object() noexcept
{
    return JobTask<T>(std::coroutine_handle<JobPromise<T>>::from_promise(*this));
}
inline JobTask<void> JobPromise<void>::get_return_object() noexcept
{
    return JobTask<void>(std::coroutine_handle<JobPromise<void>>::from_promise(*this));
}

template <typename T>
QCoro::Task<T> asQCoroTask(JobTask<T> task)
{
    if constexpr (std::is_void_v<T>) {
        co_await task;
    } else {
        // A named local: GCC 12 destroys temporaries of a co_await inside a
        // co_return expression twice.
        T value = co_await task;
        co_return value;
    }
}
} // namespace detail

} // namespace orvel
