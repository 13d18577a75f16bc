#pragma once
// Runs a function over plain values on a worker thread and gives its result
// back to the awaiting coroutine on the caller's thread. A failure arrives
// there as it was thrown (QFuture alone carries only QException types and
// wraps any other). fn and args are copied to the worker: they must share
// nothing with the caller.
#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orvel {

namespace detail {

template <typename R>
struct WorkerOutcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <typename R, typename Fn, typename... Args>
WorkerOutcome<R> runCaught(Fn fn, Args... args)
{
    WorkerOutcome<R> outcome;
    try {
        if constexpr (std::is_void_v<R>) {
            std::invoke(fn, std::move(args)...);
            outcome.value = true;
        } else {
            outcome.value.emplace(std::invoke(fn, std::move(args)...));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace detail

// fn(args...) on a thread of pool (the global pool when none). fn gets its
// arguments as its own: nothing else holds them while it runs, so a large
// one it is done with is freed at once.
template <typename Fn, typename... Args>
QCoro::Task<std::invoke_result_t<Fn, Args...>> runOnWorker(QThreadPool* pool, Fn fn, Args... args)
{
    using R = std::invoke_result_t<Fn, Args...>;
    // QtConcurrent calls with copies of what it stores and keeps those until
    // the call returns; one pointer to the values, moved out on the worker,
    // leaves no second reference behind.
    auto call = std::make_shared<std::tuple<Fn, Args...>>(std::move(fn), std::move(args)...);
    QFuture<detail::WorkerOutcome<R>> future =
        QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [call]() -> detail::WorkerOutcome<R> {
            std::tuple<Fn, Args...> owned = std::move(*call);
            return std::apply(&detail::runCaught<R, Fn, Args...>, std::move(owned));
        });
    // Named, not a temporary of the co_await (GCC 12).
    detail::WorkerOutcome<R> outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace orvel
