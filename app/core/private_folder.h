#pragma once
// Folders that hold Orvel's private state (the private root, the temporary
// and cache folders, the preferences' folder): only their owner may enter
// them, whatever the umask says.
#include <QString>

namespace orvel {

// Makes path a folder of mode 0700: missing folders on the way are created
// 0700 too, and an existing folder is tightened to 0700. A link standing at
// path is left as it is (never followed into a chmod) and counts when it
// leads to a folder. False when path is not a folder afterwards.
bool makePrivateFolder(const QString& path);

} // namespace orvel
