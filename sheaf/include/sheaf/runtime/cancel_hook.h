#pragma once
// One cancellation, carried from a task to the action that stops its work.
// Main thread only. The hook holds at most one action; binding replaces it.
#include <functional>
#include <memory>

namespace sheaf {

class CancelHook {
public:
    // Runs action at once when already cancelled (and keeps nothing);
    // otherwise stores it in place of any earlier one.
    void bind(std::function<void()> action);
    // The first call sets cancelled and runs the stored action, once.
    void cancel();
    // Drops the stored action, so a later cancel reaches nothing.
    void unbind();
    bool isCancelled() const { return _cancelled; }

private:
    bool _cancelled = false;
    std::function<void()> _action;
};

using CancelHookPtr = std::shared_ptr<CancelHook>;

// A cancellation token of the caller's own (the running job's, for example)
// that bridge requests can follow. The job system adapts its token to this.
class ExternalCancelToken {
public:
    virtual ~ExternalCancelToken() = default;
    virtual bool isCancelled() const = 0;
    // Registers action to run once on cancellation; may run it at once when
    // already cancelled.
    virtual void onCancel(std::function<void()> action) = 0;
};

// Returns the token of the work in progress, or null outside any. Every new
// request hook and task group made while a provider is installed follows the
// token it returns. Install null to remove it.
using CancelTokenProvider = std::function<std::shared_ptr<ExternalCancelToken>()>;
void setCancelTokenProvider(CancelTokenProvider provider);

// Makes hook follow token: cancels it now when the token already is, else on
// the token's cancellation. The token holds the hook only weakly.
void followCancelToken(const CancelHookPtr& hook, const std::shared_ptr<ExternalCancelToken>& token);

// A fresh hook that follows the current provider's token, if any.
CancelHookPtr newCancelHook();

} // namespace sheaf
