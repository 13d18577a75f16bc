#include "sheaf/io/file_source.h"

#include "io/file_io_pool.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace sheaf {

namespace {
// Descriptors the sources hold at most: a merge of thousands of files holds
// a source for each, and a desktop session's soft limit is often 1024. Past
// it a source opens its file for each read.
constexpr int kHeldMost = 256;
std::atomic<int> heldDescriptors{0};
} // namespace

// A regular file's descriptor, opened at the first read that needs it (on the
// thread that reads) and kept until the source and every read are done.
class OpenedFile {
public:
    OpenedFile(QString path, bool regular) : _path(std::move(path)), _regular(regular) {}
    ~OpenedFile()
    {
        if (_fd >= 0) {
            ::close(_fd);
            --heldDescriptors;
        }
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // The descriptor, or -1 when the file is not a regular one (it is then
    // opened for each read) or cannot be opened now (error says why).
    int descriptor(QString& error)
    {
        std::lock_guard lock(_lock);
        if (_fd >= 0 || !_regular) {
            return _fd;
        }
        if (++heldDescriptors > kHeldMost) {
            --heldDescriptors;
            return -1;
        }
        const int fd = ::open(QFile::encodeName(_path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int failure = errno;
            error = QStringLiteral("Cannot open %1: %2").arg(_path, QString::fromLocal8Bit(std::strerror(failure)));
            --heldDescriptors;
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            --heldDescriptors;
            _regular = false;
            return -1;
        }
        _fd = fd;
        return _fd;
    }

private:
    const QString _path;
    std::mutex _lock;
    bool _regular;
    int _fd = -1;
};

namespace {

// How much a sequential read fetches at once: sixteen of the engine's blocks.
constexpr qint64 kReadAhead = qint64(1) << 20;

struct ReadOutcome {
    QByteArray bytes;
    QString error; // empty on success
};

// Reads up to count bytes through readSome (bytes read, 0 at the end, below 0
// on failure) into out, until count or the end; false when a read failed.
template <typename ReadSome>
bool readUpTo(ReadOutcome& out, qint64 count, ReadSome readSome)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const qint64 n = readSome(bytes.data() + got, count - got, got);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    bytes.truncate(got);
    out.bytes = std::move(bytes);
    return true;
}

// A read of the open descriptor. A file that no longer has a name was
// removed or replaced since: its bytes are no longer the document's.
ReadOutcome readDescriptor(const QString& path, int fd, qint64 offset, qint64 count)
{
    ReadOutcome out;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_nlink == 0) {
        out.error = QStringLiteral("Cannot read %1: the file was removed or replaced").arg(path);
        return out;
    }
    int failure = 0;
    const bool read = readUpTo(out, count, [fd, offset, &failure](char* into, qint64 wanted, qint64 got) {
        ssize_t n;
        do {
            n = ::pread(fd, into, size_t(wanted), off_t(offset + got));
        } while (n < 0 && errno == EINTR);
        failure = errno;
        return qint64(n);
    });
    if (!read) {
        out.error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(failure)));
    }
    return out;
}

ReadOutcome readRange(std::shared_ptr<OpenedFile> opened, QString path, qint64 offset, qint64 count)
{
    ReadOutcome out;
    const int fd = opened->descriptor(out.error);
    if (fd >= 0) {
        return readDescriptor(path, fd, offset, count);
    }
    if (!out.error.isEmpty()) {
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return out;
    }
    // A pipe cannot seek, but it can be read from its start.
    if (offset != 0 && !file.seek(offset)) {
        out.error = QStringLiteral("Cannot seek in %1: %2").arg(path, file.errorString());
        return out;
    }
    const bool read =
        readUpTo(out, count, [&file](char* into, qint64 wanted, qint64) { return file.read(into, wanted); });
    if (!read) {
        out.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    }
    return out;
}

