#pragma once
// The one way into a tool. openTool checks that the platform offers the tool,
// records its use (the "tool_opened" usage event, the usage ranking, the
// crash key "tool_id" while its page is open), and opens the tool's screen
// with the files chosen beforehand, in a tab of its own where the navigator
// keeps tabs (the tab of the same tool on the same files is shown instead): the viewer, signing and signature-request
// screens get the first file in their constructor, every other screen claims
// its files from the ToolInput of its window's scope, handed over in the request. Each screen's area registers its
// factory with setToolScreen; a tool without one opens ToolPlaceholderScreen, a plain page that names the tool, so
// every id opens something. Main thread only.
#include "models/app_tool.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class ToolInput;

struct ToolScreenRequest {
    AppTool tool;
    // The file handed to a screen's constructor (viewer, signing, request); none for the others.
    std::optional<QString> file;
    // Where the screen claims the files chosen before it opened, while it is
    // built; none when it opens without a window (then it has no input).
    ToolInput* input = nullptr;
};
using ToolScreenFactory = std::function<QWidget*(const ToolScreenRequest&)>;

// Registers (or, with an empty factory, removes) the screen of a tool.
void setToolScreen(ToolId id, ToolScreenFactory factory);
// A screen is registered for the tool (else it opens the placeholder).
bool hasToolScreen(ToolId id);
// The screen of tool, claiming its input from input; throws ProgrammingError
// for scan and importScans, which start the scan flow instead of a screen.
QWidget* toolScreenFor(const AppTool& tool, std::optional<QString> file = std::nullopt, ToolInput* input = nullptr);

// The scan flow that scan and importScans start; by default a placeholder
// page of the tool, until the scanning screens exist.
using ScanFlow = std::function<QCoro::Task<void>(QPointer<QWidget> context, ToolId id)>;
void setScanFlow(ScanFlow flow);

// The name of a tool's page route: "/tool/" followed by the tool's name.
QString toolRouteName(ToolId id);
// The tool a page route of that name shows; none for any other route.
std::optional<ToolId> toolOfRoute(const QString& routeName);

// Opens tool id from context; files wins over file when given. Completes
// when the tool's page has been closed again (at once when nothing opened).
QCoro::Task<void> openTool(QPointer<QWidget> context, ToolId id, std::optional<QString> file = std::nullopt,
                           std::optional<QStringList> files = std::nullopt);

// Replaces the page of context by a fresh, empty screen of the tool
// ("Do another"); nothing for scan, importScans and signatureVault.
void restartTool(QPointer<QWidget> context, ToolId id);

} // namespace orvel
