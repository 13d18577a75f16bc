#pragma once
// What the router needs of a lane and of the host that spawns lanes. The
// engine's native lanes (NativeLane, NativeLaneHost) are the implementation
// the bridge uses.
#include "sheaf/io/data_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>

#include <map>
#include <memory>

namespace sheaf {

// A read channel the engine kept after a job; opaque to the router.
class HeldChannel {
public:
    virtual ~HeldChannel() = default;
};
using HeldToken = std::shared_ptr<HeldChannel>;

struct LaneJob {
    qint64 id = 0;
    QByteArray request;
    QList<DataSourcePtr> sources;
    QList<DataSinkPtr> sinks;
    QSet<int> keepSources;
};

struct LaneSubmitResult {
    QByteArray bytes;
    std::map<int, HeldToken> held; // source index -> kept channel
};

class Lane {
public:
    virtual ~Lane() = default;
    // Completes with the engine's answer, or the cancelled answer once the
    // lane is killed; fails only when preparing the job fails.
    virtual QCoro::Task<LaneSubmitResult> submit(LaneJob job) = 0;
    virtual void cancelJob(qint64 id) = 0;
    virtual void releaseHeld(HeldToken token) = 0;
    virtual void kill() = 0;
};
using LanePtr = std::shared_ptr<Lane>;

class LaneHost {
public:
    virtual ~LaneHost() = default;
    virtual LanePtr spawn() = 0;
    virtual int defaultLaneCount() const = 0;
};
using LaneHostPtr = std::shared_ptr<LaneHost>;

} // namespace sheaf
