#pragma once
// The file primitives every writer shares: the atomic whole-file write, the
// quiet delete, the cleaning of a user-visible file name and the naming of an
// output after its input.
#include "services/jobs/job_task.h"
#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

#include "core/app_exception.h"

namespace orvel {

// Writes bytes as the whole content of target through a hidden sibling of its
// own (uniqueStagingPath), flushed to the device and renamed over the target, on
// a worker thread, as a new file of the user's (mode 0666 less the umask).
// Gives back the target. The target never holds a partial
// write: on failure the staging file is removed and the old content stays.
// Fails with a FileSystemError whose message is "Nothing to write" and whose
// path is empty for empty bytes.
JobTask<QString> writeBytesAtomic(QString target, QByteArray bytes);

// Plain functions for worker threads (they block on the disk):
// The bytes written into path (which exists or is created), flushed to the
// device and closed, every step checked; on failure error says which failed.
// A link at path is refused, never written through. For a file the caller
// made itself (a staging file); a whole file that others may see half-written
// goes through replaceFileAtomically instead.
bool writeFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same into a staging file that must not exist yet (createStagingFile):
// fails rather than write through a link or over a file already there, and
// removes what it made when a later step fails.
bool writeNewFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Flushes staging to the device, renames it over target and makes the rename
// durable: a crash never leaves target naming a half-written file.
bool commitDurably(const QString& staging, const QString& target, QString* error = nullptr);
// The rename and its folder's flush, for a staging file already flushed to
// the device.
bool renameDurably(const QString& staging, const QString& target, QString* error = nullptr);
// The rename alone, for a staging file already flushed to the device: the
// caller makes it durable with syncFolderOf, once for a batch of files.
bool renameFlushed(const QString& staging, const QString& target, QString* error = nullptr);
// Flushes the folder of path (its renames and new names) to the device.
bool syncFolderOf(const QString& path);
// Starts flushing the content of path to the device on a pool of threads kept
// for such waits (they wait on the device, not the processor, and would hold
// up file work on the shared pools); the future answers whether it did.
// Several at once overlap their waits.
QFuture<bool> startSyncFile(const QString& path);

// Deletes file when it is given and exists; file-system failures are
// swallowed.
JobTask<void> deleteQuietly(QString file);
// The same, synchronously.
void deleteQuietlyNow(const QString& file);
// Removes path and, for a folder, everything in it, never following a link: a
// link (to a folder or not) is removed as a link, also one swapped in for a
// folder while the removal runs (each folder is entered through a descriptor
// opened without following links). True when nothing is left (also when
// nothing was there). Blocks on the disk.
bool removeTreeNow(const QString& path);

// Moves from to to by renaming it as it stands, never following a link (a
// link moves as a link, a folder with all it holds) and never over anything
// already at to, unless that is from itself under another spelling (a
// case-insensitive file system). Within one file system only; false with
// errno set otherwise.
bool moveNoFollow(const QString& from, const QString& to);

// A name that is safe as one path component: bidirectional controls go,
// separators, reserved and control characters become "_" (or go where a
// space beside them stands for them: "a / b" gives "a b"), leading dots and
// dashes and trailing dots and spaces go, "." and
// ".." and Windows device names (CON, NUL, COM1 ...) are renamed, the base is
// cut to 80 characters and the extension lower-cased (and capped). The whole
// name is also cut to maxCleanNameBytes of UTF-8, at the end of a character
// (a grapheme cluster), the extension kept.
QString sanitizeFileName(const QString& name);

// File systems take 255 bytes a name, and the program adds to a clean name
// the " (n)" that makes it unique in its folder (up to 16 bytes, a 13-digit
// number) and, while the file is written, the hidden staging name's "." in
// front and "." + token + ".part" behind (39 bytes: a 7-digit process, a
// 13-digit time and a 10-digit count): 200 + 16 + 39 = 255.
inline constexpr qsizetype maxCleanNameBytes = 200;

// The stem of input (its name without leading dots and without its last
// extension; "file" when nothing is left), "-", suffix, and extension
// (with a "." put in front when missing). A stem that already ends in
// "-" + suffix, with or without a copy number " (n)", is not given the suffix
// again, unless the suffix ends in a digit. Not sanitised.
QString derivedName(const QString& inputPath, const QString& suffix, const QString& extension);

} // namespace orvel
