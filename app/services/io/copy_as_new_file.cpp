/*
 * Streams the source through a 1 MiB buffer, with one flag carrying any read, write or close
 * failure to the final cleanup.
 */
#include "services/io/copy_as_new_file.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvel {

bool copyAsNewFile(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray name = QFile::encodeName(target);
    // O_EXCL fails on a taken name, even a dangling link, so the unlink below never removes an
    // earlier file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        const qint64 n = in.read(buffer.data(), chunk);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        qint64 done = 0;
        // A write may take only part of the chunk.
        while (done < n) {
            const ssize_t written = ::write(fd, buffer.constData() + done, size_t(n - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                ok = false;
                break;
            }
            done += written;
        }
    }
    // Closing stands first so that it also runs after a failed copy.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        (void)::unlink(name.constData()); // best effort on an already failing copy
    }
    return ok;
}

} // namespace orvel
