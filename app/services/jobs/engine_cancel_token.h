#pragma once
// A job's cancel token as the PDF bridge sees it. The PDF service opens the
// engine sessions it works with for a job with the job's token
// (sheaf::Pdf::create(EngineCancelToken::of(job))), so every request of such a
// session follows the cancellation of that job: the job's cancel reaches the
// engine. A session made outside any job follows nothing, and disposals never
// do, so a cancelled job still closes what it opened. Main thread only.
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

    // job's token for the bridge; none outside a job.
    static sheaf::ExternalCancelTokenPtr of(const JobContext& job);

private:
    std::shared_ptr<CancelToken> _token;
};

} // namespace orvel
