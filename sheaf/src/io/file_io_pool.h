#pragma once
// The worker threads on which file sources and sinks read and write, so that
// a slow disk never stalls the main thread. A pool of its own: file work must
// not wait behind the CPU-bound jobs of the global pool.
#include <QThreadPool>

namespace sheaf {

QThreadPool* fileIoPool();

} // namespace sheaf
