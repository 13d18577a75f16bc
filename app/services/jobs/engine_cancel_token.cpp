/*
 * Adapts a job's token to the engine's cancellation interface; a context without one yields null.
 */
#include "services/jobs/engine_cancel_token.h"

namespace orvel {

sheaf::ExternalCancelTokenPtr EngineCancelToken::of(const JobContext& job)
{
    std::shared_ptr<CancelToken> token = job.token();
    return token ? std::make_shared<EngineCancelToken>(std::move(token)) : nullptr;
}

} // namespace orvel
