#pragma once
// Results of repair and resize, and the small values their steps pass on.
#include <QString>

namespace orvel {

struct RepairResult {
    QString file;
    int pages = 0;
    bool rasterized = false;
    int total = 0; // pages the damaged file reported
};

struct ResizeResult {
    QString file;
    int kept = 0;
    int resized = 0;
};

// The bytes of a file worth keeping: from its first "%PDF-" to just after
// its last "%%EOF" (and its line end), or to its end with an end marker added.
struct ByteRange {
    qint64 start = 0;
    qint64 end = 0;
    bool addEof = false;
};

struct ResizeFit {
    double scale = 1;
    double width = 0; // points, after the orientation rule
    double height = 0;
};

} // namespace orvel
