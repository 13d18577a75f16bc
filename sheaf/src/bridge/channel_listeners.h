#pragma once
// One channel of one job and the bodies its callback runs on the main thread:
// a read listener answers one engine request from the source, a write
// listener hands one chunk to the sink. A body never lets a failure escape and
// signals exactly once, unless the channel was destroyed meanwhile (then it
// touches nothing). The data and length go first, then the flags, then the
// signal. A read the source holds in memory is answered before that, on the
// engine thread inside its call of the callback (answerHeldRead), and so is
// a write to a sink that takes chunks on any thread (answerWriteHere).
#include "ffi/channel_buffers.h"
#include "runtime/native_callback.h"
#include "sheaf/io/data_source.h"

#include <memory>

namespace sheaf {

using ChannelSignal = void (*)(void*);

struct ReadChannelState {
    ReadChannelBuffer buffer;
    DataSourcePtr source;
    bool initialized = false; // channel_init_read has run
    bool alive = true;        // false once destroyed
    // Last, so it closes first: its direct body uses the buffer and source.
    std::unique_ptr<NativeCallback> callback;
};

struct WriteChannelState {
    WriteChannelBuffer buffer;
    DataSinkPtr sink;
    bool initialized = false;
    bool alive = true;
    // Last, so it closes first: its direct body uses the buffer and sink.
    std::unique_ptr<NativeCallback> callback;
};

QCoro::Task<void> readListener(std::shared_ptr<ReadChannelState> channel, ChannelSignal signal);
// Answers the engine's request at once when the source can
// (DataSource::readHere): data, length, flag 1, then the signal, as
// readListener does. False when it does not; nothing is touched then, and
// readListener answers. Any thread, while the engine waits for this channel
// and the channel is alive (the read callback's direct body, which the
// callback's close waits for).
bool answerHeldRead(ReadChannelState& channel, ChannelSignal signal);
QCoro::Task<void> writeListener(std::shared_ptr<WriteChannelState> channel, ChannelSignal signal);
// Hands the engine's chunk to the sink at once when the sink takes it on
// the calling thread (DataSink::writeHere): flag, then the signal, as
// writeListener does. False when it does not; writeListener hands it over
// then. Any thread, under the same terms as answerHeldRead.
bool answerWriteHere(WriteChannelState& channel, ChannelSignal signal);

} // namespace sheaf
