/*
 * Manages a home navigator plus one navigator per open tab, all held in a stacked deck, and
 * reports their changes through one deferred signal. A tab's navigator has an empty base route
 * with the viewer above it, and the tab's stack is torn down when only the base is left. Document
 * tabs follow the open-documents list and are matched by key, so a tab can exist without a viewer.
 * Until deck() is called there are no tab stacks, and documents open on home. The coroutines hold
 * the controller by QPointer and check it again after waiting.
 */
#include "ui/workspace/workspace_controller.h"

#include "core/async_tasks.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/navigation/route_observer.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"

#include <QStackedWidget>
#include <QTimer>

namespace orvel {

namespace {

// Set on home and on each tab's navigator, so that of() can get from a widget inside them to the
// controller.
const char* const controllerProperty = "orvelWorkspace";

// Some page of stack asks before it goes (a pop guard, or unsaved work).
bool holdsQuestions(const Navigator* stack)
{
    for (Route* route : stack->routes()) {
        if (route->popGuard()) {
            return true;
        }
        if (UnsavedWorkScreen* screen = unsavedWorkOf(route); screen && screen->hasUnsavedWork()) {
            return true;
        }
    }
    return false;
}

} // namespace

WorkspaceController::~WorkspaceController()
{
    _disposed = true;
}

void WorkspaceController::attach(Navigator* home)
{
    // The former home must be cut off first, or its changes would go on moving the tracked state
    // of the new one.
    if (_home) {
        disconnect(_home, nullptr, this, nullptr);
    }
    _home = home;
    if (home) {
        home->setProperty(controllerProperty, QVariant::fromValue<QObject*>(this));
        connect(home, &Navigator::changed, this, [this] {
            // A page pushed on home while a tab is shown (the task list a
            // notice leads to) brings home to the front.
            Route* last = _home ? _home->top() : nullptr;
            // Home comes forward only when it grew: going from depth 1 to 2 behind a tab shows it,
            // while a pop from 3 to 2 leaves the tab on screen.
            if (_deck && last && last->isPageRoute() && last != _homeTop && navigator() != _home
                && _home->depth() > _homeDepth) {
                show(_home);
            }
            _homeTop = last;
            _homeDepth = _home ? _home->depth() : 0;
            track();
        });
        // The document list outlives any one home, so a second attach would connect again and run
        // syncDocuments twice per change; the unique connection prevents that.
        connect(&openDocuments(), &OpenDocuments::changed, this, &WorkspaceController::syncDocuments,
                Qt::UniqueConnection);
        if (_deck) {
            home->setTabs(this, this);
        }
    }
    track();
}

QWidget* WorkspaceController::deck()
{
    // The deck's existence is what turns tabs on: without it show does nothing and openTab deletes
    // its page. It is created once, without a parent.
    if (!_deck) {
        _deck = new QStackedWidget;
        _deck->setObjectName(QStringLiteral("workspace-deck"));
        if (_home) {
            _deck->addWidget(_home);
            _deck->setCurrentWidget(_home);
            _home->setTabs(this, this);
        }
    }
    return _deck;
}

WorkspaceController* WorkspaceController::of(const QWidget* widget)
{
    // The nearest widget that carries the property decides, even when its value is no controller.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant held = w->property(controllerProperty);
        if (held.isValid()) {
            return qobject_cast<WorkspaceController*>(held.value<QObject*>());
        }
    }
    Navigator* navigator = Navigator::of(widget);
    // The comparison with widget stops the recursion when Navigator::of answers with the widget
    // itself.
    return navigator && navigator != widget ? of(navigator) : nullptr;
}

Navigator* WorkspaceController::navigator() const
{
    if (_deck) {
        if (auto* shown = qobject_cast<Navigator*>(_deck->currentWidget())) {
            return shown;
        }
    }
    return _home;
}

