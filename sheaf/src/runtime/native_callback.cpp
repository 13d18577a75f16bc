#include "runtime/native_callback.h"

#include "runtime/promise.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace sheaf {

namespace {

constexpr int kPoolSize = 512;

struct Slot {
    // Bumped on every open and close; a queued run carries the value seen at
    // the call, so a run queued for an earlier owner of the slot does nothing.
    std::atomic<uint64_t> generation{0};
    bool inUse = false;                // main thread
    std::function<void()> body;        // main thread
    std::mutex directLock; // held while direct is set, cleared or run
    std::function<bool()> direct;
};

// Never destroyed: engine threads may still call a trampoline while the
// process exits.
std::array<Slot, kPoolSize>& slotPool()
{
    static auto* pool = new std::array<Slot, kPoolSize>();
    return *pool;
}

int g_live = 0;

void runSlot(int index, uint64_t generation)
{
    Slot& slot = slotPool()[size_t(index)];
    if (!slot.inUse || slot.generation.load() != generation) {
        return;
    }
    auto body = slot.body; // the body may close its own callback
    body();
}

template <int I>
void trampoline()
{
    Slot& slot = slotPool()[I];
    const uint64_t generation = slot.generation.load();
    {
        std::lock_guard lock(slot.directLock);
        if (slot.direct && slot.direct()) {
            return;
        }
    }
    detail::postToMainThread([generation]() { runSlot(I, generation); });
}

template <int... I>
constexpr std::array<orvel_channel_callback, sizeof...(I)> makeTable(std::integer_sequence<int, I...>)
{
    return {&trampoline<I>...};
}

const std::array<orvel_channel_callback, kPoolSize> kTrampolines = makeTable(std::make_integer_sequence<int, kPoolSize>{});

} // namespace

CallbackPoolExhausted::CallbackPoolExhausted()
    : std::runtime_error("No free native callback: too many engine channels are open at once")
{
}

NativeCallback::NativeCallback(int slot)
    : _slot(slot)
{
}

std::unique_ptr<NativeCallback> NativeCallback::create(std::function<void()> body, std::function<bool()> direct)
{
    detail::prepareMainThreadDelivery();
    for (int i = 0; i < kPoolSize; ++i) {
        Slot& slot = slotPool()[size_t(i)];
        if (!slot.inUse) {
            slot.inUse = true;
            slot.body = std::move(body);
            {
                std::lock_guard lock(slot.directLock);
                slot.direct = std::move(direct);
            }
            slot.generation.fetch_add(1);
            ++g_live;
            return std::unique_ptr<NativeCallback>(new NativeCallback(i));
        }
    }
    throw CallbackPoolExhausted();
}

NativeCallback::~NativeCallback()
{
    close();
}

orvel_channel_callback NativeCallback::pointer() const
{
    return kTrampolines[size_t(_slot)];
}

void NativeCallback::close()
{
    if (!_open) {
        return;
    }
    _open = false;
    Slot& slot = slotPool()[size_t(_slot)];
    slot.generation.fetch_add(1);
    {
        std::lock_guard lock(slot.directLock);
        slot.direct = {};
    }
    slot.inUse = false;
    slot.body = {};
    --g_live;
}

int NativeCallback::capacity()
{
    return kPoolSize;
}

int NativeCallback::liveCount()
{
    return g_live;
}

} // namespace sheaf
