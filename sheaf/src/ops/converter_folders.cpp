#include "sheaf/ops/converter_folders.h"

#include "ffi/engine_entry_points.h"
#include "ffi/engine_library.h"
#include "io/file_io_pool.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace sheaf {

QCoro::Task<int> removeStaleConverterFolders()
{
    // The engine is loaded on the worker, with the libraries it needs: early
    // in the session (this runs at start), before a document asks for it,
    // and off the main thread.
    const QString library = engineLibraryPath();
    // A named future: the lambda, which holds a string, is no temporary
    // across the await.
    QFuture<int> removing = QtConcurrent::run(fileIoPool(), [library] {
        try {
            const auto remove = reinterpret_cast<remove_stale_converter_folders_fn>(
                lookupEngineSymbolFrom(library, "remove_stale_converter_folders"));
            return int(remove());
        } catch (const EngineLookupError&) {
            // Without an engine no conversion runs, and nothing is left to tidy.
            return 0;
        }
    });
    const int removed = co_await removing;
    co_return removed;
}

} // namespace sheaf