void WorkspaceController::track()
{
    // Only page routes of the navigator on screen count, each at its place.
    QList<QPointer<Route>> pages;
    if (Navigator* shown = navigator()) {
        for (Route* route : shown->routes()) {
            if (route->isPageRoute()) {
                pages.append(route);
            }
        }
    }
    // Equal lists mean nothing visible moved, so changes on navigators behind the screen or to
    // routes that are not pages stay silent.
    if (pages == _routes) {
        return;
    }
    _routes = pages;
    scheduleChanged();
}

void WorkspaceController::syncDocuments()
{
    // Documents opened without a viewer of theirs (a drop before the deck
    // exists) still get a tab; tabs of documents no longer open go.
    const QStringList files = openDocuments().files();
    bool changedTabs = false;
    // Walks backwards because removeAt shifts the later entries. A tab whose viewer is still open
    // stays even if its document has left the list; stackChanged removes it when the viewer goes.
    for (qsizetype i = _tabs.size() - 1; i >= 0; --i) {
        if (_tabs[i].file && !files.contains(*_tabs[i].file) && !_tabs[i].stack) {
            _tabs.removeAt(i);
            changedTabs = true;
        }
    }
    for (const QString& file : files) {
        if (indexOfKey(documentTabKey(file)) < 0) {
            // The new tab has no navigator yet. openTab fills it in, or showTab opens the file
            // when the tab is chosen.
            _tabs.append(Tab{nullptr, documentTabKey(file), file, nullptr});
            changedTabs = true;
        }
    }
    if (changedTabs) {
        scheduleChanged();
    }
}

void WorkspaceController::scheduleChanged()
{
    // Any number of calls in one turn end in a single signal, so callers may ask freely.
    if (_disposed || _notificationPending) {
        return;
    }
    _notificationPending = true;
    // After the current turn, so listeners never run inside a navigator call.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a listener that changes something gets a further
        // notification.
        _notificationPending = false;
        if (!_disposed) {
            emit changed();
        }
    });
}

QList<Route*> WorkspaceController::routes() const
{
    QList<Route*> list;
    for (const auto& route : _routes) {
        // A route may have been destroyed since the last track, which leaves a null pointer here.
        if (route) {
            list.append(route.data());
        }
    }
    return list;
}

Route* WorkspaceController::top() const
{
    const QList<Route*> list = routes();
    return list.isEmpty() ? nullptr : list.last();
}

std::optional<WorkspaceDestination> WorkspaceController::destination() const
{
    // A tab on screen has no destination. On home, the root alone counts as the home destination,
    // and above it the top page's name decides.
    if (navigator() != _home) {
        return std::nullopt;
    }
    const QList<Route*> list = routes();
    if (list.size() <= 1) {
        return WorkspaceDestination::home;
    }
    return destinationByName(list.last()->name());
}

bool WorkspaceController::hidden() const
{
    return isWorkspaceHidden(top());
}

bool WorkspaceController::onDocument() const
{
    // On home, a page above the root that matches no destination counts as a document too.
    return shownTab() >= 0 || (routes().size() > 1 && !destination());
}

std::optional<QString> WorkspaceController::activeDocument() const
{
    const int shown = shownTab();
    if (shown >= 0) {
        return _tabs[shown].file;
    }
    // Without tabs, a viewer on top of the one navigator.
    const std::optional<QString>& current = desktopCurrentFile().value();
    Route* last = top();
    if (!_deck && routes().size() > 1 && last && last->name() == QLatin1String(documentRouteName) && current
        && openDocuments().contains(*current)) {
        return current;
    }
    return std::nullopt;
}

QList<WorkspaceController::Tab> WorkspaceController::tabs() const
{
    return _tabs;
}

int WorkspaceController::shownTab() const
{
    Navigator* shown = navigator();
    // -1 stands for home, which has no entry in _tabs; stepTab relies on this.
    return shown && shown != _home ? int(indexOfStack(shown)) : -1;
}

bool WorkspaceController::isShowing(const QObject* route) const
{
    Navigator* shown = navigator();
    return shown && shown->isCurrent(route);
}

