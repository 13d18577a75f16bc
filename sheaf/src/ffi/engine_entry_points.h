#pragma once
// Thin wrappers over the engine's thirteen entry points. The first call binds
// them all; each keeps its address only once found, so a failed lookup
// (EngineLookupError) is tried again at its next call. Main thread only.
#include "orvel_abi/engine_abi.h"

#include <cstdint>

namespace sheaf {

int64_t laneSpawn();
void laneSubmit(int64_t lane, int64_t jobId, const uint8_t* request, uint32_t requestLength, int32_t sourceCount,
    void* const* readChannels, const orvel_channel_callback* readCallbacks, const int64_t* sourceLengths,
    const uint8_t* keepFlags, int32_t sinkCount, void* const* writeChannels,
    const orvel_channel_callback* writeCallbacks, int64_t port);
void laneJobCancel(int64_t lane, int64_t jobId);
void laneKill(int64_t lane);
void laneChannelRelease(int64_t lane, void* readChannel);
void channelInitRead(void* readChannel);
void channelInitWrite(void* writeChannel);
void channelDestroyRead(void* readChannel);
void channelDestroyWrite(void* writeChannel);
void channelSignalRead(void* readChannel);
void channelSignalWrite(void* writeChannel);
void storePostCallback(orvel_post_function post);
// The addresses themselves, for a call on a worker or engine thread.
channel_signal_read_fn readChannelSignaller();
channel_signal_write_fn writeChannelSignaller();

// Forgets every bound address and the loaded library handle, so the next call
// looks everything up again (tests of a missing engine).
void resetEngineBindings();

} // namespace sheaf
