#pragma once
// Reading a JSON file the program keeps (preferences, the documents index,
// markup sidecars) with a cap on its size, so that a planted or runaway file
// cannot take the program's memory before a parser ever sees it. Each kind of
// file names its own cap, generous for real use. Any thread.
#include <QByteArray>
#include <QString>

namespace orvel {

// The whole file at path when it holds at most maxBytes. A larger file
// raises InvalidInputError, which the readers treat as a damaged file; the
// size is checked before reading and again while reading, so a file that
// grows meanwhile (or a device with no size) is refused all the same.
// A file that cannot be opened or read raises FileSystemError.
QByteArray readJsonFile(const QString& path, qint64 maxBytes);

} // namespace orvel