qsizetype WorkspaceController::indexOfStack(const Navigator* stack) const
{
    for (qsizetype i = 0; i < _tabs.size(); ++i) {
        // The null check matters: tabs without a viewer have a null stack, and a null argument
        // would match the first of them.
        if (stack && _tabs[i].stack == stack) {
            return i;
        }
    }
    return -1;
}

qsizetype WorkspaceController::indexOfKey(const QString& key) const
{
    for (qsizetype i = 0; i < _tabs.size(); ++i) {
        if (_tabs[i].key == key) {
            return i;
        }
    }
    return -1;
}

bool WorkspaceController::handedOver() const
{
    return anyHandedOver();
}

bool WorkspaceController::anyHandedOver() const
{
    // One handed-over page in any stack is enough, even behind the screen. Showing, closing and
    // opening by the user are refused while this holds.
    if (_home && _home->holdsHandedOver()) {
        return true;
    }
    for (const Tab& tab : _tabs) {
        if (tab.stack && tab.stack->holdsHandedOver()) {
            return true;
        }
    }
    return false;
}

void WorkspaceController::show(Navigator* navigator, bool fresh)
{
    if (!_deck || !navigator) {
        return;
    }
    // The observer is told after the switch. A stack that is already in front skips all of this,
    // so its pages get no second cover or uncover.
    if (_deck->currentWidget() != navigator) {
        auto* before = qobject_cast<Navigator*>(_deck->currentWidget());
        _deck->setCurrentWidget(navigator);
        // The pages that went behind and came to the front hear it as a cover and an uncover.
        if (before) {
            routeObserver().notifyHidden(before->top());
        }
        // openTab passes fresh because its page appears for the first time and was not covered
        // before.
        if (!fresh) {
            routeObserver().notifyShownAgain(navigator->top());
        }
        // The keyboard follows the page that came to the front.
        if (Route* shown = navigator->top(); shown && shown->content()) {
            shown->content()->setFocus(Qt::OtherFocusReason);
        }
    }
    const qsizetype index = indexOfStack(navigator);
    // Showing a document's tab makes its file current; going home leaves the current file alone.
    if (index >= 0 && _tabs[index].file) {
        desktopCurrentFile().set(_tabs[index].file);
    }
    track();
    // track signals only when the page list differs, so the change is asked for here as well; both
    // requests merge into one signal.
    scheduleChanged();
}

void WorkspaceController::showTab(int index)
{
    if (handedOver()) {
        return;
    }
    // An index outside the list, such as the -1 that stepTab passes, means home.
    if (index < 0 || index >= _tabs.size()) {
        show(_home);
        return;
    }
    // Copied, since opening the file below can alter the entries of _tabs.
    const Tab tab = _tabs[index];
    if (tab.stack) {
        show(tab.stack);
    } else if (tab.file && _home) {
        // A document whose viewer went back opens it again in its tab.
        unawaited(openFile(_home.data(), *tab.file), QStringLiteral("document tab"));
    }
}

void WorkspaceController::stepTab(int steps)
{
    const int count = int(_tabs.size()) + 1;
    if (count < 2 || hidden()) {
        return;
    }
    // Home is slot 0 and the tabs follow, wrapping at both ends. With three tabs count is 4: one
    // step back from home gives (-1 % 4 + 4) % 4 = 3, and showTab(2) shows the last tab.
    const int at = shownTab() + 1;
    const int next = ((at + steps) % count + count) % count;
    showTab(next - 1);
}

Route* WorkspaceController::showTabWithKey(const QString& key)
{
    const qsizetype index = indexOfKey(key);
    if (index < 0 || !_tabs[index].stack) {
        return nullptr;
    }
    Navigator* stack = _tabs[index].stack;
    const QList<Route*> list = stack->routes();
    // Index 0 is the empty base and index 1 the page the tab was opened with. That page is
    // returned even when others lie above it, because it is the one whose closing ends the tab.
    if (list.size() < 2) {
        return nullptr;
    }
    show(stack);
    return list.at(1);
}

