#pragma once
// A sink that collects the frames of a streamed answer: each complete frame is
// one answer message, in arrival order.
#include "bridge/protocol/wire_codec.h"
#include "io/data_source.h"

namespace sheaf {

class FrameCollectorSink : public DataSink {
public:
    QCoro::Task<void> write(QByteArray chunk) override
    {
        _frames += _splitter.push(chunk);
        co_return;
    }
    const QList<QByteArray>& frames() const { return _frames; }

private:
    FrameSplitter _splitter;
    QList<QByteArray> _frames;
};

} // namespace sheaf
