#pragma once
// The requests of the image tools: plain values built once when a run is
// submitted from what the screen shows, handed to the tool's runner
// (image_tool_runners.h), which knows no window. Where a tool has a rule of
// its own (the compression's size floor), its request is the rule's one home.
#include <QString>

namespace orvel {

struct CompressImageRequest {
    // The smallest size target, in bytes.
    static constexpr qint64 minimumTargetBytes = 10 * 1024;

    QString input;
    qint64 targetBytes = 0;
    // The quality ladder may go below its normal floor.
    bool allowBelowFloor = false;

    bool targetTooSmall() const { return targetBytes < minimumTargetBytes; }
};

} // namespace orvel
