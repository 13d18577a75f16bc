/*
 * Holds one cancel action that runs at most once per binding; binding to an already cancelled hook
 * runs it immediately. Hooks can also follow an external token.
 */
#include "sheaf/runtime/cancel_hook.h"

#include <utility>

namespace sheaf {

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
    // Emptied before the call, so the action may rebind or unbind the hook without destroying
    // itself mid-run.
    auto action = std::exchange(_action, {});
    if (action) {
        action();
    }
}

void CancelHook::unbind()
{
    _action = {};
}

void followCancelToken(const CancelHookPtr& hook, const ExternalCancelTokenPtr& token)
{
    if (!hook || !token) {
        return;
    }
    if (token->isCancelled()) {
        hook->cancel();
        return;
    }
    // Weak, so the token's callback does not keep a finished hook alive.
    std::weak_ptr<CancelHook> weak = hook;
    token->onCancel([weak]() {
        if (auto strong = weak.lock()) {
            strong->cancel();
        }
    });
}

CancelHookPtr newCancelHook(const ExternalCancelTokenPtr& follows)
{
    auto hook = std::make_shared<CancelHook>();
    followCancelToken(hook, follows);
    return hook;
}

} // namespace sheaf
