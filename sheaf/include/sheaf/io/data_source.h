#pragma once
// Where the engine reads an input from and where it writes an output to.
// Both are used on the main thread only, from the channel callbacks.
#include <QByteArray>
#include <QCoroTask>

#include <memory>

namespace sheaf {

class DataSource {
public:
    virtual ~DataSource() = default;
    // Size in bytes, fixed for the source's life.
    virtual qint64 length() const = 0;
    // At most count bytes from offset; fewer means the end of the source.
    virtual QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) = 0;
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
};

using DataSourcePtr = std::shared_ptr<DataSource>;
using DataSinkPtr = std::shared_ptr<DataSink>;

} // namespace sheaf
