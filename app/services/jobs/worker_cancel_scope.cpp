#include "services/jobs/worker_cancel_scope.h"

#include "services/jobs/job_context.h"

namespace orvel {

namespace {

thread_local WorkerCancelFlag installedFlag;

} // namespace

WorkerCancelFlag currentJobCancelFlag()
{
    const std::shared_ptr<CancelToken> token = currentCancelToken();
    if (!token) {
        return {};
    }
    auto flag = std::make_shared<std::atomic_bool>(false);
    token->onCancel([flag] { flag->store(true); });
    return flag;
}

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
