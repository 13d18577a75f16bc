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

// A cancellation token of the caller's own (a job's, for example) that bridge
// requests can follow. The job system adapts its token to this.
class ExternalCancelToken {
public:
    virtual ~ExternalCancelToken() = default;
    virtual bool isCancelled() const = 0;
    // Registers action to run once on cancellation; may run it at once when
    // already cancelled.
    virtual void onCancel(std::function<void()> action) = 0;
};

using ExternalCancelTokenPtr = std::shared_ptr<ExternalCancelToken>;

// Makes hook follow token: cancels it now when the token already is, else on
// the token's cancellation. The token holds the hook only weakly.
void followCancelToken(const CancelHookPtr& hook, const ExternalCancelTokenPtr& token);

// A fresh hook that follows token (none: a hook only its own task cancels).
CancelHookPtr newCancelHook(const ExternalCancelTokenPtr& follows = nullptr);

} // namespace sheaf
