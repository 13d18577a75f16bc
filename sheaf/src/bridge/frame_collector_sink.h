#pragma once
// A sink that collects the frames of a streamed answer: each complete frame is
// one answer message, in arrival order. The reader takes frames as they
// arrive and co_awaits nextChange() for more; finish() or fail() marks the
// end of the request (its final answer, or the failure of the request
// itself). A reader destroyed while it waits is simply forgotten. Main thread
// only, except writeHere: a collector made to take chunks there has the
// engine's thread hand each chunk over itself (a page's rows are several
// chunks, each of which would otherwise wait for the main thread), so the
// frames are guarded.
#include "bridge/protocol/wire_codec.h"
#include "sheaf/io/data_source.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace sheaf {

class FrameCollectorSink : public DataSink, public std::enable_shared_from_this<FrameCollectorSink> {
public:
    // takesChunksHere: for an answer the main thread, busy with something
    // else, would hold up (the page an open draws while a new screen is laid
    // out). Not for every stream: scrolling a column of pages, its longest
    // event-loop gap grew from 6-9 ms to 11-18 ms when every render's chunks
    // were taken on the engine's thread.
    explicit FrameCollectorSink(bool takesChunksHere = false) : _takesChunksHere(takesChunksHere) {}

    QCoro::Task<void> write(QByteArray chunk) override;
    bool writeHere(const char* data, qint64 length) override;

    // Whether frames arrived that were not taken yet; the first of them.
    bool hasFrames() const;
    QByteArray takeFirst();

    void finish(QByteArray finalAnswer);
    void fail(std::exception_ptr error);
    bool isFinished() const { return _finalAnswer.has_value(); }
    std::exception_ptr error() const { return _error; }
    const QByteArray& finalAnswer() const { return *_finalAnswer; }

    class ChangeAwaiter {
    public:
        explicit ChangeAwaiter(FrameCollectorSink* sink)
            : _sink(sink)
        {
        }
        ~ChangeAwaiter();
        ChangeAwaiter(const ChangeAwaiter&) = delete;
        ChangeAwaiter& operator=(const ChangeAwaiter&) = delete;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept { }

    private:
        FrameCollectorSink* _sink;
        bool _suspended = false;
    };
    // Resumes the reader, from the event loop, once a frame or the end is there.
    ChangeAwaiter nextChange() { return ChangeAwaiter(this); }

private:
    // Frames completed by chunk; true when there are new ones.
    bool take(const QByteArray& chunk);
    void wake();

    const bool _takesChunksHere;
    std::mutex _splitLock; // guards the splitter, which writers use
    mutable std::mutex _lock; // guards the frames, which the reader takes
    FrameSplitter _splitter;
    QList<QByteArray> _frames;
    std::optional<QByteArray> _finalAnswer;
    std::exception_ptr _error;
    std::coroutine_handle<> _waiter;
    quint64 _waitId = 0;
};

} // namespace sheaf
