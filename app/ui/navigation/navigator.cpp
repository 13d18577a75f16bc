/*
 * Keeps a stack of routes and shows them: pages in a stacked widget, dialogs and sheets as dimmed
 * overlays above it. push and replace enter a route in the list and then show it; remove takes it
 * off the list, hides it, finishes it with its result and deletes it later. maybePop and leave go
 * through askAndRemove, where a guard or unsaved work can refuse, while pop and remove do not ask.
 * remove refuses the first route, but replace may exchange it.
 */
#include "ui/navigation/navigator.h"

#include "ui/kit/adaptive_page_transitions_builder.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/dimming_layer.h"
#include "ui/navigation/route_observer.h"
#include "ui/navigation/unsaved_work_screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

const char* const navigatorMarker = "orvelNavigator";

// The scrim of a dialog or sheet route; a click on it, outside the content,
// pops the route.
class RouteScrim : public QWidget {
public:
    RouteScrim(Navigator* navigator, Route* route) : QWidget(navigator), _navigator(navigator), _route(route)
    {
        setAttribute(Qt::WA_NoMousePropagation);
        markDimmingLayer(this);
        // Changing the parent hides the content, so showRoute has to show it again. hideFrom later
        // finds the scrim through this parent.
        route->content()->setParent(this);
    }

    void place()
    {
        setGeometry(parentWidget()->rect());
        QWidget* content = _route ? _route->content() : nullptr;
        if (!content) {
            return;
        }
        if (_route->kind() == RouteKind::sheet) {
            // A sheet sits at the bottom edge. In a navigator of 1000 by 800, content that asks
            // for a height of 900 gets 720 by 560 at (140, 240). In a very low window the 70%
            // limit wins over the minimum height of 80.
            const int w = std::min(width(), 720);
            const int hint = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
            const int h = std::min(std::max(hint, 80), int(height() * 0.7));
            content->setGeometry((width() - w) / 2, height() - h, w, h);
        } else {
            const QSize hint = content->sizeHint();
            // The dialog asks for at least 320, and the limit leaves 40 on either side but does
            // not fall below 280: in a width of 360 it becomes 280 wide.
            const int w = std::min(std::max(hint.width(), 320), std::max(280, width() - 80));
            const int h = std::min(content->hasHeightForWidth() ? content->heightForWidth(w) : hint.height(),
                                   std::max(120, height() - 48));
            content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        }
    }

protected:
    // Content whose size hint changed (a sheet that grew) is placed again.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            place();
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 138)); }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        QWidget* content = _route ? _route->content() : nullptr;
        if (content && !content->geometry().contains(event->position().toPoint()) && _navigator) {
            _navigator->remove(_route);
        }
    }

private:
    QPointer<Navigator> _navigator;
    QPointer<Route> _route;
};

// The widget the stack holds for a page: the page, or what wraps it.
QWidget* shownOf(QStackedWidget* pages, QWidget* content)
{
    QWidget* w = content;
    while (w && w->parentWidget() && w->parentWidget() != pages) {
        w = w->parentWidget();
    }
    return w && w->parentWidget() == pages ? w : content;
}

QPixmap snapshotOf(QStackedWidget* pages)
{
    QWidget* current = pages->currentWidget();
    return current && pages->isVisible() && AdaptivePageTransitionsBuilder::animates() ? current->grab() : QPixmap();
}

} // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent), _pages(new QStackedWidget(this))
{
    setProperty(navigatorMarker, true);
    auto* layout = kit::column(this, {});
    layout->addWidget(_pages);
}

Navigator::~Navigator()
{
    // Routes end with the window: their waiters hear a pop without result.
    const auto routes = _routes;
    // Emptied before the waiters are told, so code resumed by finish finds no routes here. The
    // copy holds QPointers, so a route deleted by such code is not deleted twice.
    _routes.clear();
    for (const auto& route : routes) {
        if (route) {
            route->finish(QVariant());
            delete route.data();
        }
    }
}

bool Navigator::handedOver() const
{
    if (PageTabs* all = tabs()) {
        return all->anyHandedOver();
    }
    return holdsHandedOver();
}

void Navigator::setTabs(PageTabs* tabs, QObject* owner)
{
    _tabs = tabs;
    _tabsOwner = owner;
}

bool Navigator::holdsHandedOver() const
{
    for (const auto& r : _routes) {
        if (r && r->handedOver()) {
            return true;
        }
    }
    return false;
}

