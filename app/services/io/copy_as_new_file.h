#pragma once
// The copy of a file as a new file of the user's. Qt Core only, so the
// fuzzers that build writers on their own can take it too.
#include <QString>

namespace orvel {

// Copies source to target, which must not exist yet: the copy's mode is 0666
// less the umask, never the source's (a picked or private file may be
// readable by its owner only). A failed copy leaves no target. Blocks on the
// disk: for worker threads.
bool copyAsNewFile(const QString& source, const QString& target);

} // namespace orvel
