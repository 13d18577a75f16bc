#pragma once
// A stack of routes: the window's home navigator, whose first route is the
// home chain, or one of a workspace's tabs (tabs()). Pages fill the navigator one at a time; dialog and sheet routes
// lie over the current page on a scrim (a dialog centred, a sheet at the bottom, at most 70 % of the height) and close
// when the scrim is clicked. Every push, replacement and pop is reported to routeObserver(). Pages change through the
// AdaptivePageTransitionsBuilder (hinge-safe pages, a zoom between pages
// that never delays which page is current). The navigator owns its routes and
// deletes a popped one on a later turn of the event loop. Main thread only.
#include "ui/navigation/page_tabs.h"
#include "ui/navigation/route.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace orvel {

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Puts route on top. The navigator takes it over.
    void push(Route* route);
    // Pushes route and completes when it has been popped, with its result.
    QCoro::Task<QVariant> pushAndWait(Route* route);
    // Pops the top route with result; the first route is never popped.
    bool pop(QVariant result = {});
    // There is a route above the first one.
    bool canPop() const { return _routes.size() > 1; }
    // Pops the top route as a back button would: its back step, then its
    // pop guard is asked first. True when the request was handled (the route
    // was popped, stepped back or its guard kept it); false at the first route.
    QCoro::Task<bool> maybePop();
    // Leaves base and every route above it, top first, as closing a tab
    // does: each route's pop guard (its leave question) is asked, its back
    // step is not. Ends at the first route that stays; true when base is
    // gone (or was never on this navigator), false when something stayed or
    // base is the first route.
    QCoro::Task<bool> leave(Route* base);
    // Pops route wherever it lies (not the first).
    bool remove(Route* route, QVariant result = {});
    // Puts fresh in the place of old; old ends as popped.
    void replace(Route* old, Route* fresh);

    Route* top() const { return _routes.isEmpty() ? nullptr : _routes.last().data(); }
    // route is the top route of this navigator.
    bool isCurrent(const QObject* route) const { return route && top() == route; }
    QList<Route*> routes() const;
    // A route marked handed over lies on this navigator, or, on a workspace
    // with tabs, on any of its navigators.
    bool handedOver() const;
    // A route marked handed over lies on this navigator itself.
    bool holdsHandedOver() const;

    // The tabs this navigator is one of; none for a navigator alone.
    PageTabs* tabs() const { return _tabsOwner ? _tabs : nullptr; }
    // owner keeps tabs alive; the navigator forgets them when owner goes.
    void setTabs(PageTabs* tabs, QObject* owner);
    int depth() const { return int(_routes.size()); }

    // The navigator that holds widget, or the window's one that is shown
    // (dialogs living on the window's own layer reach the navigator of the
    // tab on screen).
    static Navigator* of(const QWidget* widget);

signals:
    // After every push, pop and replace.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Asks route's pop guard and removes it while it is on top; false when the guard kept it.
    static QCoro::Task<bool> askAndRemove(QPointer<Navigator> self, QPointer<Route> route);
    void showRoute(Route* route);
    void hideFrom(Route* route);
    void placeOverlays();
    void detach(Route* route, QVariant result);

    QStackedWidget* _pages;
    QList<QPointer<Route>> _routes;
    QList<QPointer<QWidget>> _overlays;
    PageTabs* _tabs = nullptr;
    QPointer<QObject> _tabsOwner;
};

// Pops the page of context when it is the current route; true when it did.
bool popPageIfCurrent(const QWidget* context);

} // namespace orvel
