#pragma once
// A one-shot completion signal that coroutines can wait for. Waiters resume
// on a later event-loop turn (never inside release). Main thread only.
#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace orvel {

class Latch {
public:
    bool isReleased() const { return _released; }
    void release();
    QCoro::Task<void> wait();

private:
    struct Awaiter;
    bool _released = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

namespace detail {
// Resumes handle on the next event-loop turn.
void resumeLater(std::coroutine_handle<> handle);
} // namespace detail

} // namespace orvel
