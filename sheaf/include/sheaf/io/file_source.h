#pragma once
// A data source over a file. The length is taken once, when the source is
// made. A regular file is opened at the first read and that descriptor serves
// every read after it (positioned reads, so threads need not take turns);
// each read that goes to the file asks the descriptor whether the file still
// has a name, so a file removed or replaced under an open document fails its
// next read as it did when each read opened the path. Anything else (a pipe)
// is opened for each read, as is a file whose source finds the process's
// share of held descriptors taken (a merge of thousands of files). A read that continues the previous one fetches a
// megabyte at once and answers the following reads from it: the engine asks
// in 64 KiB blocks, and a font program or an image read block by block paid
// a worker hop and a file open per block. Reads run on the file worker threads (fileIoPool):
// the main thread only waits for them, so a slow disk never freezes it. The
// engine could read the path itself, but the bridge's contract keeps every
// byte flowing through sources, which is what lets in-memory sources and the
// read failures of the tests work the same way. The bytes fetched ahead are
// also what copyHeld hands out on the engine's threads, so the blocks of a
// font program or an image that follow a fetch reach the engine without a hop
// to the main thread; a lock guards them and the sequence seen so far.
// readHere goes further for a regular file on a local disk: the engine's
// thread, which waits for the bytes anyway, reads them itself, the same way
// (a fetch ahead for a read that continues the last one). An open took a
// main-thread hop per block, queued behind whatever the window was doing
// (the first read of a viewer's file waited for its screen to be laid out).
// A file on a network or FUSE file system keeps the workers: a stuck server
// would hold the engine's thread, and with it the main thread's release of
// the channel, which waits for a read in progress.
#include "sheaf/io/data_source.h"

#include <QString>

#include <memory>
#include <mutex>

namespace sheaf {

class OpenedFile;

class FileSource : public DataSource {
public:
    explicit FileSource(QString path);
    // For callers that already know the length (the file's size in bytes).
    FileSource(QString path, qint64 length);
    ~FileSource() override;

    QString path() const { return _path; }
    qint64 length() const override { return _length; }
    QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override;
    // Answers only from the bytes fetched ahead; never touches the file.
    std::optional<qint64> copyHeld(qint64 offset, qint64 count, char* into) override;
    // copyHeld, or on a local disk a read of the file on the calling thread;
    // nothing when the read fails (readAt then reports it).
    std::optional<qint64> readHere(qint64 offset, qint64 count, char* into) override;
    // Whether readHere reads the file: a regular file on a local file system.
    bool readsHere() const { return _readsHere; }

    // The read itself, on the calling thread. Throws std::runtime_error with
    // the file system's text when the file cannot be opened or read.
    QByteArray readAtNow(qint64 offset, qint64 count) const;

private:
    // How many bytes of [offset, offset + count) the bytes fetched ahead
    // answer, or -1 when they do not. Caller holds _lock.
    qint64 heldCount(qint64 offset, qint64 count) const;
    // Records a read answered up to end. Caller holds _lock.
    void noteAnswered(qint64 end);

    QString _path;
    qint64 _length;
    bool _readsHere;
    // The descriptor, shared with the reads a pool thread is running, so one
    // still running once the source is gone never reads a reused number.
    std::shared_ptr<OpenedFile> _file;
    mutable std::mutex _lock;
    // Where the last read ended, and the bytes fetched ahead of it.
    qint64 _lastEnd = -1;
    qint64 _aheadOffset = 0;
    QByteArray _ahead;
};

} // namespace sheaf
