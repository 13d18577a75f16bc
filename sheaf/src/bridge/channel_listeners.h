#pragma once
// One channel of one job and the bodies its callback runs on the main thread:
// a read listener answers one engine request from the source, a write
// listener hands one chunk to the sink. A body never lets a failure escape and
// signals exactly once, unless the channel was destroyed meanwhile (then it
// touches nothing). The data and length go first, then the flags, then the
// signal.
#include "ffi/channel_buffers.h"
#include "runtime/native_callback.h"
#include "sheaf/io/data_source.h"

#include <memory>

namespace sheaf {

using ChannelSignal = void (*)(void*);

struct ReadChannelState {
    ReadChannelBuffer buffer;
    std::unique_ptr<NativeCallback> callback;
    DataSourcePtr source;
    bool initialized = false; // channel_init_read has run
    bool alive = true;        // false once destroyed
};

struct WriteChannelState {
    WriteChannelBuffer buffer;
    std::unique_ptr<NativeCallback> callback;
    DataSinkPtr sink;
    bool initialized = false;
    bool alive = true;
};

QCoro::Task<void> readListener(std::shared_ptr<ReadChannelState> channel, ChannelSignal signal);
QCoro::Task<void> writeListener(std::shared_ptr<WriteChannelState> channel, ChannelSignal signal);

} // namespace sheaf
