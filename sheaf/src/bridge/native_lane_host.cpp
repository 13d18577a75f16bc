/*
 * Starts engine lanes and decides how many a process should run: a spawn makes sure the engine can
 * post answers, then asks it for a lane and wraps the returned handle in a NativeLane.
 */
#include "bridge/native_lane_host.h"

#include "bridge/native_lane.h"
#include "ffi/engine_entry_points.h"
#include "runtime/receive_port.h"
#include "sheaf/types/pdf_errors.h"

#include <QThread>

namespace sheaf {

namespace {
bool g_registered = false;
} // namespace

LanePtr NativeLaneHost::spawn()
{
    if (!g_registered) {
        storePostCallback(enginePostFunction());
        // Set only once the call has returned, so a throw leaves it false.
        g_registered = true;
    }
    const int64_t handle = laneSpawn();
    if (handle == 0) {
        // Without a lane every request would end as if cancelled; say why.
        throw PdfEngineError(QStringLiteral("The PDF engine could not start a worker lane"));
    }
    return NativeLane::create(handle);
}

int NativeLaneHost::laneCountFor(int logicalProcessors)
{
    // Rounds down: 9 processors give 4, while 3 give 1, which becomes 2.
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
