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

QCoro::Task<void> pushAndWait(QPointer<QWidget> context, QString name, QWidget* screen)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        delete screen;
        throw ProgrammingError("openTool needs a view on a navigator");
    }
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(std::move(name), screen));
    co_await std::move(closed);
}

// Until the scanning screens exist, scanning opens the tool's placeholder.
QCoro::Task<void> placeholderScan(QPointer<QWidget> context, ToolId id)
{
    // Named: g++ 12 frees the temporaries of a co_await expression twice.
    QCoro::Task<void> showing = pushAndWait(context, toolRouteName(id), new ToolPlaceholderScreen(AppTool::byId(id)));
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
        QCoro::Task<void> showing = pushAndWait(context, toolRouteName(tool.id), toolScreenFor(tool, input.first()));
        co_await std::move(showing);
        co_return;
    }
    // The window may close while the tool is open; its slot goes with it.
    const QPointer<AppScope> scope = AppScope::find(context);
    ToolInput* slot = scope ? &scope->toolInput() : nullptr;
    if (slot) {
        slot->set(input);
    }
    try {
        QCoro::Task<void> showing = pushAndWait(context, toolRouteName(tool.id), toolScreenFor(tool, std::nullopt, slot));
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
