/*
 * Keeps the listeners of each route and tells them when their page is covered, uncovered, pushed
 * or popped. A push or pop speaks to the listeners of the previous page first, then to those of
 * the route itself, and emits its signal last. Listeners hear of page routes only, while the
 * signals go out for dialogs and sheets too.
 */
#include "ui/navigation/route_observer.h"

#include "ui/navigation/route.h"

namespace orvel {

void RouteObserver::subscribe(RouteAware* listener, Route* route)
{
    if (!listener || !route) {
        return;
    }
    auto& list = _listeners[route];
    if (!list.contains(listener)) {
        list.append(listener);
    }
}

void RouteObserver::unsubscribe(RouteAware* listener)
{
    // A listener may stand under several routes, so the search goes through all lists; an emptied
    // list takes its key with it, and erase() gives the next position.
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        it->removeAll(listener);
        it = it->isEmpty() ? _listeners.erase(it) : std::next(it);
    }
}

bool RouteObserver::isSubscribed(const RouteAware* listener) const
{
    for (const auto& list : _listeners) {
        if (list.contains(const_cast<RouteAware*>(listener))) {
            return true;
        }
    }
    return false;
}

QList<RouteAware*> RouteObserver::listenersOf(const Route* route) const
{
    // A copy: a listener may unsubscribe while it is told.
    return _listeners.value(route);
}

void RouteObserver::notifyPush(Route* route, Route* previous)
{
    if (route && route->isPageRoute()) {
        if (previous && previous->isPageRoute()) {
            for (RouteAware* listener : listenersOf(previous)) {
                listener->didPushNext();
            }
        }
        for (RouteAware* listener : listenersOf(route)) {
            listener->didPush();
        }
    }
    emit pushed(route, previous);
}

void RouteObserver::notifyHidden(Route* route)
{
    if (route && route->isPageRoute()) {
        for (RouteAware* listener : listenersOf(route)) {
            listener->didPushNext();
        }
    }
}

void RouteObserver::notifyShownAgain(Route* route)
{
    if (route && route->isPageRoute()) {
        for (RouteAware* listener : listenersOf(route)) {
            listener->didPopNext();
        }
    }
}

void RouteObserver::notifyPop(Route* route, Route* previous)
{
    if (route && route->isPageRoute()) {
        if (previous && previous->isPageRoute()) {
            for (RouteAware* listener : listenersOf(previous)) {
                listener->didPopNext();
            }
        }
        for (RouteAware* listener : listenersOf(route)) {
            listener->didPop();
        }
    }
    // Comes after the didPop() calls, which still need the list. The key is a bare address that a
    // later route could be given again, so it must not outlive this one.
    _listeners.remove(route);
    emit popped(route, previous);
}

void RouteObserver::notifyReplace(Route* fresh, Route* old)
{
    _listeners.remove(old);
    emit replaced(fresh, old);
}

RouteObserver& routeObserver()
{
    static RouteObserver* observer = new RouteObserver; // lives until the process ends
    return *observer;
}

} // namespace orvel
