/*
 * Ends a route exactly once and lets any widget find the route it is shown in. The constructor
 * writes the route's address into a property of the content, and of() reads it back while climbing
 * the parents. finish() stores the result before it releases the latch that popped() waits on.
 */
#include "ui/navigation/route.h"

#include "ui/navigation/navigator.h"

namespace orvel {

namespace {
const char* const routeProperty = "orvelRoute";
}

Route::Route(QString name, QWidget* content, RouteKind kind)
    : _name(std::move(name)),
      _content(content),
      _kind(kind),
      _closed(std::make_shared<Latch>()),
      _result(std::make_shared<QVariant>())
{
    if (content) {
        content->setProperty(routeProperty, QVariant::fromValue<QObject*>(this));
    }
}

Route::~Route()
{
    // Wakes waiters with an empty result when the route is deleted without a pop; after a pop this
    // does nothing, so the first result stands.
    finish(QVariant());
    if (_content) {
        _content->setProperty(routeProperty, QVariant());
        delete _content.data();
    }
}

bool Route::isCurrent() const
{
    return _navigator && _navigator->top() == this;
}

QCoro::Task<QVariant> Route::popped()
{
    // Held by value: the route itself may be gone when the wait ends.
    auto latch = _closed;
    auto result = _result;
    co_await latch->wait();
    co_return *result;
}

void Route::finish(QVariant result)
{
    if (_closed->isReleased()) {
        return;
    }
    *_result = std::move(result);
    _navigator = nullptr;
    _closed->release();
    emit closed(*_result);
}

Route* Route::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant held = w->property(routeProperty);
        if (held.isValid()) {
            if (auto* route = qobject_cast<Route*>(held.value<QObject*>())) {
                return route;
            }
        }
    }
    return nullptr;
}

} // namespace orvel
