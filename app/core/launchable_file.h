#pragma once
// Whether a file is a program, script or installer that a desktop handler
// might run rather than show: an executable, script, launcher or package by
// its name (".sh", ".desktop", ".kdelnk", ".AppImage", ".exe", ".bat",
// ".jar", ".jnlp", ".py", ".deb", ".flatpakref" and their kin), or a regular
// file whose first bytes are an ELF, PE or "#!" header or a desktop entry's
// group ("[Desktop Entry]" after an optional byte order mark, blank space
// and comment lines), or that carries an execute bit. Orvel never hands such
// a file to the system, not even through "open in another app". Reads at
// most the file's first 4 KiB; a file that cannot be read is judged by its
// name.
#include <QString>

namespace orvel {

bool isLaunchableFile(const QString& path);

} // namespace orvel
