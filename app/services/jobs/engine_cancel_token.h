#pragma once
// The running job's cancel token as the PDF bridge sees it. Once installed,
// every engine request that job work makes follows the cancellation of the
// job it was made for: the bridge asks for the current job's token when it
// makes the request's cancel hook, and the job's cancel reaches the engine.
// Work that must run to its end after a cancellation (disposals, clean-up)
// makes its requests outside the job: JobScope::run(nullptr, ...).
// Main thread only.
#include "services/jobs/job_context.h"

#include "sheaf/runtime/cancel_hook.h"

#include <functional>
#include <memory>

namespace orvel {

class EngineCancelToken : public sheaf::ExternalCancelToken {
public:
    explicit EngineCancelToken(std::shared_ptr<CancelToken> token) : _token(std::move(token)) {}

    bool isCancelled() const override { return _token->isCancelled(); }
    void onCancel(std::function<void()> action) override { _token->onCancel(std::move(action)); }

    // Installs the bridge's token provider (once per process): the current
    // job's token, or none outside a job.
    static void install();

private:
    std::shared_ptr<CancelToken> _token;
};

} // namespace orvel
