#pragma once
// Whether a file is a program or script that a desktop handler might run
// rather than show: an executable or script by its name (".sh", ".desktop",
// ".AppImage", ".exe", ".bat", ".jar", ".py" and their kin), or a regular
// file whose first bytes are an ELF, PE or "#!" header, or that carries an
// execute bit. The viewers never hand such a file to the system on a plain
// open; only an explicit "open in another app" does. Reads at most the
// file's first four bytes; a file that cannot be read is judged by its name.
#include <QString>

namespace orvel {

bool isLaunchableFile(const QString& path);

} // namespace orvel
