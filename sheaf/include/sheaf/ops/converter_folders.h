#pragma once
// An engine process that ends without cleaning up (a crash, a kill) leaves
// its temporary folder behind, office profiles and all; the application has
// the engine remove those of processes that no longer run when it starts.
#include <QCoroTask>

namespace sheaf {

// Loads the engine (main thread) and lets it walk the temporary folder on a
// worker; how many folders went, 0 when the engine cannot be loaded.
QCoro::Task<int> removeStaleConverterFolders();

} // namespace sheaf
