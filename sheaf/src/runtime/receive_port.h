#pragma once
// Receive ports named by 64-bit numbers, and the posting function the engine
// calls from its own threads to queue a message for a port. The posting
// function copies the message's bytes before it returns; the port's handler
// runs on the main thread. Ports are opened and closed on the main thread.
#include "orvel_abi/engine_abi.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace sheaf {

class ReceivePort {
public:
    explicit ReceivePort(std::function<void(QByteArray)> handler);
    ~ReceivePort();
    ReceivePort(const ReceivePort&) = delete;
    ReceivePort& operator=(const ReceivePort&) = delete;

    int64_t number() const { return _number; }
    // Messages that arrive after close are dropped.
    void close();

private:
    int64_t _number;
    bool _open = true;
};

// The function handed to store_post_callback.
orvel_post_function enginePostFunction();

// How many ports are open (for tests of clean-up).
int openPortCount();

} // namespace sheaf
