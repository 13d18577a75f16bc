/*
 * Runs jobs on one native engine lane and owns the memory the engine works on meanwhile. submit
 * builds a channel per source and sink, files the job under its id and passes raw pointers to the
 * engine; the answer comes back through the job's port to onAnswer, which completes the promise
 * and then frees the channels. Sources kept by a successful answer move to the held list until
 * releaseHeld or a kill. kill answers waiting callers at once, but each job's memory stays until
 * the engine's own answer arrives, and the last of these frees the held channels.
 */
#include "bridge/native_lane.h"

#include "bridge/channel_listeners.h"

#include "ffi/channel_buffers.h"
#include "ffi/engine_entry_points.h"
#include "orvel_abi/wire_tags.h"
#include "runtime/native_callback.h"
#include "runtime/receive_port.h"

#include <QDebug>

#include <algorithm>

namespace sheaf {

// Everything the engine may point into during one job, so it must outlive the job's answer. The
// vectors are parallel: entry i of readPointers, readCallbacks, sourceLengths, keepFlags and reads
// belongs to source i, and the write vectors match the sinks in the same way.
struct NativeLane::JobMemory {
    QByteArray request;
    std::vector<void*> readPointers;
    std::vector<orvel_channel_callback> readCallbacks;
    std::vector<int64_t> sourceLengths;
    std::vector<uint8_t> keepFlags;
    std::vector<void*> writePointers;
    std::vector<orvel_channel_callback> writeCallbacks;
    std::vector<std::shared_ptr<ReadChannelState>> reads;
    std::vector<std::shared_ptr<WriteChannelState>> writes;
    QSet<int> keepSources;
    bool answeredSuccess = false;
    std::unique_ptr<ReceivePort> port;
};

namespace {
// Counts Held objects in existence, not entries in a lane's list: a token the caller still has
// after releaseHeld is still counted. Plain int, so Held objects must be made and dropped on one
// thread.
int g_heldChannels = 0;
} // namespace

class NativeLane::Held : public HeldChannel {
public:
    explicit Held(std::shared_ptr<ReadChannelState> channel)
        : channel(std::move(channel))
    {
        ++g_heldChannels;
    }
    ~Held() override { --g_heldChannels; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::shared_ptr<ReadChannelState> channel;
};

int NativeLane::heldChannelCount()
{
    return g_heldChannels;
}

namespace {

// The callback closes first, because its direct body uses the buffer on the engine's thread and
// close waits for it. Clearing alive makes a second call skip the native destroy, and tells a
// readListener resuming from its co_await to leave the channel alone.
void destroyRead(ReadChannelState& channel)
{
    if (channel.callback) {
        channel.callback->close();
    }
    if (channel.alive && channel.initialized) {
        // A failure is only logged, so callers looping over several channels still reach the rest.
        try {
            channelDestroyRead(channel.buffer.ptr());
        } catch (const std::exception& e) {
            qWarning() << "channel_destroy_read failed:" << e.what();
        }
    }
    channel.alive = false;
}

void destroyWrite(WriteChannelState& channel)
{
    if (channel.callback) {
        channel.callback->close();
    }
    if (channel.alive && channel.initialized) {
        try {
            channelDestroyWrite(channel.buffer.ptr());
        } catch (const std::exception& e) {
            qWarning() << "channel_destroy_write failed:" << e.what();
        }
    }
    channel.alive = false;
}

QByteArray cancelledAnswer()
{
    return QByteArray(1, char(ORVEL_ANSWER_CANCELLED));
}

} // namespace

NativeLane::NativeLane(int64_t handle)
    : _handle(handle)
{
}

NativeLane::~NativeLane() = default;

// submit uses shared_from_this, which needs the lane to be owned by a shared_ptr already.
std::shared_ptr<NativeLane> NativeLane::create(int64_t handle)
{
    return std::shared_ptr<NativeLane>(new NativeLane(handle));
}

QCoro::Task<LaneSubmitResult> NativeLane::submit(LaneJob job)
{
    // A killed lane answers as cancelled instead of throwing, so callers handle a late submit like
    // a job caught by the kill.
    if (_killed) {
        Promise<LaneSubmitResult> done;
        done.complete(LaneSubmitResult{cancelledAnswer(), {}});
        return done.future();
    }
    for (const auto& held : _held) {
        held->channel->buffer.clearFlags(ORVEL_READ_FLAG_ENGINE_MARK);
    }

    auto memory = std::make_shared<JobMemory>();
    memory->keepSources = job.keepSources;
    try {
        // This constructor copies the bytes, so the pointer given to the engine does not depend on
        // the caller's job.
        memory->request = QByteArray(job.request.constData(), job.request.size());
        const size_t sources = size_t(job.sources.size());
        const size_t sinks = size_t(job.sinks.size());
        // Never hand out null arrays, even for zero counts.
        memory->readPointers.reserve(std::max<size_t>(sources, 1));
        memory->readCallbacks.reserve(std::max<size_t>(sources, 1));
        memory->sourceLengths.reserve(std::max<size_t>(sources, 1));
        memory->keepFlags.reserve(std::max<size_t>(sources, 1));
        memory->writePointers.reserve(std::max<size_t>(sinks, 1));
        memory->writeCallbacks.reserve(std::max<size_t>(sinks, 1));

        // Bound here, on the main thread: held reads and writes a sink takes
        // itself signal from the engine's.
        const channel_signal_read_fn signalRead = sources > 0 ? readChannelSignaller() : nullptr;
        const channel_signal_write_fn signalWrite = sinks > 0 ? writeChannelSignaller() : nullptr;
        for (size_t i = 0; i < sources; ++i) {
            auto channel = std::make_shared<ReadChannelState>();
            channel->source = job.sources[qsizetype(i)];
            // Stored before the native init, so that if the init throws the catch below still
            // finds the channel; initialized is then false and destroyRead skips the native
            // destroy.
            memory->reads.push_back(channel);
            channelInitRead(channel->buffer.ptr());
            channel->initialized = true;
            std::weak_ptr<ReadChannelState> weak = channel;
            ReadChannelState* direct = channel.get();
            // The first body may run later, so it takes a weak pointer and does nothing once the
            // channel is gone; a strong one would be a cycle, as the channel owns the callback.
            // The direct body can use a raw pointer because destroyRead closes the callback,
            // waiting for that body, before the channel goes.
            channel->callback = NativeCallback::create(
                [weak]() {
                    if (auto strong = weak.lock()) {
                        readListener(strong, &channelSignalRead);
                    }
                },
                [direct, signalRead]() { return answerHeldRead(*direct, signalRead); });
            memory->readPointers.push_back(channel->buffer.ptr());
            memory->readCallbacks.push_back(channel->callback->pointer());
            memory->sourceLengths.push_back(channel->source->length());
            // With three sources and keepSources {0, 2} the flags become 1, 0, 1.
            memory->keepFlags.push_back(job.keepSources.contains(int(i)) ? 1 : 0);
        }
        for (size_t i = 0; i < sinks; ++i) {
            auto channel = std::make_shared<WriteChannelState>();
            channel->sink = job.sinks[qsizetype(i)];
            memory->writes.push_back(channel);
            channelInitWrite(channel->buffer.ptr());
            channel->initialized = true;
            std::weak_ptr<WriteChannelState> weak = channel;
            WriteChannelState* direct = channel.get();
            channel->callback = NativeCallback::create(
                [weak]() {
                    if (auto strong = weak.lock()) {
                        writeListener(strong, &channelSignalWrite);
                    }
                },
                [direct, signalWrite]() { return answerWriteHere(*direct, signalWrite); });
            memory->writePointers.push_back(channel->buffer.ptr());
            memory->writeCallbacks.push_back(channel->callback->pointer());
        }
    } catch (...) {
        // The engine has not been given these channels yet, so they are destroyed without a lane
        // release.
        for (auto& channel : memory->reads) {
            destroyRead(*channel);
        }
        for (auto& channel : memory->writes) {
            destroyWrite(*channel);
        }
        throw;
    }

    const qint64 id = job.id;
    auto self = shared_from_this();
    // The port's closure holds the lane, and the lane holds the port through _pending. This cycle
    // keeps the lane alive until the entry is erased, by onAnswer or by the catch below.
    memory->port = std::make_unique<ReceivePort>([self, id](QByteArray bytes) { self->onAnswer(id, std::move(bytes)); });
    // Filed before laneSubmit, so an answer finds its entry. The id must not belong to a job still
    // pending: that job's entry would be reused and its memory replaced.
    Pending& pending = _pending[id];
    pending.memory = memory;
    auto future = pending.promise.future();

    try {
        laneSubmit(_handle, id, reinterpret_cast<const uint8_t*>(memory->request.constData()),
            uint32_t(memory->request.size()), int32_t(memory->reads.size()), memory->readPointers.data(),
            memory->readCallbacks.data(), memory->sourceLengths.data(), memory->keepFlags.data(),
            int32_t(memory->writes.size()), memory->writePointers.data(), memory->writeCallbacks.data(),
            memory->port->number());
    } catch (...) {
        _pending.erase(id);
        // Passing true stops cleanUp from sparing any source. The local shared pointer still owns
        // the memory here, though the entry is gone.
        cleanUp(*memory, true);
        throw;
    }
    return future;
}

void NativeLane::onAnswer(qint64 id, QByteArray bytes)
{
    auto it = _pending.find(id);
    if (it == _pending.end()) {
        return;
    }
    // Moved to a local, which keeps the job's memory alive through cleanUp, while freeAfterKill
    // sees only the other jobs in _pending.
    Pending pending = std::move(it->second);
    _pending.erase(it);
    const bool completedByKill = pending.promise.isComplete();
    if (!completedByKill) {
        // Must come before cleanUp: buildResult sets answeredSuccess, which decides whether kept
        // sources are spared.
        pending.promise.complete(buildResult(*pending.memory, std::move(bytes)));
    }
    cleanUp(*pending.memory, completedByKill);
    freeAfterKill();
}

LaneSubmitResult NativeLane::buildResult(JobMemory& memory, QByteArray bytes)
{
    LaneSubmitResult result;
    result.bytes = std::move(bytes);
    // Only a success keeps its sources: after an error or a cancellation the
    // engine holds no document over them, and cleanUp frees their channels.
    memory.answeredSuccess = !result.bytes.isEmpty() && result.bytes.at(0) == char(1);
    if (!memory.answeredSuccess) {
        return result;
    }
    QList<int> keep(memory.keepSources.begin(), memory.keepSources.end());
    std::sort(keep.begin(), keep.end());
    for (int index : keep) {
        // Indexes naming no source are skipped: keepSources {0, 2, 5} with three sources holds 0
        // and 2.
        if (index < 0 || size_t(index) >= memory.reads.size() || !memory.reads[size_t(index)]->callback) {
            continue;
        }
        auto held = std::make_shared<Held>(memory.reads[size_t(index)]);
        _held.push_back(held);
        result.held.emplace(index, held);
    }
    return result;
}

void NativeLane::cleanUp(JobMemory& memory, bool completedByKill)
{
    if (memory.port) {
        memory.port->close();
    }
    for (size_t i = 0; i < memory.reads.size(); ++i) {
        const bool asked = memory.keepSources.contains(int(i));
        // Held only when a success answer took it over (buildResult). The
        // others are freed here: a job the kill answered, or one that failed
        // or was cancelled, left no document over them; the engine is told
        // to forget the channel all the same before its memory goes.
        if (asked && !completedByKill && memory.answeredSuccess) {
            continue;
        }
        // With two sources, keepSources {1} and a failed answer, source 0 is destroyed directly
        // while source 1 is released to the lane first. After a kill the lane handle is no longer
        // called.
        if (asked && !_killed && memory.reads[i]->alive && memory.reads[i]->initialized) {
            try {
                laneChannelRelease(_handle, memory.reads[i]->buffer.ptr());
            } catch (const std::exception& e) {
                qWarning() << "lane_channel_release failed:" << e.what();
            }
        }
        destroyRead(*memory.reads[i]);
    }
    for (auto& channel : memory.writes) {
        destroyWrite(*channel);
    }
}

// The pointers do not own their blocks and are valid only while the channels stay held.
std::vector<void*> NativeLane::heldChannelBlocks() const
{
    std::vector<void*> blocks;
    for (const auto& held : _held) {
        blocks.push_back(held->channel->buffer.ptr());
    }
    return blocks;
}

void NativeLane::cancelJob(qint64 id)
{
    // Leaves the pending entry in place; the job still ends through onAnswer.
    if (!_killed) {
        laneJobCancel(_handle, id);
    }
}

void NativeLane::releaseHeld(HeldToken token)
{
    if (_killed || !token) {
        return;
    }
    // Matched by address, so a token already released, or one from another lane, is ignored.
    auto it = std::find_if(_held.begin(), _held.end(), [&](const auto& h) { return h.get() == token.get(); });
    if (it == _held.end()) {
        return;
    }
    auto held = *it;
    _held.erase(it);
    // The engine lets go of the channel before it is destroyed.
    laneChannelRelease(_handle, held->channel->buffer.ptr());
    destroyRead(*held->channel);
}

void NativeLane::kill()
{
    if (_killed) {
        return;
    }
    _killed = true;
    try {
        laneKill(_handle);
    } catch (const std::exception& e) {
        qWarning() << "lane_kill failed:" << e.what();
    }
    // Only the promises are completed. The entries stay, because the engine may still use their
    // memory until it answers.
    for (auto& [id, pending] : _pending) {
        pending.promise.complete(LaneSubmitResult{cancelledAnswer(), {}});
    }
    freeAfterKill();
}

void NativeLane::freeAfterKill()
{
    // Called by kill and after each answer. With two jobs pending at the kill, kill's own call and
    // the first answer return here; the second answer frees the held channels.
    if (!_killed || !_pending.empty()) {
        return;
    }
    auto held = std::exchange(_held, {});
    for (auto& h : held) {
        destroyRead(*h->channel);
    }
}

} // namespace sheaf
