/*
 * Keeps one flag per thread; each scope swaps its own in and restores the former one, so nested
 * scopes must end in reverse order on their own thread.
 */
#include "services/jobs/worker_cancel_scope.h"

#include "services/jobs/job_context.h"

namespace orvel {

namespace {

thread_local WorkerCancelFlag installedFlag;

} // namespace

void checkWorkerCancelled()
{
    if (installedFlag && installedFlag->load()) {
        throw JobCancelled();
    }
}

WorkerCancelScope::WorkerCancelScope(WorkerCancelFlag flag) : _previous(std::move(installedFlag))
{
    installedFlag = std::move(flag);
}

WorkerCancelScope::~WorkerCancelScope()
{
    installedFlag = std::move(_previous);
}

} // namespace orvel