Navigator* WorkspaceController::openTab(Route* page, const QString& key, Navigator* opener)
{
    // The page belongs to this function from the call on, so it is deleted when there is no deck
    // to take it.
    if (!_deck || !page) {
        delete page;
        return nullptr;
    }
    auto* stack = new Navigator;
    stack->setObjectName(QStringLiteral("workspace-tab"));
    stack->setProperty(controllerProperty, QVariant::fromValue<QObject*>(this));
    stack->setTabs(this, this);
    _deck->addWidget(stack);
    // An empty base under the tab's first page: that page pops as it would
    // over home, and the tab closes once it has.
    stack->push(new Route(QString(), new QWidget));
    const qsizetype index = indexOfKey(key);
    // Everything after the first newline is the path: the key "/document", newline, "/a/b.pdf"
    // gives "/a/b.pdf". Tabs of other routes have no file.
    const std::optional<QString> file =
        page->name() == QLatin1String(documentRouteName) ? std::optional(key.section(u'\n', 1)) : std::nullopt;
    // A tab that syncDocuments made for this key is reused and keeps its place in the strip.
    if (index >= 0 && !_tabs[index].stack) {
        _tabs[index].stack = stack;
        _tabs[index].opener = opener;
    } else {
        _tabs.append(Tab{stack, key, file, opener});
    }
    QPointer<Navigator> held(stack);
    // Connected only after the base was pushed: a change at depth 1 reads as an emptied tab, and
    // stackChanged would close the stack before its page arrived.
    connect(stack, &Navigator::changed, this, [this, held] {
        if (held) {
            stackChanged(held);
        }
    });
    stack->push(page);
    show(stack, true);
    return stack;
}

void WorkspaceController::stackChanged(Navigator* stack)
{
    if (stack == navigator()) {
        track();
    }
    if (stack->depth() > 1) {
        return;
    }
    // The tab's first page went: the tab closes; a document keeps its tab.
    const qsizetype index = indexOfStack(stack);
    // The stack was already detached from its tab by an earlier call and is waiting for deletion.
    if (index < 0) {
        return;
    }
    // Read before the stack is detached and the deck changes, since both answers would differ
    // afterwards.
    const bool wasShown = navigator() == stack;
    QPointer<Navigator> opener = _tabs[index].opener;
    if (_tabs[index].file && openDocuments().contains(*_tabs[index].file)) {
        _tabs[index].stack = nullptr;
    } else {
        _tabs.removeAt(index);
    }
    if (wasShown) {
        // The opener gets the screen back if it is home or still belongs to a tab; otherwise home
        // does.
        show(opener && opener != stack && (opener == _home || indexOfStack(opener) >= 0) ? opener.data()
                                                                                         : _home.data());
    }
    if (_deck) {
        // Taking a widget out of the deck does not delete it, so it is hidden now and deleted
        // below.
        _deck->removeWidget(stack);
    }
    stack->hide();
    // Later: the pop that emptied it may come from inside its own page.
    stack->deleteLater();
    scheduleChanged();
}

QCoro::Task<void> WorkspaceController::open(WorkspaceDestination destination, std::optional<ToolCategory> category)
{
    // The work runs in a static coroutine with a guarded pointer, because the controller may be
    // destroyed while a leave question is open.
    return openOn(this, destination, category);
}

