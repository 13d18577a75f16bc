#pragma once
// Folders that hold Orvel's private state (the private root, the temporary
// and cache folders, the preferences' folder): only their owner may enter
// them, whatever the umask says.
#include <QString>

namespace orvel {

// Makes path a folder of mode 0700: missing folders on the way are created
// 0700 too, and an existing folder of this user is tightened to 0700. False,
// and nothing changed, when path is a link (wherever it leads), not a folder,
// or a folder of another owner: someone else could see or swap what goes in.
// Links among the folders above path are followed.
bool makePrivateFolder(const QString& path);

} // namespace orvel
