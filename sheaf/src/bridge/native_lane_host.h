#pragma once
// Spawns engine lanes. The first spawn of the process registers the posting
// function with the engine; a failed registration is tried again next time.
// A lane the engine cannot start (no thread, no memory) fails the spawn with
// a PdfEngineError.
#include "bridge/lane.h"

namespace sheaf {

class NativeLaneHost : public LaneHost {
public:
    LanePtr spawn() override;
    int defaultLaneCount() const override;

    // Half the logical processors, at least 2.
    static int laneCountFor(int logicalProcessors);
    // Whether the posting function has been registered in this process.
    static bool isPostFunctionRegistered();
};

LaneHostPtr createLaneHost();

} // namespace sheaf
