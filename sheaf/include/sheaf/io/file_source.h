#pragma once
// A data source over a file. The length is taken once, when the source is
// made; every read opens and closes the file, so no handle is held between
// the engine's requests. A read that continues the previous one fetches a
// megabyte at once and answers the following reads from it: the engine asks
// in 64 KiB blocks, and a font program or an image read block by block paid
// a worker hop and a file open per block. Reads run on the file worker threads (fileIoPool):
// the main thread only waits for them, so a slow disk never freezes it. The
// engine could read the path itself, but the bridge's contract keeps every
// byte flowing through sources, which is what lets in-memory sources and the
// read failures of the tests work the same way.
#include "sheaf/io/data_source.h"

#include <QString>

namespace sheaf {

class FileSource : public DataSource {
public:
    explicit FileSource(QString path);
    // For callers that already know the length (the file's size in bytes).
    FileSource(QString path, qint64 length);

    QString path() const { return _path; }
    qint64 length() const override { return _length; }
    QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override;

    // The read itself, on the calling thread. Throws std::runtime_error with
    // the file system's text when the file cannot be opened or read.
    QByteArray readAtNow(qint64 offset, qint64 count) const;

private:
    QString _path;
    qint64 _length;
    // Where the last read ended, and the bytes fetched ahead of it.
    qint64 _lastEnd = -1;
    qint64 _aheadOffset = 0;
    QByteArray _ahead;
};

} // namespace sheaf
