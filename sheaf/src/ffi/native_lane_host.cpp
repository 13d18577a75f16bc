/*
 * Starts native lanes and picks how many to run. The first spawn stores the engine's post callback
 * before it creates a lane; hosts share g_registered, so later spawns skip that step.
 */
#include "ffi/native_lane_host.h"

#include "bridge/native_lane.h"
#include "ffi/engine_entry_points.h"
#include "runtime/receive_port.h"

#include <QThread>

namespace sheaf {

namespace {
bool g_registered = false;
} // namespace

LanePtr NativeLaneHost::spawn()
{
    if (!g_registered) {
        storePostCallback(enginePostFunction());
        g_registered = true;
    }
    return NativeLane::create(laneSpawn());
}

int NativeLaneHost::laneCountFor(int logicalProcessors)
{
    // Integer division: 8 gives 4, while 3 gives 1 and becomes 2.
    const int half = logicalProcessors / 2;
    return half >= 2 ? half : 2;
}

int NativeLaneHost::defaultLaneCount() const
{
    return laneCountFor(QThread::idealThreadCount());
}

bool NativeLaneHost::isPostFunctionRegistered()
{
    return g_registered;
}

LaneHostPtr createLaneHost()
{
    return std::make_shared<NativeLaneHost>();
}

} // namespace sheaf
