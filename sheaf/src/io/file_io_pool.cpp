/*
 * Builds a four-thread pool on first use and returns it thereafter.
 */
#include "io/file_io_pool.h"

namespace sheaf {

QThreadPool* fileIoPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

} // namespace sheaf
