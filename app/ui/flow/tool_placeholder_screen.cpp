#include "ui/flow/tool_placeholder_screen.h"

#include "ui/catalogue_of.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"

namespace orvel {

namespace {

// The catalogue of the parent is the one the page will have: a new child
// takes its parent's window. The page is not built yet, so it is only kept.
PlaceholderPageOptions optionsFor(const AppTool& tool, const QWidget* parent, const ToolPlaceholderScreen* page)
{
    const auto catalogue = catalogueOf(parent);
    const AppLocalizations& l10n = *catalogue;
    PlaceholderPageOptions options;
    options.title = tool.title(l10n);
    options.subtitle = tool.subtitle(l10n);
    options.badge = new ToolIconBadge(KitIcon::tool, tool.category, 64);
    options.onBack = [page] { popPageIfCurrent(page); };
    return options;
}

} // namespace

ToolPlaceholderScreen::ToolPlaceholderScreen(AppTool tool, QWidget* parent)
    : PlaceholderPage(optionsFor(tool, parent, this), parent), _tool(tool)
{
    setObjectName(QStringLiteral("ToolPlaceholderScreen"));
}

} // namespace orvel
