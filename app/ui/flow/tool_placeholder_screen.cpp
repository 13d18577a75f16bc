/*
 * Turns a tool's data into the options from which the base class builds the page.
 */
#include "ui/flow/tool_placeholder_screen.h"

#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"

namespace orvel {

namespace {

// Runs while the base of page is still to be constructed, so page may only be stored here; the
// callback uses it later.
PlaceholderPageOptions optionsFor(const AppTool& tool, const ToolPlaceholderScreen* page)
{
    PlaceholderPageOptions options;
    // The callbacks capture tool by value, so they do not depend on the caller's reference.
    options.title = [tool](const AppLocalizations& l10n) { return tool.title(l10n); };
    options.subtitle = [tool](const AppLocalizations& l10n) { return std::optional<QString>(tool.subtitle(l10n)); };
    options.badge = new ToolIconBadge(toolKitIcon(tool), tool.category, 64);
    options.onBack = [page] { popPageIfCurrent(page); };
    return options;
}

} // namespace

ToolPlaceholderScreen::ToolPlaceholderScreen(AppTool tool, QWidget* parent)
    : PlaceholderPage(optionsFor(tool, this), parent), _tool(tool)
{
    setObjectName(QStringLiteral("ToolPlaceholderScreen"));
}

} // namespace orvel
