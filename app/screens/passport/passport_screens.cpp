/*
 * Binds the passport photo tool's id to a factory that builds a new wizard screen from a request's
 * input.
 */
#include "screens/passport/passport_screens.h"

#include "screens/passport/passport_photo_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

void registerPassportScreens()
{
    setToolScreen(ToolId::passportPhoto,
                  [](const ToolScreenRequest& request) -> QWidget* { return new PassportPhotoScreen(request.input); });
}

} // namespace orvel
