#pragma once
// Registers the templates tool's screen with the tool launcher.
namespace orvel {

void registerTemplateScreens();

} // namespace orvel
