/*
 * Forwards calls to function pointers looked up in the engine library at run time. The wrappers go
 * through bound, which fills the shared table g_bindings on the first call and lets a lookup error
 * out to the caller before the engine is entered. The table has no lock, so it belongs to one
 * thread; other threads use a bare address from the two signaller functions. Arguments and results
 * pass through unchecked.
 */
#include "ffi/engine_entry_points.h"

#include "ffi/engine_library.h"

namespace sheaf {

namespace {
// Bound addresses; null until a lookup succeeded.
struct Bindings {
    // Lookups return untyped addresses, so the compiler cannot catch a name paired with the wrong
    // pointer type. A new entry point needs a field here, a line in bindAll and the same string in
    // its wrapper.
    lane_spawn_fn lane_spawn = nullptr;
    lane_submit_fn lane_submit = nullptr;
    lane_job_cancel_fn lane_job_cancel = nullptr;
    lane_kill_fn lane_kill = nullptr;
    lane_channel_release_fn lane_channel_release = nullptr;
    channel_init_read_fn channel_init_read = nullptr;
    channel_init_write_fn channel_init_write = nullptr;
    channel_destroy_read_fn channel_destroy_read = nullptr;
    channel_destroy_write_fn channel_destroy_write = nullptr;
    channel_signal_read_fn channel_signal_read = nullptr;
    channel_signal_write_fn channel_signal_write = nullptr;
    store_post_callback_fn store_post_callback = nullptr;
    // Stays true even when lookups failed, so a missing entry point costs one lookup at each later
    // call instead of another pass over every empty slot.
    bool triedAll = false;
};
Bindings g_bindings;

template <typename Fn>
void tryBind(Fn& slot, const char* name)
{
    if (slot) {
        return;
    }
    // Letting the error out here would leave the remaining slots unbound and fail a call that may
    // not need this symbol.
    try {
        slot = reinterpret_cast<Fn>(lookupEngineSymbol(name));
    } catch (const EngineLookupError&) {
        // Looked up again, and reported, at its own call.
    }
}

// Every entry point at the first call: one looked up at its own first use
// (a job's first channel ending, the first cancel) would wait for the
// dynamic loader, which the engine holds for milliseconds while it loads
// qpdf's passes beside the first editor (engine/src/repack_module.h).
void bindAll()
{
    if (g_bindings.triedAll) {
        return;
    }
    g_bindings.triedAll = true;
    // An entry point left out of this list would still work through bound, but would be looked up
    // at its own first use.
    tryBind(g_bindings.lane_spawn, "lane_spawn");
    tryBind(g_bindings.lane_submit, "lane_submit");
    tryBind(g_bindings.lane_job_cancel, "lane_job_cancel");
    tryBind(g_bindings.lane_kill, "lane_kill");
    tryBind(g_bindings.lane_channel_release, "lane_channel_release");
    tryBind(g_bindings.channel_init_read, "channel_init_read");
    tryBind(g_bindings.channel_init_write, "channel_init_write");
    tryBind(g_bindings.channel_destroy_read, "channel_destroy_read");
    tryBind(g_bindings.channel_destroy_write, "channel_destroy_write");
    tryBind(g_bindings.channel_signal_read, "channel_signal_read");
    tryBind(g_bindings.channel_signal_write, "channel_signal_write");
    tryBind(g_bindings.store_post_callback, "store_post_callback");
}

// Returns a filled slot at once; an empty one starts the full pass, and if still empty is looked
// up alone, now with the error let through. If only channel_destroy_read is missing, laneSpawn
// works while channelDestroyRead throws.
template <typename Fn>
Fn bound(Fn& slot, const char* name)
{
    if (!slot) {
        bindAll();
    }
    if (!slot) {
        // Assigned only once the lookup has returned, so a throw leaves the slot null for the next
        // try.
        slot = reinterpret_cast<Fn>(lookupEngineSymbol(name));
    }
    return slot;
}
} // namespace

int64_t laneSpawn()
{
    return bound(g_bindings.lane_spawn, "lane_spawn")();
}

void laneSubmit(int64_t lane, int64_t jobId, const uint8_t* request, uint32_t requestLength, int32_t sourceCount, void* const* readChannels, const orvel_channel_callback* readCallbacks, const int64_t* sourceLengths, const uint8_t* keepFlags, int32_t sinkCount, void* const* writeChannels, const orvel_channel_callback* writeCallbacks, int64_t port)
{
    // When bound throws, the engine has not been called, so nothing was submitted under this
    // jobId.
    bound(g_bindings.lane_submit, "lane_submit")(lane, jobId, request, requestLength, sourceCount, readChannels, readCallbacks, sourceLengths, keepFlags, sinkCount, writeChannels, writeCallbacks, port);
}

void laneJobCancel(int64_t lane, int64_t jobId)
{
    bound(g_bindings.lane_job_cancel, "lane_job_cancel")(lane, jobId);
}

void laneKill(int64_t lane)
{
    bound(g_bindings.lane_kill, "lane_kill")(lane);
}

void laneChannelRelease(int64_t lane, void* readChannel)
{
    bound(g_bindings.lane_channel_release, "lane_channel_release")(lane, readChannel);
}

void channelInitRead(void* readChannel)
{
    bound(g_bindings.channel_init_read, "channel_init_read")(readChannel);
}

void channelInitWrite(void* writeChannel)
{
    bound(g_bindings.channel_init_write, "channel_init_write")(writeChannel);
}

void channelDestroyRead(void* readChannel)
{
    bound(g_bindings.channel_destroy_read, "channel_destroy_read")(readChannel);
}

void channelDestroyWrite(void* writeChannel)
{
    bound(g_bindings.channel_destroy_write, "channel_destroy_write")(writeChannel);
}

void channelSignalRead(void* readChannel)
{
    bound(g_bindings.channel_signal_read, "channel_signal_read")(readChannel);
}

void channelSignalWrite(void* writeChannel)
{
    bound(g_bindings.channel_signal_write, "channel_signal_write")(writeChannel);
}

void storePostCallback(orvel_post_function post)
{
    bound(g_bindings.store_post_callback, "store_post_callback")(post);
}

channel_signal_read_fn readChannelSignaller()
{
    // Get the address before handing work to another thread, since bound may write g_bindings.
    return bound(g_bindings.channel_signal_read, "channel_signal_read");
}

channel_signal_write_fn writeChannelSignaller()
{
    return bound(g_bindings.channel_signal_write, "channel_signal_write");
}

void resetEngineBindings()
{
    // Also clears triedAll, so the next call makes the full pass again. Addresses already handed
    // out by the signaller functions are not recalled.
    g_bindings = Bindings{};
    // Needed as well: with the handle kept, the next pass would search the same loaded library.
    forgetEngineLibrary();
}

} // namespace sheaf
