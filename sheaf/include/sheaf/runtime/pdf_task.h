#pragma once
// The result type of every bridge operation: an asynchronous result that can
// also be cancelled. Awaiting a task (co_await, or toTask()) observes it; a
// task that fails with anything but PdfCancelled and is never observed reports
// its error once through the uncaught-error handler, shortly after the failure.
// Copies of a PdfTask share one result and one hook. Main thread only.
#include "sheaf/runtime/cancel_hook.h"
#include "sheaf/types/pdf_errors.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sheaf {

// Where unobserved task failures go. The default logs a warning.
using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(std::exception_ptr error);

namespace detail {
// Runs check after the work in progress on the main thread.
void scheduleFollowUp(std::function<void()> check);
bool isCancellation(const std::exception_ptr& error);
} // namespace detail

template <typename T>
class PdfTask {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        bool done = false;
        bool observed = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    using ValueType = T;

    // Wraps result (already running: tasks are eager) and its hook.
    static PdfTask internal(QCoro::Task<T> result, CancelHookPtr hook)
    {
        PdfTask task(std::make_shared<State>(), std::move(hook));
        drive(std::move(result), task._state);
        return task;
    }

    // A task that already failed; used for failures raised before any work.
    static PdfTask failed(std::exception_ptr error)
    {
        return internal(fail(std::move(error)), std::make_shared<CancelHook>());
    }

    // Runs body at once with a fresh hook and wraps what it returns; the
    // hook follows follows (a session's token, see Pdf::create) when given.
    template <typename Body>
    static PdfTask group(Body&& body, const ExternalCancelTokenPtr& follows = nullptr)
    {
        auto hook = newCancelHook(follows);
        return internal(std::forward<Body>(body)(hook), hook);
    }

    void cancel() const { _hook->cancel(); }
    const CancelHookPtr& hook() const { return _hook; }
    bool isDone() const { return _state->done; }
    bool isObserved() const { return _state->observed; }

    // Binds this task's cancel to hook (replacing what it held), so a group's
    // hook reaches the step in progress. Cancels at once when hook already is.
    PdfTask guard(const CancelHookPtr& hook) const
    {
        auto own = _hook;
        hook->bind([own]() { own->cancel(); });
        return *this;
    }

    // A task of convert(value), sharing this task's hook. Observes this task,
    // so an error surfaces through the mapped task only.
    template <typename Convert>
    auto map(Convert convert) const
    {
        using U = std::invoke_result_t<Convert, Stored>;
        _state->observed = true;
        return PdfTask<U>::internal(mapped<U, Convert>(*this, std::move(convert)), _hook);
    }

    QCoro::Task<T> toTask() const { return awaitSelf(*this); }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume()
        {
            if (state->error) {
                std::rethrow_exception(state->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *state->value;
            }
        }
    };

    Awaiter operator co_await() const
    {
        _state->observed = true;
        return Awaiter{_state};
    }

private:
    template <typename>
    friend class PdfTask;

    PdfTask(std::shared_ptr<State> state, CancelHookPtr hook)
        : _state(std::move(state))
        , _hook(std::move(hook))
    {
    }

    static QCoro::Task<T> fail(std::exception_ptr error)
    {
        co_await std::suspend_never{}; // gcc12-safe: an empty awaiter, nothing to destroy twice
        std::rethrow_exception(error);
    }

    // Results go through named locals (GCC 12).
    static QCoro::Task<T> awaitSelf(PdfTask self)
    {
        if constexpr (std::is_void_v<T>) {
            co_await self;
        } else {
            T value = co_await self;
            co_return value;
        }
    }

    template <typename U, typename Convert>
    static QCoro::Task<U> mapped(PdfTask self, Convert convert)
    {
        if constexpr (std::is_void_v<T>) {
            co_await self;
            if constexpr (std::is_void_v<U>) {
                convert(std::monostate{});
            } else {
                U converted = convert(std::monostate{});
                co_return converted;
            }
        } else {
            T value = co_await self;
            if constexpr (std::is_void_v<U>) {
                convert(std::move(value));
            } else {
                U converted = convert(std::move(value));
                co_return converted;
            }
        }
    }

    static QCoro::Task<void> drive(QCoro::Task<T> inner, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                state->value.emplace();
            } else {
                auto value = co_await std::move(inner);
                state->value.emplace(std::move(value));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (state->error && !detail::isCancellation(state->error)) {
            detail::scheduleFollowUp([state]() {
                if (!state->observed) {
                    reportUncaughtError(state->error);
                }
            });
        }
        auto waiters = std::exchange(state->waiters, {});
        for (auto waiter : waiters) {
            waiter.resume();
        }
    }

    std::shared_ptr<State> _state;
    CancelHookPtr _hook;
};

} // namespace sheaf
