#pragma once
// Where the engine reads an input from and where it writes an output to.
// Both are used on the main thread only, from the channel callbacks, except
// DataSource::copyHeld, DataSource::readHere, DataSink::writeHere and
// DataSink::takeFileHere, which the engine's threads call.
#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace sheaf {

class DataSource {
public:
    virtual ~DataSource() = default;
    // Size in bytes, fixed for the source's life.
    virtual qint64 length() const = 0;
    // At most count bytes from offset; fewer means the end of the source.
    virtual QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) = 0;
    // What readAt(offset, count) would give, copied to into, when the source
    // already holds those bytes in memory; nothing otherwise (readAt answers
    // then). Called on an engine thread, also while readAt runs on the main
    // thread, so a source that holds anything guards it; it must not block
    // on a file or the main thread. None by default.
    virtual std::optional<qint64> copyHeld(qint64 /*offset*/, qint64 /*count*/, char* /*into*/) { return std::nullopt; }
    // What the engine's thread answers itself, before its request goes to the
    // main thread: by default what copyHeld holds. A source may also read
    // where that cannot hang (a file on a local disk); nothing means readAt
    // answers, and reports any failure.
    virtual std::optional<qint64> readHere(qint64 offset, qint64 count, char* into)
    {
        return copyHeld(offset, count, into);
    }
};

class DataSink {
public:
    virtual ~DataSink() = default;
    // Completes once the chunk is accepted; the sink may keep the bytes.
    virtual QCoro::Task<void> write(QByteArray chunk) = 0;
    // False when write is done with the chunk's bytes once it completes, so
    // it may be given a view of memory that stays valid until then instead
    // of a copy.
    virtual bool keepsChunks() const { return true; }
    // What the engine's thread hands the sink itself, before its chunk goes
    // to the main thread: a sink that can take the bytes on any thread
    // copies them and returns true. False by default, and write takes them.
    virtual bool writeHere(const char* /*data*/, qint64 /*length*/) { return false; }
    enum class FileTake { taken, declined, failed };
    // A whole output at once, before any chunk: the file at path holds its
    // length bytes, and the engine changes it no more. A sink that can make
    // that file its own takes it; declined by default, and the bytes then
    // come as chunks.
    virtual FileTake takeFileHere(const char* /*path*/, qint64 /*length*/) { return FileTake::declined; }
};

using DataSourcePtr = std::shared_ptr<DataSource>;
using DataSinkPtr = std::shared_ptr<DataSink>;

} // namespace sheaf
