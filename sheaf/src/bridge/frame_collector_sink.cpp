#include "bridge/frame_collector_sink.h"

#include "runtime/promise.h"

namespace sheaf {

bool FrameCollectorSink::take(const QByteArray& chunk)
{
    // The copy into the splitter is done under the writers' lock alone: the
    // reader waits at most for a list's append.
    std::lock_guard splitting(_splitLock);
    QList<QByteArray> fresh = _splitter.push(chunk);
    if (fresh.isEmpty()) {
        return false;
    }
    std::lock_guard lock(_lock);
    _frames += std::move(fresh);
    return true;
}

QCoro::Task<void> FrameCollectorSink::write(QByteArray chunk)
{
    if (take(chunk)) {
        wake();
    }
    co_return;
}

bool FrameCollectorSink::writeHere(const char* data, qint64 length)
{
    if (!_takesChunksHere) {
        return false;
    }
    // The splitter copies what it keeps: the engine reuses its area as soon
    // as this returns.
    if (!take(QByteArray::fromRawData(data, length))) {
        return true;
    }
    // The waiter is the main thread's: it is looked at there. A wake that
    // finds the frames already taken only lets the reader look again.
    std::weak_ptr<FrameCollectorSink> weak = weak_from_this();
    detail::postToMainThread([weak]() {
        auto self = weak.lock();
        if (self && self->_waiter) {
            std::exchange(self->_waiter, {}).resume();
        }
    });
    return true;
}

bool FrameCollectorSink::hasFrames() const
{
    std::lock_guard lock(_lock);
    return !_frames.isEmpty();
}

QByteArray FrameCollectorSink::takeFirst()
{
    std::lock_guard lock(_lock);
    return _frames.takeFirst();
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
    return _sink->hasFrames() || _sink->isFinished();
}

void FrameCollectorSink::ChangeAwaiter::await_suspend(std::coroutine_handle<> waiter)
{
    _suspended = true;
    _sink->_waiter = waiter;
    ++_sink->_waitId;
}

} // namespace sheaf