QList<Route*> Navigator::routes() const
{
    QList<Route*> list;
    for (const auto& r : _routes) {
        if (r) {
            list.append(r.data());
        }
    }
    return list;
}

void Navigator::push(Route* route)
{
    if (!route || route->isActive()) {
        return;
    }
    Route* previous = top();
    route->setParent(this);
    route->attach(this);
    // Listed before showRoute, which compares the route with the first and the top one to choose
    // its transition.
    _routes.append(route);
    showRoute(route);
    routeObserver().notifyPush(route, previous);
    emit changed();
}

QCoro::Task<QVariant> Navigator::pushAndWait(Route* route)
{
    QPointer<Route> held(route);
    push(route);
    if (!held) {
        co_return QVariant();
    }
    // Named before the wait: the route may be gone by the time it ends.
    QCoro::Task<QVariant> closed = held->popped();
    QVariant result = co_await std::move(closed);
    co_return result;
}

bool Navigator::pop(QVariant result)
{
    if (_routes.size() < 2) {
        return false;
    }
    return remove(top(), std::move(result));
}

QCoro::Task<bool> Navigator::maybePop()
{
    Route* route = top();
    if (!canPop() || !route) {
        co_return false;
    }
    if (const Route::BackStep& step = route->backStep(); step && step()) {
        co_return true;
    }
    QCoro::Task<bool> asking = askAndRemove(this, route);
    // The answer is dropped: true tells the caller that the back press was dealt with, even if the
    // route refused to close. False means there was nothing to pop.
    co_await std::move(asking);
    co_return true;
}

// Closes routes from the top down until base is gone. For a stack of home, A and B, leave(A)
// closes B, then A, and the third pass finds A missing and answers true. A refusal ends it with
// false, and routes closed before that stay closed.
QCoro::Task<bool> Navigator::leave(Route* base)
{
    QPointer<Navigator> self(this);
    QPointer<Route> held(base);
    if (!base || !_routes.contains(base)) {
        co_return true;
    }
    if (_routes.first() == base) {
        co_return false;
    }
    // More routes than anyone stacks: a loop past this is stuck.
    for (int pops = 0; pops < 64; ++pops) {
        if (!self || !held || !self->_routes.contains(held)) {
            co_return true;
        }
        Route* route = self->top();
        // This can answer true with nothing removed, if another route came on top while it asked,
        // which is why the passes are counted.
        QCoro::Task<bool> asking = askAndRemove(self, route);
        const bool goOn = co_await std::move(asking);
        if (!goOn) {
            co_return false;
        }
    }
    co_return false;
}

// Takes QPointers because the navigator or the route may be deleted while the question is open.
// The guard is a local copy, so it lives in the coroutine's frame until its answer arrives.
QCoro::Task<bool> Navigator::askAndRemove(QPointer<Navigator> self, QPointer<Route> route)
{
    UnsavedWorkScreen* screen = unsavedWorkOf(route);
    if (const Route::PopGuard guard = route ? route->popGuard() : Route::PopGuard()) {
        QCoro::Task<bool> asking = guard();
        const bool allowed = co_await std::move(asking);
        if (!allowed) {
            co_return false;
        }
    } else if (screen && screen->hasUnsavedWork()) {
        // The screen's own leave question, unless a pop guard asks in its place.
        QCoro::Task<bool> asking = screen->confirmLeave();
        const bool allowed = co_await std::move(asking);
        if (!allowed) {
            co_return false;
        }
    }
    // The route may have gone meanwhile, or no longer be on top.
    if (self && route && self->top() == route) {
        self->remove(route);
    }
    co_return true;
}

// A route below the top can be removed too; the page in front then stays, and observers get no
// uncovered route. Index 0 is the base route and -1 a route not in the list, and both are refused.
bool Navigator::remove(Route* route, QVariant result)
{
    const qsizetype index = _routes.indexOf(route);
    if (!route || index <= 0) {
        return false;
    }
    const bool wasTop = index == _routes.size() - 1;
    _routes.removeAt(index);
    hideFrom(route);
    Route* uncovered = wasTop ? top() : nullptr;
    if (wasTop && uncovered && uncovered->isPageRoute() && uncovered->content()) {
        QWidget* shown = shownOf(_pages, uncovered->content());
        const QPixmap from = route->isPageRoute() ? snapshotOf(_pages) : QPixmap();
        _pages->setCurrentWidget(shown);
        AdaptivePageTransitionsBuilder::run(_pages, from, shown, false);
    }
    detach(route, std::move(result));
    routeObserver().notifyPop(route, wasTop ? uncovered : nullptr);
    emit changed();
    return true;
}

