#pragma once
// finally: a body task, then a clean-up that runs however the body ended and
// may itself await (closing a sink, disposing of an engine handle). The body's
// failure goes on to the caller once the clean-up has run; a failing clean-up
// is passed on only after a body that succeeded, since the body's failure is
// the one the user needs to hear. It replaces
//   try { co_await body; } catch (...) { failure = std::current_exception(); }
//   co_await cleanUp(); if (failure) std::rethrow_exception(failure);
// A synchronous clean-up is onScopeExit's (scope_exit.h).
//
// The task type is the body's: a JobTask stays a JobTask (and keeps its job
// across the waits), a QCoro::Task a QCoro::Task. The clean-up is a callable
// that starts the clean-up task when the body has ended; a lambda that only
// calls a coroutine may capture what it hands on, as it is not one itself.
// As every awaited task, the result is a named local before its co_await:
//   JobTask<void> guarded = finally(std::move(body), [sink] { return close(sink); });
//   co_await std::move(guarded);
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvel {

template <template <typename> class Task, typename T, typename CleanUp>
Task<T> finally(Task<T> body, CleanUp cleanUp)
{
    static_assert(std::is_same_v<std::invoke_result_t<CleanUp&>, Task<void>>,
                  "the clean-up starts a task of the body's kind");
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
            value.emplace(true);
        } else {
            T result = co_await std::move(body);
            value.emplace(std::move(result));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        Task<void> cleaning = cleanUp();
        co_await std::move(cleaning);
    } catch (...) {
        // passed on only when the body succeeded: otherwise the body's failure counts
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*value);
    }
}

} // namespace orvel
