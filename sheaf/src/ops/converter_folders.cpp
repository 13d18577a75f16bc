#include "sheaf/ops/converter_folders.h"

#include "ffi/engine_entry_points.h"
#include "ffi/engine_library.h"
#include "io/file_io_pool.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace sheaf {

QCoro::Task<int> removeStaleConverterFolders()
{
    remove_stale_converter_folders_fn remove = nullptr;
    try {
        remove = staleConverterFoldersRemover();
    } catch (const EngineLookupError&) {
        // Without an engine no conversion runs, and nothing is left to tidy.
        co_return 0;
    }
    const auto removing = [remove] { return int(remove()); };
    const int removed = co_await QtConcurrent::run(fileIoPool(), removing);
    co_return removed;
}

} // namespace sheaf
