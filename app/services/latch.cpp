/*
 * Parks waiting coroutines together with their job scope and, on release, queues each one on the
 * application's event loop. A wait after the release goes straight on.
 */
#include "services/latch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvel {

struct Latch::Awaiter {
    explicit Awaiter(Latch* l) : latch(l) {}
    Latch* latch;
    bool await_ready() const noexcept { return latch->_released; }
    void await_suspend(std::coroutine_handle<> handle) { latch->_waiters.emplace_back(handle, JobScope::current()); }
    void await_resume() const noexcept {}
};

void Latch::release()
{
    if (_released) {
        return;
    }
    _released = true;
    // The list is moved out first, so the latch holds no handle that is already queued; a second
    // release finds nothing to do and cannot resume a coroutine twice.
    for (auto& [handle, scope] : std::exchange(_waiters, {})) {
        detail::resumeLater(handle, scope);
    }
}

QCoro::Task<void> Latch::wait()
{
    co_await Awaiter(this);
}

namespace detail {
void resumeLater(std::coroutine_handle<> handle, std::shared_ptr<JobScope> scope)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handle, scope]() {
            if (scope) {
                resumeInScope(handle, scope).handle.resume();
            } else {
                handle.resume();
            }
        },
        Qt::QueuedConnection);
}
} // namespace detail

} // namespace orvel
