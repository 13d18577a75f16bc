/*
 * Parks coroutine handles until release, then posts each one to the event loop through a queued
 * call on the application object.
 */
#include "core/latch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvel {

struct Latch::Awaiter {
    explicit Awaiter(Latch* l) : latch(l) {}
    Latch* latch;
    // After release a wait does not suspend, so no handle joins the list once release has emptied
    // it.
    bool await_ready() const noexcept { return latch->_released; }
    void await_suspend(std::coroutine_handle<> handle) { latch->_waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

void Latch::release()
{
    if (_released) {
        return;
    }
    _released = true;
    for (auto handle : std::exchange(_waiters, {})) {
        detail::resumeLater(handle);
    }
}

QCoro::Task<void> Latch::wait()
{
    co_await Awaiter(this);
}

namespace detail {
void resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
}
} // namespace detail

} // namespace orvel
