#include "sheaf/runtime/cancel_hook.h"

#include <utility>

namespace sheaf {

namespace {
CancelTokenProvider& provider()
{
    static CancelTokenProvider current;
    return current;
}
} // namespace

void CancelHook::bind(std::function<void()> action)
{
    if (_cancelled) {
        if (action) {
            action();
        }
        return;
    }
    _action = std::move(action);
}

void CancelHook::cancel()
{
    if (_cancelled) {
        return;
    }
    _cancelled = true;
    auto action = std::exchange(_action, {});
    if (action) {
        action();
    }
}

void CancelHook::unbind()
{
    _action = {};
}

void setCancelTokenProvider(CancelTokenProvider next)
{
    provider() = std::move(next);
}

void followCancelToken(const CancelHookPtr& hook, const std::shared_ptr<ExternalCancelToken>& token)
{
    if (!hook || !token) {
        return;
    }
    if (token->isCancelled()) {
        hook->cancel();
        return;
    }
    std::weak_ptr<CancelHook> weak = hook;
    token->onCancel([weak]() {
        if (auto strong = weak.lock()) {
            strong->cancel();
        }
    });
}

CancelHookPtr newCancelHook()
{
    auto hook = std::make_shared<CancelHook>();
    if (provider()) {
        followCancelToken(hook, provider()());
    }
    return hook;
}

} // namespace sheaf