QCoro::Task<void> WorkspaceController::openOn(QPointer<WorkspaceController> self, WorkspaceDestination destination,
                                              std::optional<ToolCategory> category)
{
    QPointer<Navigator> home = self ? self->homeNavigator() : nullptr;
    if (!home || self->handedOver()) {
        co_return;
    }
    self->show(home);
    // With a category the move goes on even from the same destination, since the tools screen has
    // to be built for that category.
    if (!category && self->destination() == destination) {
        co_return;
    }
    // Everything above home's root leaves, each screen after its own leave
    // question; one that stays ends the move. Tabs stay as they are.
    if (home->canPop()) {
        QCoro::Task<bool> leaving = home->leave(home->routes().at(1));
        const bool left = co_await std::move(leaving);
        // Home may have been destroyed or the user may have stayed, so both are checked before
        // anything is pushed.
        if (!left || !home || home->canPop()) {
            co_return;
        }
    }
    // The root is the home destination itself, so there is nothing to push.
    if (destination == WorkspaceDestination::home) {
        co_return;
    }
    QWidget* screen = category ? destinationScreen(WorkspaceDestination::tools, category) : nullptr;
    home->push(destinationRoute(destination, screen));
    if (self) {
        self->show(home);
    }
}

QCoro::Task<void> WorkspaceController::closeTab(int index)
{
    if (index < 0 || index >= _tabs.size() || handedOver()) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    // The key is passed on instead of the index, which may point at another tab once the leave
    // question is answered.
    return closeOn(this, _tabs[index].stack, _tabs[index].key);
}

QCoro::Task<void> WorkspaceController::closeOn(QPointer<WorkspaceController> self, QPointer<Navigator> stack,
                                               QString key)
{
    if (!self) {
        co_return;
    }
    if (stack && stack->canPop()) {
        // Remembered because showing the tab for its question changes the screen.
        QPointer<Navigator> before = self->navigator();
        // A page that asks first does so over its own tab.
        if (stack != before && holdsQuestions(stack)) {
            self->show(stack);
        }
        QCoro::Task<bool> leaving = stack->leave(stack->routes().at(1));
        const bool left = co_await std::move(leaving);
        if (!left || !self || (stack && stack->canPop())) {
            co_return; // a page of the tab stayed
        }
        // Closing a tab not on screen leaves the screen as it was.
        if (before && before != stack) {
            self->show(before);
        }
    }
    // Looked up afresh: emptying the stack made stackChanged run. A tab without an open document
    // is gone by now, while a document's tab is still there without its stack.
    const qsizetype index = self->indexOfKey(key);
    if (index < 0) {
        co_return;
    }
    const std::optional<QString> file = self->_tabs[index].file;
    if (!self->_tabs[index].stack) {
        self->_tabs.removeAt(index);
        self->scheduleChanged();
    }
    if (file) {
        const std::optional<QString> neighbour = openDocuments().remove(*file);
        // If the closed file was current, its neighbour takes over, or none when the list is
        // empty. Only the current file moves here; no tab is shown.
        if (desktopCurrentFile().value() == *file) {
            desktopCurrentFile().set(neighbour);
        }
    }
}

QCoro::Task<void> WorkspaceController::closeDocument(QString file)
{
    const qsizetype index = indexOfKey(documentTabKey(file));
    if (index >= 0) {
        return closeTab(int(index));
    }
    // Without tabs: the viewer on top closes first, as its tab.
    return [](QPointer<WorkspaceController> self, QString file) -> QCoro::Task<void> {
        // The lambda takes its values as parameters, not captures, because captures would be
        // destroyed with the lambda while the coroutine is still waiting.
        if (!self || self->handedOver()) {
            co_return;
        }
        if (self->activeDocument() == file) {
            QCoro::Task<void> home = self->open(WorkspaceDestination::home);
            co_await std::move(home);
            // Home that can still pop means a page refused to leave, so the document stays open
            // and listed.
            if (!self || (self->homeNavigator() && self->homeNavigator()->canPop())) {
                co_return;
            }
        }
        const std::optional<QString> neighbour = openDocuments().remove(file);
        if (desktopCurrentFile().value() == file) {
            desktopCurrentFile().set(neighbour);
        }
    }(this, std::move(file));
}

