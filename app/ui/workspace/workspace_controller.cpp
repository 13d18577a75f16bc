#include "ui/workspace/workspace_controller.h"

#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"

#include <QTimer>

namespace orvel {

namespace {

// A document's viewer: opened from its tab, or the PDF viewer tool the
// library's views open a file in (the file is then the current one).
bool isViewer(const Route* route)
{
    return route && (route->name() == QLatin1String(documentRouteName) ||
                     toolOfRoute(route->name()) == ToolId::pdfViewer);
}

bool isTool(const Route* route)
{
    return route && toolOfRoute(route->name()).has_value() && !isViewer(route);
}
} // namespace

void WorkspaceController::attach(Navigator* navigator)
{
    if (_navigator) {
        disconnect(_navigator, nullptr, this, nullptr);
    }
    _navigator = navigator;
    if (navigator) {
        connect(navigator, &Navigator::changed, this, &WorkspaceController::track);
    }
    track();
}

void WorkspaceController::track()
{
    // The navigator reports every push, pop and replace; only page routes
    // count, each at its place on the stack.
    QList<QPointer<Route>> pages;
    if (_navigator) {
        for (Route* route : _navigator->routes()) {
            if (route->isPageRoute()) {
                pages.append(route);
            }
        }
    }
    if (pages == _routes) {
        return;
    }
    _routes = pages;
    dropViewersUnderTools();
    scheduleChanged();
}

void WorkspaceController::dropViewersUnderTools()
{
    QList<QPointer<Route>> covered;
    QList<QPointer<Route>> viewers;
    for (const auto& route : std::as_const(_routes)) {
        if (isViewer(route)) {
            viewers.append(route);
        } else if (isTool(route)) {
            covered.append(viewers);
            viewers.clear();
        }
    }
    if (covered.isEmpty()) {
        return;
    }
    // After the push that covered them, never inside a navigator call.
    QTimer::singleShot(0, this, [this, covered] {
        for (const auto& route : covered) {
            if (route && _navigator && route->navigator() == _navigator) {
                _navigator->remove(route);
            }
        }
    });
}

void WorkspaceController::scheduleChanged()
{
    if (_disposed || _notificationPending) {
        return;
    }
    _notificationPending = true;
    // After the current turn, so listeners never run inside a navigator call.
    QTimer::singleShot(0, this, [this] {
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
    return routes().size() > 1 && !destination();
}

std::optional<QString> WorkspaceController::activeDocument() const
{
    const std::optional<QString>& current = desktopCurrentFile().value();
    if (routes().size() < 2 || !isViewer(top()) || !current || !openDocuments().contains(*current)) {
        return std::nullopt;
    }
    return current;
}

Route* WorkspaceController::toolPage() const
{
    const QList<Route*> list = routes();
    for (qsizetype i = list.size() - 1; i >= 1; --i) {
        if (!isViewer(list[i])) {
            return isTool(list[i]) ? list[i] : nullptr;
        }
    }
    return nullptr;
}

bool WorkspaceController::handedOver() const
{
    return _navigator && _navigator->handedOver();
}

QCoro::Task<void> WorkspaceController::showToolPage()
{
    if (handedOver()) {
        co_return;
    }
    QCoro::Task<bool> popping = popDocuments(this);
    co_await std::move(popping);
}

QCoro::Task<bool> WorkspaceController::popDocuments(QPointer<WorkspaceController> self)
{
    QPointer<Navigator> navigator = self ? self->navigator() : nullptr;
    if (!navigator) {
        co_return false;
    }
    // The viewers on top, lowest first: they leave as a whole.
    const QList<Route*> stack = navigator->routes();
    qsizetype base = stack.size();
    while (base > 1 && isViewer(stack[base - 1])) {
        --base;
    }
    if (base == stack.size()) {
        co_return true;
    }
    QCoro::Task<bool> leaving = navigator->leave(stack[base]);
    const bool left = co_await std::move(leaving);
    co_return left ? !navigator.isNull() : false;
}

QCoro::Task<void> WorkspaceController::closeToolPage()
{
    return closeToolOn(this);
}

QCoro::Task<void> WorkspaceController::closeToolOn(QPointer<WorkspaceController> self)
{
    QPointer<Route> page = self && !self->handedOver() ? self->toolPage() : nullptr;
    if (!page) {
        co_return;
    }
    // The tool's stack starts above the root or the destination it was opened from.
    const QList<Route*> list = self->routes();
    qsizetype base = list.indexOf(page.data());
    while (base > 1 && !destinationByName(list[base - 1]->name())) {
        --base;
    }
    QPointer<Route> first = list[base];
    QCoro::Task<bool> popping = popDocuments(self);
    if (!co_await std::move(popping)) {
        co_return;
    }
    QPointer<Navigator> navigator = self ? self->navigator() : nullptr;
    if (navigator && first) {
        QCoro::Task<bool> leaving = navigator->leave(first);
        co_await std::move(leaving);
    }
}

QCoro::Task<void> WorkspaceController::open(WorkspaceDestination destination, std::optional<ToolCategory> category)
{
    return openOn(this, destination, category);
}

QCoro::Task<void> WorkspaceController::closeDocument(QString file)
{
    return closeOn(this, std::move(file));
}

QCoro::Task<void> WorkspaceController::showDocument(QString file)
{
    return showOn(this, std::move(file));
}

QCoro::Task<void> WorkspaceController::openOn(QPointer<WorkspaceController> self, WorkspaceDestination destination,
                                              std::optional<ToolCategory> category)
{
    QPointer<Navigator> navigator = self ? self->navigator() : nullptr;
    if (!navigator || self->handedOver()) {
        co_return;
    }
    if (!category && self->destination() == destination) {
        co_return;
    }
    // Everything above the root leaves, each screen after its own leave
    // question; one that stays ends the move.
    if (navigator->canPop()) {
        QCoro::Task<bool> leaving = navigator->leave(navigator->routes().at(1));
        const bool left = co_await std::move(leaving);
        if (!left || !navigator || navigator->canPop()) {
            co_return;
        }
    }
    if (destination == WorkspaceDestination::home) {
        co_return;
    }
    QWidget* screen = category ? destinationScreen(WorkspaceDestination::tools, category) : nullptr;
    navigator->push(destinationRoute(destination, screen));
}

QCoro::Task<void> WorkspaceController::closeOn(QPointer<WorkspaceController> self, QString file)
{
    if (!self || self->handedOver()) {
        co_return;
    }
    const std::optional<QString> active = self ? self->activeDocument() : std::nullopt;
    if (active && *active == file && self->toolPage()) {
        // Back to the tool page under the viewer.
        QCoro::Task<bool> popping = popDocuments(self);
        if (!co_await std::move(popping)) {
            co_return;
        }
    } else if (active && *active == file) {
        QCoro::Task<void> home = self->open(WorkspaceDestination::home);
        co_await std::move(home);
        QPointer<Navigator> navigator = self ? self->navigator() : nullptr;
        if (navigator && navigator->canPop()) {
            co_return; // a screen above the root refused to close
        }
    }
    const std::optional<QString> neighbour = openDocuments().remove(file);
    if (desktopCurrentFile().value() == file) {
        desktopCurrentFile().set(neighbour);
    }
}

QCoro::Task<void> WorkspaceController::showOn(QPointer<WorkspaceController> self, QString file)
{
    if (!self || self->handedOver()) {
        co_return;
    }
    const std::optional<QString> active = self->activeDocument();
    if (active && *active == file) {
        co_return;
    }
    if (self->toolPage()) {
        // The tool page stays; the file opens over it.
        QCoro::Task<bool> popping = popDocuments(self);
        const bool popped = co_await std::move(popping);
        QPointer<Navigator> navigator = self ? self->navigator() : nullptr;
        if (popped && navigator) {
            QCoro::Task<void> opening = openFile(navigator.data(), file);
            co_await std::move(opening);
        }
        co_return;
    }
    QCoro::Task<void> home = self->open(WorkspaceDestination::home);
    co_await std::move(home);
    QPointer<Navigator> navigator = self ? self->navigator() : nullptr;
    if (!navigator || navigator->canPop()) {
        co_return;
    }
    QCoro::Task<void> opening = openFile(navigator.data(), file);
    co_await std::move(opening);
}

void WorkspaceController::dispose()
{
    _disposed = true;
    disconnect(this, nullptr, nullptr, nullptr);
    if (_navigator) {
        disconnect(_navigator, nullptr, this, nullptr);
    }
}

} // namespace orvel
