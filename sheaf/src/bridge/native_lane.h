#pragma once
// The application's side of one engine lane. For each job it prepares the
// native memory (request, channel arrays, one channel per source and sink),
// opens a receive port for the answer and submits the job. A job's memory
// lives until the engine's answer arrives, even after the lane is killed.
// Read channels the engine keeps after a successful job become held channels
// until released; after an error or a cancellation nothing is kept. Main
// thread only; the lane stays alive while any of its jobs is pending.
#include "bridge/lane.h"
#include "runtime/promise.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sheaf {

class NativeLane : public Lane, public std::enable_shared_from_this<NativeLane> {
public:
    static std::shared_ptr<NativeLane> create(int64_t handle);
    ~NativeLane() override;

    QCoro::Task<LaneSubmitResult> submit(LaneJob job) override;
    void cancelJob(qint64 id) override;
    void releaseHeld(HeldToken token) override;
    void kill() override;

    int64_t handle() const { return _handle; }
    bool isKilled() const { return _killed; }
    int pendingCount() const { return int(_pending.size()); }
    int heldCount() const { return int(_held.size()); }
    // The native blocks of the held channels, in the order they were kept.
    std::vector<void*> heldChannelBlocks() const;
    // Held channels of every lane of the process that are not freed yet.
    static int heldChannelCount();

    struct JobMemory;
    class Held;

private:
    explicit NativeLane(int64_t handle);

    struct Pending {
        Promise<LaneSubmitResult> promise;
        std::shared_ptr<JobMemory> memory;
    };

    void onAnswer(qint64 id, QByteArray bytes);
    LaneSubmitResult buildResult(JobMemory& memory, QByteArray bytes);
    void cleanUp(JobMemory& memory, bool completedByKill);
    void freeAfterKill();

    int64_t _handle;
    bool _killed = false;
    std::map<qint64, Pending> _pending;
    std::vector<std::shared_ptr<Held>> _held; // insertion order
};

} // namespace sheaf
