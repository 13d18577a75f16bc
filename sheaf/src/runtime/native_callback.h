#pragma once
// Native callbacks: plain function pointers of no arguments that the engine
// may call from any thread. A call returns at once and queues one run of the
// callback's body on the main thread, unless the callback's direct body, run
// first on the calling thread, says it did the work itself. Because the
// pointer carries no context, each live callback occupies one slot of a fixed
// pool of distinct functions.
#include "orvel_abi/engine_abi.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace sheaf {

class CallbackPoolExhausted : public std::runtime_error {
public:
    CallbackPoolExhausted();
};

class NativeCallback {
public:
    // Takes a free slot; throws CallbackPoolExhausted when none is left. A
    // direct body runs on the calling thread at each call, under the slot's
    // lock, and returns true when the call is done: nothing is queued then.
    static std::unique_ptr<NativeCallback> create(std::function<void()> body, std::function<bool()> direct = {});
    ~NativeCallback();
    NativeCallback(const NativeCallback&) = delete;
    NativeCallback& operator=(const NativeCallback&) = delete;

    orvel_channel_callback pointer() const;
    // After close, queued and later calls run nothing; the slot is free again.
    // It waits for a direct body that is running, so what that body uses may
    // go once close returns.
    void close();
    bool isOpen() const { return _open; }

    static int capacity();
    static int liveCount();

private:
    explicit NativeCallback(int slot);
    int _slot;
    bool _open = true;
};

} // namespace sheaf
