#include "bridge/frame_collector_sink.h"

#include "runtime/promise.h"

namespace sheaf {

QCoro::Task<void> FrameCollectorSink::write(QByteArray chunk)
{
    const QList<QByteArray> fresh = _splitter.push(chunk);
    if (!fresh.isEmpty()) {
        _frames += fresh;
        wake();
    }
    co_return;
}

void FrameCollectorSink::finish(QByteArray finalAnswer)
{
    _finalAnswer = std::move(finalAnswer);
    wake();
}

void FrameCollectorSink::fail(std::exception_ptr error)
{
    _error = std::move(error);
    _finalAnswer = QByteArray();
    wake();
}

void FrameCollectorSink::wake()
{
    if (!_waiter) {
        return;
    }
    // Never resume the reader inside write(): it runs from the event loop,
    // and only if it is still the same wait (the reader may be gone by then).
    std::weak_ptr<FrameCollectorSink> weak = weak_from_this();
    const quint64 id = _waitId;
    detail::postToMainThread([weak, id]() {
        auto self = weak.lock();
        if (!self || !self->_waiter || self->_waitId != id) {
            return;
        }
        auto waiter = std::exchange(self->_waiter, {});
        waiter.resume();
    });
}

FrameCollectorSink::ChangeAwaiter::~ChangeAwaiter()
{
    if (_suspended && _sink->_waiter) {
        _sink->_waiter = {};
        ++_sink->_waitId;
    }
}

bool FrameCollectorSink::ChangeAwaiter::await_ready() const noexcept
{
    return !_sink->_frames.isEmpty() || _sink->isFinished();
}

void FrameCollectorSink::ChangeAwaiter::await_suspend(std::coroutine_handle<> waiter)
{
    _suspended = true;
    _sink->_waiter = waiter;
    ++_sink->_waitId;
}

} // namespace sheaf
