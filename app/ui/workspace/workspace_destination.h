#pragma once
// The six places of the workspace, in this order: home ("/", the
// navigator's first route, never pushed), all tools ("/tools"), files
// ("/files"), tasks ("/tasks"), the signature vault ("/signatures") and
// settings ("/settings"). Each destination's screen comes from a factory the
// screen's own area registers; until then a placeholder page naming the
// destination stands in. Main thread only.
#include "models/tool_category.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orvel {

class AppLocalizations;
class Route;

enum class WorkspaceDestination { home, tools, files, tasks, signatures, settings };

// Every destination, in the order above.
const QList<WorkspaceDestination>& workspaceDestinations();

QString routeNameOf(WorkspaceDestination destination);
// The first destination after home whose route name is name exactly; none
// for "/" and for names of no destination.
std::optional<WorkspaceDestination> destinationByName(const QString& name);
// The destination's name on the rail ("Home", "Files", "All tools", ...).
QString destinationLabel(WorkspaceDestination destination, const AppLocalizations& l10n);

// Builds a destination's screen; the category is given only to the all-tools
// screen, which then scrolls to it.
using DestinationScreenFactory = std::function<QWidget*(std::optional<ToolCategory> category)>;
// Registers (or, with an empty factory, removes) the screen of a destination.
void setDestinationScreen(WorkspaceDestination destination, DestinationScreenFactory factory);
// The destination's screen: the registered one, else its placeholder (the
// task list for tasks, the vault tool's screen for signatures).
QWidget* destinationScreen(WorkspaceDestination destination, std::optional<ToolCategory> category = std::nullopt);

// A new page route named after the destination, showing screen when one is
// given, else destinationScreen(destination).
Route* destinationRoute(WorkspaceDestination destination, QWidget* screen = nullptr);

} // namespace orvel
