#pragma once
// Runs the asynchronous read-modify-write steps of one store one after
// another: an action starts only after the previous one of the same queue has
// finished, successfully or not; its caller gets its own value or failure.
// Main thread only.
#include "core/latch.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace orvel {

class MutationQueue {
public:
    template <typename Action>
    auto run(Action action) -> decltype(action())
    {
        auto previous = _tail;
        auto mine = std::make_shared<Latch>();
        _tail = mine;
        return runAfter(std::move(previous), std::move(mine), std::move(action));
    }

private:
    template <typename Action>
    static auto runAfter(std::shared_ptr<Latch> previous, std::shared_ptr<Latch> mine, Action action)
        -> decltype(action())
    {
        if (previous && !previous->isReleased()) {
            co_await previous->wait();
        }
        using Task = decltype(action());
        using T = decltype(std::declval<Task&>().operator co_await().await_resume());
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await action();
            } catch (...) {
                error = std::current_exception();
            }
            mine->release();
            if (error) {
                std::rethrow_exception(error);
            }
        } else {
            std::optional<std::remove_cvref_t<T>> value;
            try {
                auto acting = action();
                auto result = co_await std::move(acting);
                value.emplace(std::move(result));
            } catch (...) {
                error = std::current_exception();
            }
            mine->release();
            if (error) {
                std::rethrow_exception(error);
            }
            co_return std::move(*value);
        }
    }

    std::shared_ptr<Latch> _tail;
};

} // namespace orvel
