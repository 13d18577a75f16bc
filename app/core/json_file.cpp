/*
 * Reads a file in chunks of at most 64 KiB into one byte array, checking the cap against the
 * declared size first and then against the bytes that really arrive.
 */
#include "core/json_file.h"

#include "core/file_system_error.h"
#include "core/invalid_input_error.h"

#include <QFile>

#include <algorithm>

namespace orvel {

namespace {

[[noreturn]] void refuseTooLarge(const QString& path, qint64 maxBytes)
{
    throw InvalidInputError(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
}

} // namespace

QByteArray readJsonFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const FileSystemErrorKind kind = file.exists() ? FileSystemErrorKind::general
                                                       : FileSystemErrorKind::pathNotFound;
        throw FileSystemError(kind, path, file.errorString());
    }
    const qint64 declared = file.size(); // 0 for a device that has no size
    if (declared > maxBytes) {
        refuseTooLarge(path, maxBytes);
    }
    QByteArray bytes;
    // declared is at most maxBytes by now, so the size a file claims cannot reserve more than the
    // cap.
    bytes.reserve(declared);
    char chunk[64 * 1024];
    while (true) {
        // One byte past the cap tells a file that grew since its size was read.
        const qint64 wanted = std::min<qint64>(sizeof chunk, maxBytes + 1 - bytes.size());
        const qint64 got = file.read(chunk, wanted);
        if (got < 0) {
            throw FileSystemError(FileSystemErrorKind::general, path, file.errorString());
        }
        // The request is never for zero bytes: with a cap of 100 and 100 bytes held it still asks
        // for 1. A result of 0 therefore means the end of the file.
        if (got == 0) {
            break;
        }
        bytes.append(chunk, got);
        if (bytes.size() > maxBytes) {
            refuseTooLarge(path, maxBytes);
        }
    }
    return bytes;
}

} // namespace orvel
