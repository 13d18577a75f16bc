#include "ui/flow/tool_launcher.h"

#include "core/async_tasks.h"
#include "core/programming_error.h"
#include "core/scope_exit.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/platform/crash_reporter.h"
#include "services/platform/tool_usage_service.h"
#include "services/platform/usage_events.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/navigation/navigator.h"

#include <QHash>

#include <stdexcept>

namespace orvel {

namespace {

QHash<ToolId, ToolScreenFactory>& factories()
{
    static QHash<ToolId, ToolScreenFactory> table;
    return table;
}

// The key of a tool's tab: the tool and the files it was opened with.
QString toolTabKey(ToolId id, const QStringList& files)
{
    return toolRouteName(id) + u'\n' + files.join(u'\n');
}

QCoro::Task<void> waitForPop(QPointer<Route> route)
{
    if (!route) {
        co_return;
    }
    QCoro::Task<QVariant> closed = route->popped();
    co_await std::move(closed);
}

// The tool's page goes into a tab of its own where the navigator of context
// keeps tabs (the tab already showing the same tool on the same files is
// shown instead, and the screen is not built); elsewhere it is pushed there.
QCoro::Task<void> pushAndWait(QPointer<QWidget> context, QString name, std::function<QWidget*()> screen, QString key)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        throw ProgrammingError("openTool needs a view on a navigator");
    }
    PageTabs* tabs = navigator->tabs();
    if (Route* shown = tabs ? tabs->showTabWithKey(key) : nullptr) {
        QCoro::Task<void> waiting = waitForPop(shown);
        co_await std::move(waiting);
        co_return;
    }
    auto* route = new Route(std::move(name), screen());
    QPointer<Route> held(route);
    if (tabs) {
        tabs->openTab(route, key, navigator);
    } else {
        navigator->push(route);
    }
    QCoro::Task<void> waiting = waitForPop(held);
    co_await std::move(waiting);
}

// Until the scanning screens exist, scanning opens the tool's placeholder.
QCoro::Task<void> placeholderScan(QPointer<QWidget> context, ToolId id)
{
    // Named: g++ 12 frees the temporaries of a co_await expression twice.
    QCoro::Task<void> showing = pushAndWait(
        context, toolRouteName(id), [id] { return new ToolPlaceholderScreen(AppTool::byId(id)); }, toolTabKey(id, {}));
    co_await std::move(showing);
}

ScanFlow& scanFlow()
{
    static ScanFlow flow = placeholderScan;
    return flow;
}

bool takesFileInConstructor(ToolId id)
{
    return id == ToolId::signPdf || id == ToolId::sendForSignature || id == ToolId::pdfViewer;
}

QCoro::Task<void> launch(QPointer<QWidget> context, AppTool tool, QStringList input)
{
    if (tool.id == ToolId::scan || tool.id == ToolId::importScans) {
        ScanFlow flow = scanFlow();
        co_await flow(context, tool.id);
        co_return;
    }
    if (takesFileInConstructor(tool.id) && !input.isEmpty()) {
        // Named: g++ 12 frees the temporaries of a co_await expression twice.
        const QString file = input.first();
        QCoro::Task<void> showing = pushAndWait(
            context, toolRouteName(tool.id), [tool, file] { return toolScreenFor(tool, file); },
            toolTabKey(tool.id, input));
        co_await std::move(showing);
        co_return;
    }
    // The window may close while the tool is open; its slot goes with it.
    const QPointer<AppScope> scope = AppScope::find(context);
    ToolInput* slot = scope ? &scope->toolInput() : nullptr;
    try {
        // The input is handed over only to a screen that is built.
        QCoro::Task<void> showing = pushAndWait(
            context, toolRouteName(tool.id),
            [tool, slot, input] {
                if (slot) {
                    slot->set(input);
                }
                return toolScreenFor(tool, std::nullopt, slot);
            },
            toolTabKey(tool.id, input));
        co_await std::move(showing);
    } catch (...) {
        if (scope) {
            scope->toolInput().clear();
        }
        throw;
    }
    if (scope) {
        scope->toolInput().clear();
    }
}

} // namespace

void setToolScreen(ToolId id, ToolScreenFactory factory)
{
    if (factory) {
        factories().insert(id, std::move(factory));
    } else {
        factories().remove(id);
    }
}

bool hasToolScreen(ToolId id)
{
    return bool(factories().value(id));
}

QWidget* toolScreenFor(const AppTool& tool, std::optional<QString> file, ToolInput* input)
{
    if (tool.id == ToolId::scan || tool.id == ToolId::importScans) {
        throw ProgrammingError("Scan is launched through startScan.");
    }
    const auto found = factories().constFind(tool.id);
    if (found != factories().cend() && *found) {
        if (QWidget* screen = (*found)(ToolScreenRequest{tool, std::move(file), input})) {
            return screen;
        }
    }
    return new ToolPlaceholderScreen(tool);
}

void setScanFlow(ScanFlow flow)
{
    scanFlow() = flow ? std::move(flow) : ScanFlow(placeholderScan);
}

QString toolRouteName(ToolId id)
{
    return QStringLiteral("/tool/") + toString(id);
}

std::optional<ToolId> toolOfRoute(const QString& routeName)
{
    static const QString prefix = QStringLiteral("/tool/");
    return routeName.startsWith(prefix) ? toolIdFromString(routeName.mid(prefix.size())) : std::nullopt;
}

QCoro::Task<void> openTool(QPointer<QWidget> context, ToolId id, std::optional<QString> file,
                           std::optional<QStringList> files)
{
    if (!isToolAvailable(id)) {
        co_return;
    }
    const QStringList input = files ? *files : (file ? QStringList{*file} : QStringList{});
    const AppTool tool = AppTool::byId(id);
    // While the computer is in someone else's hands no tool of the owner's opens.
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!context || (navigator && navigator->handedOver())) {
        co_return;
    }
    AppServices& services = AppScope::of(context);
    unawaited(services.events()->logToolOpened(), QStringLiteral("UsageEvents.logToolOpened"));
    services.toolUsage()->record(id);
    const std::optional<QString> previous = services.firebase()->openToolName();
    services.firebase()->toolOpened(toString(id));
    // The tool's page can outlive the services (a scope torn down while it is
    // open): the crash keys are only put back while they still exist.
    const QPointer<AppServices> alive(&services);
    const auto closeTool = onScopeExit([alive, &previous] {
        if (alive) {
            alive->firebase()->toolClosed(previous);
        }
    });
    QCoro::Task<void> launching = launch(context, tool, input);
    co_await std::move(launching);
}

void restartTool(QPointer<QWidget> context, ToolId id)
{
    if (id == ToolId::scan || id == ToolId::importScans || id == ToolId::signatureVault || !context) {
        return;
    }
    Route* route = Route::of(context);
    Navigator* navigator = route ? route->navigator() : nullptr;
    if (!navigator) {
        return;
    }
    AppScope* scope = AppScope::find(context);
    ToolInput* input = scope ? &scope->toolInput() : nullptr;
    if (input) {
        input->clear();
    }
    navigator->replace(route, new Route(toolRouteName(id), toolScreenFor(AppTool::byId(id), std::nullopt, input)));
}

} // namespace orvel
