#pragma once
// Cancellation as work on a worker thread sees it. A job's CancelToken is
// main-thread only; JobContext::workerCancelFlag gives a flag that follows it
// and can be read from any thread. A WorkerCancelScope installs such a flag for the
// code that runs on its thread, which asks checkWorkerCancelled between
// steps (a frame, a page) without a parameter of its own.
#include <atomic>
#include <memory>

namespace orvel {

using WorkerCancelFlag = std::shared_ptr<const std::atomic_bool>;

// Throws JobCancelled when the flag installed on this thread is set; does
// nothing without one.
void checkWorkerCancelled();

class WorkerCancelScope {
public:
    explicit WorkerCancelScope(WorkerCancelFlag flag);
    ~WorkerCancelScope();
    WorkerCancelScope(const WorkerCancelScope&) = delete;
    WorkerCancelScope& operator=(const WorkerCancelScope&) = delete;

private:
    WorkerCancelFlag _previous;
};

} // namespace orvel
