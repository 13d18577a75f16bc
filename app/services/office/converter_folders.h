#pragma once

#include <QString>

namespace orvel {

// The engine's conversions run in a temporary folder named after the
// process ("orvel-engine-<pid>-..."), removed as the process ends. A process
// that dies (a crash, a kill) leaves it behind with the converter's profile
// inside; this removes such folders of processes that no longer run and that
// belong to this user. Returns how many it removed.
int removeStaleConverterFolders(const QString& base);

// The same for the system's temporary folder, on a worker thread, so a
// start never waits for it.
void removeStaleConverterFoldersInBackground();

} // namespace orvel
