/*
 * Gives the tool launcher a factory that builds a new Create PDF screen on each call.
 */
#include "screens/create/create_screens.h"

#include "screens/create/create_pdf_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

void registerCreateScreens()
{
    setToolScreen(ToolId::createPdf, [](const ToolScreenRequest&) -> QWidget* { return new CreatePdfScreen; });
}

} // namespace orvel
