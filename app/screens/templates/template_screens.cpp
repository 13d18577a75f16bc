/*
 * Plugs a factory into the tool launcher that answers each templates request with a fresh screen.
 */
#include "screens/templates/template_screens.h"

#include "screens/templates/templates_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

void registerTemplateScreens()
{
    setToolScreen(ToolId::templates, [](const ToolScreenRequest&) -> QWidget* { return new TemplatesScreen; });
}

} // namespace orvel