void Navigator::replace(Route* old, Route* fresh)
{
    const qsizetype index = _routes.indexOf(old);
    if (!old || !fresh || index < 0 || fresh->isActive()) {
        return;
    }
    fresh->setParent(this);
    fresh->attach(this);
    _routes[index] = fresh;
    showRoute(fresh);
    if (index != _routes.size() - 1) {
        // Not on top: keep the current page in front.
        if (Route* t = top(); t && t->isPageRoute() && t->content()) {
            _pages->setCurrentWidget(shownOf(_pages, t->content()));
        }
    }
    // Hidden after the new route is shown, so the stack does not fall back to another page in
    // between.
    hideFrom(old);
    detach(old, QVariant());
    routeObserver().notifyReplace(fresh, old);
    emit changed();
}

void Navigator::showRoute(Route* route)
{
    if (!route->content()) {
        return;
    }
    if (route->isPageRoute()) {
        // The base route, and one that replace puts below the top, get no snapshot of the page
        // before.
        const bool first = _routes.isEmpty() || _routes.first() == route;
        const QPixmap from = first || top() != route ? QPixmap() : snapshotOf(_pages);
        QWidget* shown = AdaptivePageTransitionsBuilder::buildPage(route->content(), first);
        _pages->addWidget(shown);
        _pages->setCurrentWidget(shown);
        AdaptivePageTransitionsBuilder::run(_pages, from, shown, true);
        return;
    }
    auto* scrim = new RouteScrim(this, route);
    _overlays.append(scrim);
    scrim->place();
    scrim->show();
    scrim->raise();
    route->content()->show();
    route->content()->setFocus(Qt::OtherFocusReason);
}

void Navigator::hideFrom(Route* route)
{
    QWidget* content = route->content();
    if (!content) {
        return;
    }
    if (route->isPageRoute()) {
        QWidget* shown = shownOf(_pages, content);
        _pages->removeWidget(shown);
        content->hide();
        if (shown != content) {
            // Deleting the wrapper would delete its children as well, so the content moves out
            // first.
            content->setParent(_pages);
            content->hide();
            shown->deleteLater();
        }
        return;
    }
    for (auto it = _overlays.begin(); it != _overlays.end(); ++it) {
        if (*it && content->parentWidget() == it->data()) {
            QWidget* scrim = it->data();
            _overlays.erase(it);
            scrim->hide();
            // Deferred, because the click that closes the route may still be running in this
            // scrim's mousePressEvent.
            scrim->deleteLater();
            break;
        }
    }
    content->hide();
}

void Navigator::detach(Route* route, QVariant result)
{
    route->finish(std::move(result));
    // Later: the pop may come from inside the route's own content.
    route->deleteLater();
}

void Navigator::placeOverlays()
{
    for (const auto& overlay : _overlays) {
        // The cast relies on showRoute putting RouteScrims into _overlays. An entry whose widget
        // is gone gives null and is skipped.
        if (auto* scrim = static_cast<RouteScrim*>(overlay.data())) {
            scrim->place();
        }
    }
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

Navigator* Navigator::of(const QWidget* widget)
{
    // Widgets inside a dialog or sheet are found this way too, since the scrims are children of
    // the navigator. A widget outside it falls through to the window search.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(navigatorMarker).toBool()) {
            return qobject_cast<Navigator*>(const_cast<QWidget*>(w));
        }
    }
    if (!widget) {
        return nullptr;
    }
    // Of a window with tabs, the navigator on screen.
    const QList<Navigator*> all = widget->window()->findChildren<Navigator*>();
    for (Navigator* navigator : all) {
        if (navigator->isVisibleTo(widget->window())) {
            return navigator;
        }
    }
    return all.isEmpty() ? nullptr : all.first();
}

bool popPageIfCurrent(const QWidget* context)
{
    Route* route = Route::of(context);
    Navigator* navigator = route ? route->navigator() : nullptr;
    // pop() takes whatever route is on top, so without this check a late callback from a covered
    // page would close a different one.
    if (!navigator || !route->isCurrent()) {
        return false;
    }
    return navigator->pop();
}

} // namespace orvel
