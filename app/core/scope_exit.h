#pragma once
// A clean-up that runs when the scope it lives in ends: onScopeExit on every
// way out (a "finally"), onFailure only when the scope is left by an
// exception, before that exception goes on to the caller. It replaces
// try { ... } catch (...) { cleanUp(); throw; }.
//
// The clean-up must not throw (it runs in a destructor) and must not await:
// an asynchronous clean-up keeps its explicit catch. In a coroutine the guard
// ends with its scope like any local, when the body goes on or throws; QCoro
// and JobTask frames are only destroyed once finished, so a suspended frame
// never runs it early. onFailure compares std::uncaught_exceptions() at both
// ends; Orvel's coroutines are resumed from the event loop, never from code
// that is unwinding, so the count it starts from holds across co_await.
// dismiss() turns a guard off.
#include <exception>
#include <utility>

namespace orvel {

template <typename Fn>
class [[nodiscard]] ScopeExit {
public:
    ScopeExit(Fn cleanUp, bool onlyOnFailure)
        : _cleanUp(std::move(cleanUp)), _onlyOnFailure(onlyOnFailure), _uncaught(std::uncaught_exceptions())
    {
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    ~ScopeExit()
    {
        if (_active && (!_onlyOnFailure || std::uncaught_exceptions() > _uncaught)) {
            _cleanUp();
        }
    }

    void dismiss() { _active = false; }

private:
    Fn _cleanUp;
    bool _onlyOnFailure;
    bool _active = true;
    int _uncaught;
};

template <typename Fn>
ScopeExit<Fn> onScopeExit(Fn cleanUp)
{
    return ScopeExit<Fn>(std::move(cleanUp), false);
}

template <typename Fn>
ScopeExit<Fn> onFailure(Fn cleanUp)
{
    return ScopeExit<Fn>(std::move(cleanUp), true);
}

} // namespace orvel
