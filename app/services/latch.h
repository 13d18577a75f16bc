#pragma once
// A one-shot completion signal that coroutines can wait for. Waiters resume
// on a later event-loop turn (never inside release), inside the job scope
// they waited in. Main thread only.
#include "services/jobs/job_context.h"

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
    std::vector<std::pair<std::coroutine_handle<>, std::shared_ptr<JobScope>>> _waiters;
};

namespace detail {
// Resumes handle on the next event-loop turn, inside scope when given.
void resumeLater(std::coroutine_handle<> handle, std::shared_ptr<JobScope> scope);
} // namespace detail

} // namespace orvel
