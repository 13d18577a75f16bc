/*
 * Writes chunks to a file without blocking the caller: the coroutine methods run each blocking
 * step on fileIoPool() and resume with its result. Steps report failure as a message, empty on
 * success, which throwIfFailed() turns into an exception. Sink and worker share the open file
 * without a lock, so a caller awaits one step before starting the next. createNow(), closeNow()
 * and takeFileHere() work on the calling thread instead. _closed is set before closing starts, so
 * closeFile() runs at most once for a sink.
 */
#include "sheaf/io/file_sink.h"

#include "io/file_io_pool.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sheaf {

// Touched by one worker step at a time: the sink awaits each step before it
// starts the next.
struct FileSink::File {
    QFile file;
};

namespace {

using FilePtr = std::shared_ptr<FileSink::File>;

QString openFile(FilePtr f, QString path)
{
    f->file.setFileName(path);
    if (!f->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, f->file.errorString());
    }
    return {};
}

QString createFile(FilePtr f, QString path)
{
    f->file.setFileName(path);
    // NewOnly makes the open fail when the path exists, so an existing file is left untouched.
    if (!f->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return QStringLiteral("Cannot create %1: %2").arg(path, f->file.errorString());
    }
    return {};
}

QString writeAll(FilePtr f, QByteArray chunk)
{
    qint64 done = 0;
    while (done < chunk.size()) {
        const qint64 n = f->file.write(chunk.constData() + done, chunk.size() - done);
        // Zero counts as failure too, as the loop would otherwise never end. A short write goes
        // on: 6 of 10 bytes taken leaves done at 6 and asks for 4 more.
        if (n <= 0) {
            return QStringLiteral("Cannot write %1: %2").arg(f->file.fileName(), f->file.errorString());
        }
        done += n;
    }
    return {};
}

bool syncToDisk(int handle)
{
#ifdef Q_OS_WIN
    return _commit(handle) == 0;
#else
    // EINVAL: a pipe or device that has nothing to sync.
    return ::fsync(handle) == 0 || errno == EINVAL;
#endif
}

QString closeFile(FilePtr f, bool sync)
{
    QString error;
    // Flush comes before the sync, which sees only bytes already handed to the system, and both
    // need the handle that close() gives up. The file is closed even after a failure, and the
    // first error is the one returned.
    if (!f->file.flush()) {
        error = QStringLiteral("Cannot write %1: %2").arg(f->file.fileName(), f->file.errorString());
    } else if (sync && !syncToDisk(f->file.handle())) {
        error = QStringLiteral("Cannot save %1 to the disk: %2").arg(f->file.fileName(), qt_error_string());
    }
    f->file.close();
    if (error.isEmpty() && f->file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot close %1: %2").arg(f->file.fileName(), f->file.errorString());
    }
    return error;
}

void throwIfFailed(const QString& error)
{
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
}

} // namespace

FileSink::FileSink(QString path, std::shared_ptr<File> file)
    : _path(std::move(path))
    , _file(std::move(file))
{
}

FileSink::~FileSink()
{
    if (!_closed) {
        _closed = true;
        // The message is dropped, as a destructor must not throw; a caller who needs the error
        // closes the sink first.
        closeFile(_file, true);
    }
}

std::shared_ptr<FileSink> FileSink::createNow(const QString& path)
{
    auto file = std::make_shared<File>();
    throwIfFailed(openFile(file, path));
    return std::shared_ptr<FileSink>(new FileSink(path, std::move(file)));
}

QCoro::Task<std::shared_ptr<FileSink>> FileSink::create(QString path)
{
    auto file = std::make_shared<File>();
    const QString error = co_await QtConcurrent::run(fileIoPool(), &openFile, file, path);
    throwIfFailed(error);
    co_return std::shared_ptr<FileSink>(new FileSink(path, std::move(file)));
}

QCoro::Task<std::shared_ptr<FileSink>> FileSink::createNew(QString path)
{
    auto file = std::make_shared<File>();
    const QString error = co_await QtConcurrent::run(fileIoPool(), &createFile, file, path);
    throwIfFailed(error);
    co_return std::shared_ptr<FileSink>(new FileSink(path, std::move(file)));
}

QCoro::Task<void> FileSink::write(QByteArray chunk)
{
    if (_closed) {
        throw std::runtime_error(QStringLiteral("Write to closed file %1").arg(_path).toStdString());
    }
    // The worker keeps the file alive even if the sink goes away meanwhile.
    const QString error = co_await QtConcurrent::run(fileIoPool(), &writeAll, _file, std::move(chunk));
    throwIfFailed(error);
}

DataSink::FileTake FileSink::takeFileHere(const char* path, qint64 length)
{
#ifdef Q_OS_WIN
    (void)path;
    (void)length;
    return FileTake::declined;
#else
    QFile& file = _file->file;
    struct stat staged {};
    struct stat given {};
    // Only an untouched sink can take a file: nothing written yet, both regular files, the length
    // as announced, and the same device, since a hard link cannot cross file systems. Declining
    // here changes nothing.
    if (_closed || !file.isOpen() || file.pos() != 0 || ::fstat(file.handle(), &staged) != 0 || !S_ISREG(staged.st_mode)
        || staged.st_size != 0 || ::stat(path, &given) != 0 || !S_ISREG(given.st_mode) || given.st_size != length
        || given.st_dev != staged.st_dev) {
        return FileTake::declined;
    }
    const QByteArray target = QFile::encodeName(_path);
    // Linked under a side name first, because linkat() does not replace an existing target while
    // rename() does, in one step.
    const QByteArray link = target + ".taking";
    // A file the engine made without a name links in once (another one, or
    // one on another file system, does not: its bytes come as chunks).
    if (::linkat(AT_FDCWD, path, AT_FDCWD, link.constData(), AT_SYMLINK_FOLLOW) != 0) {
        return FileTake::declined;
    }
    // The taken file gets the permission bits of the file it replaces.
    if (::chmod(link.constData(), staged.st_mode & 07777) != 0 || ::rename(link.constData(), target.constData()) != 0) {
        ::unlink(link.constData());
        return FileTake::declined;
    }
    // The path names the taken file now; the flush, sync and close act on it.
    file.close();
    file.setFileName(_path);
    // Append keeps the taken bytes; WriteOnly alone would truncate them. A failure here is not a
    // decline, as the path already names the other file and no open one is left for chunks.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return FileTake::failed;
    }
    return FileTake::taken;
#endif
}

void FileSink::closeNow()
{
    if (_closed) {
        return;
    }
    _closed = true;
    throwIfFailed(closeFile(_file, true));
}

QCoro::Task<void> FileSink::close() { return closeSynced(true); }

QCoro::Task<void> FileSink::closeUnsynced() { return closeSynced(false); }

QCoro::Task<void> FileSink::closeSynced(bool sync)
{
    if (_closed) {
        co_return;
    }
    // Set before the await, so a write or second close arriving meanwhile does not reach the file.
    _closed = true;
    const QString error = co_await QtConcurrent::run(fileIoPool(), &closeFile, _file, sync);
    throwIfFailed(error);
}

} // namespace sheaf
