#pragma once
// The one global observer of page routes. A view that must know when its
// page is covered or uncovered (tool screens, library screens that refresh on
// return) subscribes with its route; the navigator reports its pushes,
// replacements and pops here. Like page-route observers elsewhere, only page routes count: a
// dialog or sheet above a page covers nothing.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

namespace orvel {

class Route;

// What a subscriber hears about its own route.
class RouteAware {
public:
    virtual ~RouteAware() = default;
    // Another page was pushed above this one.
    virtual void didPushNext() {}
    // The page above this one was popped.
    virtual void didPopNext() {}
    // This page was pushed.
    virtual void didPush() {}
    // This page was popped.
    virtual void didPop() {}
};

class RouteObserver : public QObject {
    Q_OBJECT
public:
    // A listener subscribes under one route at a time per call; subscribing
    // again under another route adds that one too (unsubscribe drops all).
    void subscribe(RouteAware* listener, Route* route);
    void unsubscribe(RouteAware* listener);
    bool isSubscribed(const RouteAware* listener) const;

    // The navigator's reports. previous is the route below, or none.
    void notifyPush(Route* route, Route* previous);
    void notifyPop(Route* route, Route* previous);
    // fresh took old's place; old's subscribers are dropped with it.
    void notifyReplace(Route* fresh, Route* old);
    // A workspace's tabs: the tab holding route went behind another
    // (its subscribers hear didPushNext) or came to the front again
    // (didPopNext), as if a page had covered it and gone.
    void notifyHidden(Route* route);
    void notifyShownAgain(Route* route);

signals:
    // route now lies on top of previous (which is covered).
    void pushed(orvel::Route* route, orvel::Route* previous);
    // route was closed; previous is uncovered.
    void popped(orvel::Route* route, orvel::Route* previous);
    // fresh now stands where old stood (old is gone).
    void replaced(orvel::Route* fresh, orvel::Route* old);

private:
    QList<RouteAware*> listenersOf(const Route* route) const;
    QHash<const Route*, QList<RouteAware*>> _listeners;
};

// Created on first use, never replaced.
RouteObserver& routeObserver();

} // namespace orvel