// A regular file on a file system whose reads cannot wait on a server: not
// NFS, SMB/CIFS, FUSE (gvfs, sshfs), AFS, Coda, 9P or Ceph.
bool isRegular(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readableHere(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct statfs fs {};
    if (!isRegular(path) || ::statfs(name.constData(), &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL: // NFS
    case 0x517BUL: // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
        return false;
    default:
        return true;
    }
}

QByteArray valueOf(ReadOutcome outcome)
{
    if (!outcome.error.isEmpty()) {
        throw std::runtime_error(outcome.error.toStdString());
    }
    return std::move(outcome.bytes);
}

} // namespace

FileSource::FileSource(QString path)
    : _path(std::move(path)), _length(QFileInfo(_path).size()), _readsHere(readableHere(_path)),
      _file(std::make_shared<OpenedFile>(_path, isRegular(_path)))
{
}

FileSource::FileSource(QString path, qint64 length)
    : _path(std::move(path)), _length(length), _readsHere(readableHere(_path)),
      _file(std::make_shared<OpenedFile>(_path, isRegular(_path)))
{
}

FileSource::~FileSource() = default;

QByteArray FileSource::readAtNow(qint64 offset, qint64 count) const
{
    if (offset < 0 || count < 0) {
        throw std::invalid_argument("negative offset or count");
    }
    return valueOf(readRange(_file, _path, offset, count));
}

qint64 FileSource::heldCount(qint64 offset, qint64 count) const
{
    const qint64 aheadEnd = _aheadOffset + _ahead.size();
    if (count <= 0 || offset < _aheadOffset || offset >= aheadEnd
        || (offset + count > aheadEnd && aheadEnd < _length)) {
        return -1;
    }
    return std::min(count, aheadEnd - offset);
}

void FileSource::noteAnswered(qint64 end)
{
    _lastEnd = end;
    // A buffer read to its end is of no further use.
    if (end >= _aheadOffset + _ahead.size()) {
        _ahead.clear();
    }
}

std::optional<qint64> FileSource::copyHeld(qint64 offset, qint64 count, char* into)
{
    std::lock_guard lock(_lock);
    const qint64 n = heldCount(offset, count);
    if (n < 0) {
        return std::nullopt;
    }
    std::memcpy(into, _ahead.constData() + (offset - _aheadOffset), size_t(n));
    noteAnswered(offset + n);
    return n;
}

std::optional<qint64> FileSource::readHere(qint64 offset, qint64 count, char* into)
{
    if (offset < 0 || count <= 0) {
        return std::nullopt;
    }
    bool sequential = false;
    {
        std::lock_guard lock(_lock);
        const qint64 n = heldCount(offset, count);
        if (n >= 0) {
            std::memcpy(into, _ahead.constData() + (offset - _aheadOffset), size_t(n));
            noteAnswered(offset + n);
            return n;
        }
        if (!_readsHere) {
            return std::nullopt;
        }
        sequential = offset == _lastEnd;
    }
    // Outside the lock: a main-thread readAt of the same source need not wait.
    ReadOutcome outcome = readRange(_file, _path, offset, sequential ? std::max(count, kReadAhead) : count);
    if (!outcome.error.isEmpty()) {
        return std::nullopt;
    }
    const qint64 n = std::min<qint64>(count, outcome.bytes.size());
    std::memcpy(into, outcome.bytes.constData(), size_t(n));
    std::lock_guard lock(_lock);
    if (outcome.bytes.size() > count) {
        _aheadOffset = offset;
        _ahead = std::move(outcome.bytes);
    }
    _lastEnd = offset + n;
    return n;
}

QCoro::Task<QByteArray> FileSource::readAt(qint64 offset, qint64 count)
{
    if (offset < 0 || count < 0) {
        throw std::invalid_argument("negative offset or count");
    }
    std::optional<QByteArray> held;
    bool sequential = false;
    {
        std::lock_guard lock(_lock);
        const qint64 n = heldCount(offset, count);
        if (n >= 0) {
            held = _ahead.mid(offset - _aheadOffset, n);
            noteAnswered(offset + n);
        }
        sequential = offset == _lastEnd && count > 0;
    }
    if (held) {
        co_return std::move(*held);
    }
    const qint64 wanted = sequential ? std::max(count, kReadAhead) : count;
    ReadOutcome outcome = co_await QtConcurrent::run(fileIoPool(), &readRange, _file, _path, offset, wanted);
    QByteArray bytes = valueOf(std::move(outcome));
    std::lock_guard lock(_lock);
    if (bytes.size() > count) {
        _aheadOffset = offset;
        _ahead = bytes;
        bytes.truncate(count);
    }
    _lastEnd = offset + bytes.size();
    co_return bytes;
}

} // namespace sheaf
