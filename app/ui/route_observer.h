#pragma once
// The one global observer of page routes. Screens that must know when their
// page is covered or uncovered (tool screens, library screens that refresh on
// return) listen to it; the navigator reports its pushes and pops here.
#include <QObject>

namespace orvel {

class RouteObserver : public QObject {
    Q_OBJECT
public:
    void notifyPush(QObject* route, QObject* previous) { emit pushed(route, previous); }
    void notifyPop(QObject* route, QObject* previous) { emit popped(route, previous); }

signals:
    // route now lies on top of previous (which is covered).
    void pushed(QObject* route, QObject* previous);
    // route was closed; previous is uncovered.
    void popped(QObject* route, QObject* previous);
};

// Created on first use, never replaced.
RouteObserver& routeObserver();

} // namespace orvel
