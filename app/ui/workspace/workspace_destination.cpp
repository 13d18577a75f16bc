/*
 * Ties each workspace destination to its route name, its rail label and the widget that fills it.
 * Navigation code turns a destination into a route here, and a route's name back into a
 * destination. Screens come from a process-wide table filled at run time, with built-in fallbacks,
 * so a registration affects only screens built after it.
 */
#include "ui/workspace/workspace_destination.h"

#include "core/enum_names.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "ui/flow/tasks_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/route.h"
#include "ui/kit/placeholder_page.h"

#include <QHash>

namespace orvel {

namespace {

// One table serves both directions, so a name written on a route reads back as the same
// destination. Tasks borrows its name from TasksScreen, which keeps the two equal.
constexpr auto routeNames = enumNames<WorkspaceDestination>({
    {WorkspaceDestination::home, "/"},
    {WorkspaceDestination::tools, "/tools"},
    {WorkspaceDestination::files, "/files"},
    {WorkspaceDestination::tasks, TasksScreen::routeName},
    {WorkspaceDestination::signatures, "/signatures"},
    {WorkspaceDestination::settings, "/settings"},
});

QHash<WorkspaceDestination, DestinationScreenFactory>& factories()
{
    // Built on first use, so registering does not depend on the initialisation order of other
    // files.
    static QHash<WorkspaceDestination, DestinationScreenFactory> table;
    return table;
}

} // namespace

const QList<WorkspaceDestination>& workspaceDestinations()
{
    static const QList<WorkspaceDestination> all = {
        WorkspaceDestination::home,  WorkspaceDestination::tools,      WorkspaceDestination::files,
        WorkspaceDestination::tasks, WorkspaceDestination::signatures, WorkspaceDestination::settings};
    return all;
}

QString routeNameOf(WorkspaceDestination destination)
{
    return routeNames.toString(destination);
}

std::optional<WorkspaceDestination> destinationByName(const QString& name)
{
    // "/" is the start, not a destination a route can name.
    const std::optional<WorkspaceDestination> found = routeNames.fromString(name);
    return found == WorkspaceDestination::home ? std::nullopt : found;
}

QString destinationLabel(WorkspaceDestination destination, const AppLocalizations& l10n)
{
    // Without a default case, the compiler can warn when a new destination lacks a label; the
    // empty string after the switch covers values outside the enum.
    switch (destination) {
    case WorkspaceDestination::home: return l10n.shellHome();
    case WorkspaceDestination::tools: return l10n.homeAllTools();
    case WorkspaceDestination::files: return l10n.photoSourceFiles();
    case WorkspaceDestination::tasks: return l10n.tasksTitle();
    case WorkspaceDestination::signatures: return l10n.desktopRailVault();
    case WorkspaceDestination::settings: return l10n.homeSettings();
    }
    return {};
}

void setDestinationScreen(WorkspaceDestination destination, DestinationScreenFactory factory)
{
    if (factory) {
        factories().insert(destination, std::move(factory));
    } else {
        factories().remove(destination);
    }
}

QWidget* destinationScreen(WorkspaceDestination destination, std::optional<ToolCategory> category)
{
    // A registered factory wins even for tasks and signatures. The fallbacks below ignore
    // category.
    if (const auto it = factories().constFind(destination); it != factories().constEnd()) {
        return (*it)(category);
    }
    switch (destination) {
    case WorkspaceDestination::tasks: return new TasksScreen;
    case WorkspaceDestination::signatures: return toolScreenFor(AppTool::byId(ToolId::signatureVault));
    default: {
        PlaceholderPageOptions options;
        // Captures destination by value, since the page may ask for its title after this call has
        // returned.
        options.title = [destination](const AppLocalizations& l10n) { return destinationLabel(destination, l10n); };
        return new PlaceholderPage(std::move(options));
    }
    }
}

Route* destinationRoute(WorkspaceDestination destination, QWidget* screen)
{
    // Passes no category; a caller that wants one builds the screen with destinationScreen first
    // and hands it in.
    return new Route(routeNameOf(destination), screen ? screen : destinationScreen(destination));
}

} // namespace orvel
