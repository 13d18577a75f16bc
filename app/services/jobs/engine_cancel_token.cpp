#include "services/jobs/engine_cancel_token.h"

namespace orvel {

void EngineCancelToken::install()
{
    static const bool installed = [] {
        sheaf::setCancelTokenProvider([]() -> std::shared_ptr<sheaf::ExternalCancelToken> {
            auto token = currentCancelToken();
            return token ? std::make_shared<EngineCancelToken>(std::move(token)) : nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace orvel