QCoro::Task<void> WorkspaceController::showDocument(QString file)
{
    const qsizetype index = indexOfKey(documentTabKey(file));
    if (_deck && index >= 0) {
        showTab(int(index));
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return [](QPointer<WorkspaceController> self, QString file) -> QCoro::Task<void> {
        // Without a tab to show, home is emptied first so that the viewer lands directly above the
        // root. The task then lasts until that viewer closes, as openFile does.
        if (!self || self->handedOver() || self->activeDocument() == file) {
            co_return;
        }
        QCoro::Task<void> home = self->open(WorkspaceDestination::home);
        co_await std::move(home);
        QPointer<Navigator> navigator = self ? self->homeNavigator() : nullptr;
        if (!navigator || navigator->canPop()) {
            co_return;
        }
        QCoro::Task<void> opening = openFile(navigator.data(), file);
        co_await std::move(opening);
    }(this, std::move(file));
}

void WorkspaceController::documentRenamed(const QString& file, const QString& fresh)
{
    const qsizetype index = indexOfKey(documentTabKey(file));
    if (index < 0) {
        return;
    }
    // A tab of fresh's own (without its viewer) gives way to this one.
    const qsizetype other = indexOfKey(documentTabKey(fresh));
    if (other >= 0 && other != index && !_tabs[other].stack) {
        _tabs.removeAt(other);
    }
    // Removing an earlier tab shifts this one: with fresh at 0 and file at 1, file is at 0
    // afterwards.
    const qsizetype at = indexOfKey(documentTabKey(file));
    _tabs[at].key = documentTabKey(fresh);
    _tabs[at].file = fresh;
    scheduleChanged();
}

QCoro::Task<bool> WorkspaceController::settleAll()
{
    return settleOn(this);
}

QCoro::Task<bool> WorkspaceController::settleOn(QPointer<WorkspaceController> self)
{
    if (!self) {
        co_return true;
    }
    // The tab on screen first, then home, then the others in the strip's order.
    QList<QPointer<Navigator>> stacks{self->navigator(), self->homeNavigator()};
    for (const Tab& tab : std::as_const(self->_tabs)) {
        stacks.append(tab.stack);
    }
    QList<Navigator*> asked;
    for (const QPointer<Navigator>& stack : std::as_const(stacks)) {
        // The stack on screen is in the list more than once, as home or as a tab, and asked keeps
        // its questions from being repeated. Tabs without a viewer are null and skipped.
        if (!stack || asked.contains(stack.data())) {
            continue;
        }
        asked.append(stack.data());
        const QList<Route*> list = stack->routes();
        // From the top page down, so the page the user sees is asked about first.
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            QPointer<Route> route = list[i];
            UnsavedWorkScreen* screen = unsavedWorkOf(route);
            if (!screen || !screen->hasUnsavedWork()) {
                continue;
            }
            // Brought to the front so that the question appears over the page it is about.
            if (self) {
                self->show(stack);
            }
            QCoro::Task<bool> asking = screen->confirmLeave();
            const bool goes = co_await std::move(asking);
            // The first refusal ends the round; answers given for earlier pages are not undone.
            if (!goes || !self) {
                co_return false;
            }
        }
    }
    co_return true;
}

bool WorkspaceController::anyUnsavedWork() const
{
    QList<Navigator*> stacks{_home.data()};
    for (const Tab& tab : _tabs) {
        stacks.append(tab.stack.data());
    }
    for (Navigator* stack : std::as_const(stacks)) {
        // A tab without a viewer has no stack and so contributes no routes.
        for (Route* route : stack ? stack->routes() : QList<Route*>{}) {
            if (UnsavedWorkScreen* screen = unsavedWorkOf(route); screen && screen->hasUnsavedWork()) {
                return true;
            }
        }
    }
    return false;
}

void WorkspaceController::dispose()
{
    // A notification already queued still runs its timer, but finds this flag and emits nothing.
    _disposed = true;
    disconnect(this, nullptr, nullptr, nullptr);
    if (_home) {
        disconnect(_home, nullptr, this, nullptr);
    }
    disconnect(&openDocuments(), nullptr, this, nullptr);
}

} // namespace orvel
