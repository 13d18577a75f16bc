#pragma once
// The file primitives every writer shares: the atomic whole-file write, the
// quiet delete, the cleaning of a user-visible file name and the naming of an
// output after its input.
#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "core/app_exception.h"

namespace orvel {

// Writes bytes as the whole content of target through the hidden sibling
// "." + name + ".part", flushed to the device and renamed over the target, on
// a worker thread. Gives back the target. The target never holds a partial
// write: on failure the staging file is removed and the old content stays.
// Fails with a FileSystemError whose message is "Nothing to write" and whose
// path is empty for empty bytes.
QCoro::Task<QString> writeBytesAtomic(QString target, QByteArray bytes);

// Deletes file when it is given and exists; file-system failures are
// swallowed.
QCoro::Task<void> deleteQuietly(QString file);
// The same, synchronously.
void deleteQuietlyNow(const QString& file);

// A name that is safe as one path component: separators, reserved and control
// characters become "_", leading dots and trailing dots and spaces go, "." and
// ".." and Windows device names (CON, NUL, COM1 ...) are renamed, the base is
// cut to 80 characters and the extension lower-cased (and capped).
QString sanitizeFileName(const QString& name);

// The base name of input without its extension, "-", suffix, and extension
// (with a "." put in front when missing). Not sanitised.
QString derivedName(const QString& inputPath, const QString& suffix, const QString& extension);

} // namespace orvel
