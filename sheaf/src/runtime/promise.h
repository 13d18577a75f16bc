#pragma once
// A result completed later by its owner and awaited by one or more coroutines.
// Waiters are resumed from the event loop, never inside complete(), so the
// completing code never runs a waiter's continuation re-entrantly. Main thread.
#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sheaf {

namespace detail {
// Queues action for the main thread's event loop; callable from any thread.
// Without an application object the action is dropped.
void postToMainThread(std::function<void()> action);
// Called on the main thread once an application object exists (by whatever
// opens ports and callbacks), so posting stops when it goes away.
void prepareMainThreadDelivery();
} // namespace detail

template <typename T>
class Promise {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool complete = false;
        bool delivered = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Promise()
        : _state(std::make_shared<State>())
    {
    }

    bool isComplete() const { return _state->complete; }

    // The first completion wins; later ones are ignored.
    void complete(T value)
    {
        if (_state->complete) {
            return;
        }
        _state->value.emplace(std::move(value));
        finish();
    }

    void fail(std::exception_ptr error)
    {
        if (_state->complete) {
            return;
        }
        _state->error = std::move(error);
        finish();
    }

    QCoro::Task<T> future() const { return wait(_state); }

private:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->delivered; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        T await_resume()
        {
            if (state->error) {
                std::rethrow_exception(state->error);
            }
            return *state->value;
        }
    };

    // The awaiter is a named local (GCC 12).
    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        Awaiter awaiter{std::move(state)};
        T value = co_await awaiter;
        co_return value;
    }

    void finish()
    {
        _state->complete = true;
        auto state = _state;
        detail::postToMainThread([state]() {
            state->delivered = true;
            auto waiters = std::exchange(state->waiters, {});
            for (auto w : waiters) {
                w.resume();
            }
        });
    }

    std::shared_ptr<State> _state;
};

} // namespace sheaf
